/*
 * Checks how NBMiner replies are read when two algorithms are mined at once. The table compares
 * the rates of stored replies, and the tests after it look at device details and at rates written
 * as text. Neither algorithm has a name here, so two empty names hold the two columns and only
 * their position tells them apart.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// The second GPU of the recorded dual mining has no second-algorithm
// fields: its second rate is not given, not 0.
const TAnswerCase kCases[] = {
    {"DualHealthy100",
     "nbminer/10.0_dual_healthy.json",
     nullptr,
     "",
     "10.0",
     kNone,
     {"", ""},
     {{1499, 23030000}, {1490, kNone}}},
    {"DualGpuAtZero100",
     "nbminer/10.0_dual_gpu-at-0.json",
     nullptr,
     "",
     "10.0",
     kNone,
     {"", ""},
     {{1499, 23030000}, {0, kNone}}},
    {"DualGpuMissing100",
     "nbminer/10.0_dual_gpu-missing.json",
     nullptr,
     "",
     "10.0",
     kNone,
     {"", ""},
     {{1499, 23030000}}},
};

class NbminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(NbminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Nbminer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, NbminerAnswer, testing::ValuesIn(kCases), CaseName);

// The table expects kNone as uptime for this reply; the start is passed on as a Unix time and no
// uptime is worked out from it.
TEST(NbminerGpuTest, GivesTheStartInsteadOfAnUptime) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Nbminer, Fixture("nbminer/10.0_dual_healthy.json"));
    EXPECT_EQ(result.Stats.StartedAtUnix, 1532482659);
    ExpectGpu(GpuOf(result, 0),
              {0,
               "",
               "GeForce GTX 1080 Ti 11178 MB",
               {Algo("", 1499, kNone, kNone, kNone), Algo("", 23030000, kNone, kNone, kNone)},
               kNone,
               65,
               36,
               kNone,
               182});
}

// The number is multiplied by its unit prefix: "1.5 k" gives 1.5 * 1000 = 1500, and "23.0 M" gives
// 23e6. Dropping the unit would leave 1.5 and 23.
TEST(NbminerGpuTest, ADisplayTextRateIsReadWithItsUnit) {
    // Without hashrate2_raw the text "23.0 M" counts.
    const QByteArray answer = "{\"miner\":{\"devices\":[{\"id\":0,\"hashrate\":\"1.5 k\","
                              "\"hashrate2\":\"23.0 M\"}],\"total_hashrate2\":\"23.0 M\"}}";
    const TMinerReadResult result = ReadMinerAnswer(TMinerApi::Nbminer, answer);
    ExpectRates(result.Stats, {{1500, 23e6}});
}

} // namespace
