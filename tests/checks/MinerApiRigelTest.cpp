/*
 * Checks how Rigel replies for dual mining are read, with rates and algorithm names compared
 * through the table and one device compared in full. Each row pairs its rates with the algorithm
 * names by position, so a changed order would swap etchash and karlsenhash rates. A zero counts
 * for one algorithm alone: the other rate of the same GPU stays as reported.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// The third device is not selected for mining. The algorithms keep the
// order "algorithm" gives, not the JSON objects' (sorted) key order.
const TAnswerCase kCases[] = {
    {"Dual",
     "rigel/stat_dual_built-from-monitor-types_no-public-sample.json",
     nullptr,
     "rigel",
     "1.19.1",
     5420,
     {"etchash", "karlsenhash"},
     {{47.1e6, 1.05e9}, {46.9e6, 1.04e9}}},
    {"GpuAtZero",
     "rigel/stat_dual_gpu-at-0_built-from-monitor-types_no-public-sample.json",
     nullptr,
     "rigel",
     "1.19.1",
     5420,
     {"etchash", "karlsenhash"},
     {{0, 1.05e9}, {46.9e6, 1.04e9}}},
    {"SecondAlgorithmAtZero",
     "rigel/stat_dual_second-algo-at-0_built-from-monitor-types_no-public-sample.json",
     nullptr,
     "rigel",
     "1.19.1",
     5420,
     {"etchash", "karlsenhash"},
     {{47.1e6, 1.05e9}, {46.9e6, 0}}},
    {"GpuMissing",
     "rigel/stat_dual_gpu-missing_built-from-monitor-types_no-public-sample.json",
     nullptr,
     "rigel",
     "1.19.1",
     5420,
     {"etchash", "karlsenhash"},
     {{47.1e6, 1.05e9}}},
};

class RigelAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(RigelAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Rigel, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, RigelAnswer, testing::ValuesIn(kCases), CaseName);

// Uses device 1, not 0, so that picking the first device by mistake would fail.
TEST(RigelGpuTest, DeviceGivesSolutionsAndMonitoring) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Rigel,
                        Fixture("rigel/stat_dual_built-from-monitor-types_no-public-sample.json"));
    // Each algorithm keeps its own counts beside its rate: 38, 0 and 1 for etchash, 290, 0 and 0
    // for karlsenhash. Temperature, fan and power belong to the device and appear once.
    ExpectGpu(GpuOf(result, 1),
              {1,
               "0000:04:00.0",
               "NVIDIA GeForce RTX 3060",
               {Algo("etchash", 46.9e6, 38, 0, 1), Algo("karlsenhash", 1.04e9, 290, 0, 0)},
               kNone,
               57,
               62,
               kNone,
               132});
}

} // namespace
