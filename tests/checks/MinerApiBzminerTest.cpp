#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// The third device does not mine (empty message): it is no GPU of the
// answer. The GPUs keep the miner's device positions.
const TAnswerCase kCases[] = {
    {"Healthy",
     "bzminer/status_built-from-ug-miner-parser_no-public-sample.json",
     nullptr,
     "BzMiner",
     "",
     3723,
     {"kaspa"},
     {{420e6}, {418e6}, {422e6}}},
    {"GpuAtZero",
     "bzminer/status_gpu-at-0_built-from-ug-miner-parser_no-public-sample.json",
     nullptr,
     "BzMiner",
     "",
     3723,
     {"kaspa"},
     {{420e6}, {0}, {422e6}}},
    {"GpuMissing",
     "bzminer/status_gpu-missing_built-from-ug-miner-parser_no-public-sample.json",
     nullptr,
     "BzMiner",
     "",
     3723,
     {"kaspa"},
     {{420e6}, {422e6}}},
    {"Dual",
     "bzminer/status_dual_built-from-ug-miner-parser_no-public-sample.json",
     nullptr,
     "BzMiner",
     "",
     3723,
     {"ethash", "alph"},
     {{75e6, 300e6}, {75.1e6, 0}}},
};

class BzminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(BzminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Bzminer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, BzminerAnswer, testing::ValuesIn(kCases), CaseName);

TEST(BzminerGpuTest, SolutionsPerAlgorithm) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Bzminer,
        Fixture("bzminer/status_dual_built-from-ug-miner-parser_no-public-sample.json"));
    ExpectGpu(GpuOf(result, 0), {0,
                                 "",
                                 "",
                                 {Algo("ethash", 75e6, 80, 0, 0), Algo("alph", 300e6, 20, 0, 1)},
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 120});
    const TMinerReadResult healthy =
        ReadMinerAnswer(TMinerApi::Bzminer,
                        Fixture("bzminer/status_built-from-ug-miner-parser_no-public-sample.json"));
    EXPECT_EQ(GpuOf(healthy, 2).Index, 3);
}

TEST(BzminerGpuTest, AnAnswerCutAfterEightOfTwelveGpusIsCutShort) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Bzminer,
        Fixture("bzminer/status_cut-after-8-gpus_issue-112_built-from-ug-miner-parser.json"));
    EXPECT_EQ(result.Error, TMinerReadError::CutShort) << result.Detail.toStdString();
}

} // namespace
