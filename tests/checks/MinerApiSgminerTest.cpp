/*
 * Checks one reader against the sgminer family of APIs, with replies from TeamRedMiner and
 * cgminer. The table varies the reply's shape, the interval in the rate's key and the rate's unit,
 * while the expected result keeps one form. Two further tests cover device fields and a refused
 * command, which must end as an error and not as an empty list of GPUs.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// Shared by the table and the device test, so both describe the same reply.
constexpr const char* kCombined =
    "sgminer/teamredminer_summary+devs_objects_built-from-hiveos-h-stats.json";

// Rates are brought to hashes per second: KHS times 1000, MHS times a million, so 181714.21 MHS
// becomes 181714.21e6. Uptime is expected only where a summary comes with the devs reply; devs
// alone gives kNone.
const TAnswerCase kCases[] = {
    // "KHS 30s" of the default log interval.
    {"Devs0310",
     "sgminer/teamredminer-0.3.10_devs.json",
     nullptr,
     "TeamRedMiner",
     "0.3.10",
     kNone,
     {""},
     {{1794e3}}},
    // "KHS 120s" of a longer interval.
    {"Devs038Interval120",
     "sgminer/teamredminer-0.3.8_devs_120s.json",
     nullptr,
     "TeamRedMiner",
     "0.3.8",
     kNone,
     {""},
     {{2107}, {2118}, {2095}, {2058}}},
    {"GpuAtZero038",
     "sgminer/teamredminer-0.3.8_devs_120s_gpu-at-0.json",
     nullptr,
     "TeamRedMiner",
     "0.3.8",
     kNone,
     {""},
     {{2107}, {2118}, {0}, {2058}}},
    {"GpuMissing038",
     "sgminer/teamredminer-0.3.8_devs_120s_gpu-missing.json",
     nullptr,
     "TeamRedMiner",
     "0.3.8",
     kNone,
     {""},
     {{2107}, {2118}, {2058}}},
    // TeamRedMiner's replies as objects, and the trailing NUL of the API.
    {"SummaryAndDevsObjects",
     kCombined,
     nullptr,
     "TeamRedMiner",
     "0.3.8",
     13887,
     {""},
     {{2107}, {2118}, {2095}, {2058}}},
    {"SummaryAndDevsWithNul",
     "sgminer/teamredminer_summary+devs_objects_built-from-hiveos-h-stats_with-nul.bin",
     nullptr,
     "TeamRedMiner",
     "0.3.8",
     13887,
     {""},
     {{2107}, {2118}, {2095}, {2058}}},
    // cgminer's replies in arrays; an ASC numbered ASC, rated "MHS 5s".
    {"CgminerArrays",
     "sgminer/cgminer-4.9.2_summary+devs_minera-issue-236_completed.json",
     nullptr,
     "cgminer",
     "4.9.2",
     18955,
     {""},
     {{181714.21e6}}},
};

class SgminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(SgminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Sgminer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, SgminerAnswer, testing::ValuesIn(kCases), CaseName);

// Both fan forms are kept side by side, 65 percent and 3185 RPM, neither worked out from the
// other. The 0 before the temperature is a reported error count, not an absent one.
TEST(SgminerGpuTest, DeviceGivesFanBothWaysAndHardwareErrors) {
    const TMinerReadResult result = ReadMinerAnswer(TMinerApi::Sgminer, Fixture(kCombined));
    ExpectGpu(GpuOf(result, 3),
              {3, "", "", {Algo("", 2058, 73, 4, kNone)}, 0, 60, 65, 3185, kNone});
}

// DEVS is present but empty, so without a look at STATUS "E" this would pass for a miner with no
// GPUs. The miner's own Msg must reach Detail, as it tells the user why the read failed.
TEST(SgminerGpuTest, AnErrorStatusIsAnUnknownLayoutWithItsMessage) {
    const QByteArray answer = "{\"STATUS\":[{\"STATUS\":\"E\",\"When\":1,\"Code\":45,"
                              "\"Msg\":\"Access denied to 'devs' command\","
                              "\"Description\":\"sgminer 5.6.1\"}],\"DEVS\":[],\"id\":1}";
    const TMinerReadResult result = ReadMinerAnswer(TMinerApi::Sgminer, answer);
    EXPECT_EQ(result.Error, TMinerReadError::UnknownLayout);
    EXPECT_TRUE(result.Detail.contains(QStringLiteral("Access denied")));
}

} // namespace
