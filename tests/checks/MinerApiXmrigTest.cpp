/*
 * Checks answers read as TMinerApi::Xmrig, which come in two parts: a summary that gives the
 * miner, its version and the algorithm, and the backends, which give the GPUs. The table runs one
 * summary with different backends through ExpectAnswer. The tests after it look at single GPUs and
 * at which of the two parts an error is blamed on.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

constexpr const char* kSummary = "xmrig/5.5.3_summary.json";

// The summary is the same throughout, so the cases differ only by the second answer. A rate not
// measured yet is kNone, which is not the same as a measured 0.
const TAnswerCase kCases[] = {
    // OpenCL GPU 1 runs two threads: their rates add up. The CUDA GPU's
    // 10 s rate is 0: the shortest measured interval counts.
    {"OpenClAndCuda",
     kSummary,
     "xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json",
     "XMRig",
     "5.5.3",
     71,
     {"rx/0"},
     {{14.1e6}, {14.01e6}, {0}}},
    {"GpuMissing",
     kSummary,
     "xmrig/backends_gpu-missing_built-from-xmrig-source_no-public-sample.json",
     "XMRig",
     "5.5.3",
     71,
     {"rx/0"},
     {{14.1e6}, {14.01e6}}},
    {"NotYetMeasured",
     kSummary,
     "xmrig/backends_just-started_built-from-xmrig-source_no-public-sample.json",
     "XMRig",
     "5.5.3",
     71,
     {"rx/0"},
     {{kNone}, {kNone}, {0}}},
    // Without /2/backends: the miner, no GPU (its CPU threads are none).
    {"SummaryAlone", kSummary, nullptr, "XMRig", "5.5.3", 71, {"rx/0"}, {}},
};

class XmrigAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(XmrigAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Xmrig, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, XmrigAnswer, testing::ValuesIn(kCases), CaseName);

TEST(XmrigGpuTest, ThreadsGiveTheDeviceAndItsHealth) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Xmrig, Fixture(kSummary),
        Fixture("xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json"));
    ExpectGpu(GpuOf(result, 0), {0,
                                 "0000:03:00.0",
                                 "gfx1032",
                                 {Algo("rx/0", 14.1e6, kNone, kNone, kNone)},
                                 kNone,
                                 61,
                                 kNone,
                                 1650,
                                 70});
    // Place 2 in the list, yet its number is 0 like that of the first GPU: OpenCL and CUDA each
    // count their own devices. The PCI address tells the two apart.
    ExpectGpu(GpuOf(result, 2), {0,
                                 "0000:0a:00.0",
                                 "NVIDIA GeForce RTX 3060",
                                 {Algo("rx/0", 0, kNone, kNone, kNone)},
                                 kNone,
                                 48,
                                 45,
                                 kNone,
                                 96});
}

TEST(XmrigGpuTest, ASummaryCutShortIsSaidSo) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Xmrig, Fixture("xmrig/6.22.1_summary_cut-short_issue-3568.json"));
    EXPECT_EQ(result.Error, TMinerReadError::CutShort) << result.Detail.toStdString();
}

TEST(XmrigGpuTest, BrokenBackendsNameTheirAnswer) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Xmrig, Fixture(kSummary), "[{\"type\":\"cuda\"");
    // The summary is whole here, so the error comes from the second answer, and Detail has to
    // begin with that answer's path to say which request failed.
    EXPECT_EQ(result.Error, TMinerReadError::CutShort);
    EXPECT_TRUE(result.Detail.startsWith(QStringLiteral("/2/backends")));
}

} // namespace
