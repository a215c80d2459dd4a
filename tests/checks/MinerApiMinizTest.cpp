/*
 * Checks how miniZ replies are read, with and without an HTTP head before the JSON. The table
 * covers rates and the zero-rate case, and a separate test covers device fields. No algorithm name
 * is expected, yet one empty name stays in the list so that the rates have a column.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

const TAnswerCase kCases[] = {
    {"Healthy", "miniz/1.2_healthy.json", nullptr, "miniZ", "", kNone, {""}, {{20.3}}},
    {"TwoGpus",
     "miniz/1.2_two-gpus_second-copied.json",
     nullptr,
     "miniZ",
     "",
     kNone,
     {""},
     {{20.3}, {21.1}}},
    {"GpuAtZero",
     "miniz/1.2_two-gpus_gpu-at-0_second-copied.json",
     nullptr,
     "miniZ",
     "",
     kNone,
     {""},
     {{20.3}, {0}}},
    // miniZ's port answering an HTTP request.
    {"BehindHttpHead",
     "miniz/1.2_healthy_behind-http-head.txt",
     nullptr,
     "miniZ",
     "",
     kNone,
     {""},
     {{20.3}}},
};

class MinizAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(MinizAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Miniz, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, MinizAnswer, testing::ValuesIn(kCases), CaseName);

// Zero is judged per field: power 0 becomes kNone, but fan 0 stays 0. The second GPU shows that a
// usable bus id is still passed on in full form.
TEST(MinizGpuTest, ABusIdThatIsNoAddressAndZeroPowerAreNotGiven) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Miniz, Fixture("miniz/1.2_two-gpus_second-copied.json"));
    // The start time is given although the table expects kNone as uptime for this same reply.
    EXPECT_EQ(result.Stats.StartedAtUnix, 1552868166);
    ExpectGpu(
        GpuOf(result, 0),
        {0, "", "GeForce GTX 1050 Ti", {Algo("", 20.3, 3, 0, kNone)}, kNone, 68, 0, kNone, kNone});
    EXPECT_EQ(GpuOf(result, 1).PciBusId, QStringLiteral("0000:02:00.0"));
}

} // namespace
