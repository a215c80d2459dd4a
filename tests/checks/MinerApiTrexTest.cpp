/*
 * Holds recorded answers read as TMinerApi::Trex against the values they must give. The table
 * kCases goes through the TrexAnswer suite, where ExpectAnswer compares an answer as a whole; the
 * TrexGpuTest tests then look at single GPUs, with their shares, PCI address and health, in two
 * layouts of the answer. The last test builds small answers by hand, to fix which rates are taken
 * as numbers and which are left without a value.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// A GPU that stands still keeps its place with a rate of 0, while a missing one leaves no gap and
// the later ones move up: 29132617 is at index 6 in the healthy answer and at index 5 where a GPU
// is missing.
const TAnswerCase kCases[] = {
    {"Healthy0191",
     "trex/0.19.1_healthy.json",
     nullptr,
     "t-rex",
     "0.19.1",
     3656,
     {"ethash"},
     {{29161504},
      {28867241},
      {29282933},
      {29062841},
      {28957120},
      {28959627},
      {29132617},
      {29191997}}},
    {"GpuAtZero0191",
     "trex/0.19.1_gpu-at-0.json",
     nullptr,
     "t-rex",
     "0.19.1",
     3656,
     {"ethash"},
     {{29161504}, {28867241}, {29282933}, {0}, {28957120}, {28959627}, {29132617}, {29191997}}},
    {"GpuMissing0191",
     "trex/0.19.1_gpu-missing.json",
     nullptr,
     "t-rex",
     "0.19.1",
     3656,
     {"ethash"},
     {{29161504}, {28867241}, {29282933}, {29062841}, {28957120}, {29132617}, {29191997}}},
    {"Api30",
     "trex/0.9.1_no-fan-no-power.json",
     nullptr,
     "t-rex",
     "0.9.1",
     56,
     {"x16r"},
     {{7748158}}},
    // The rate of GPU 1 is a string.
    {"PciAndSharesLayout",
     "trex/0.2x-layout_pci-and-shares_built-from-monitor-types_no-public-sample.json",
     nullptr,
     "t-rex",
     "0.26.8",
     7260,
     {"etchash"},
     {{61850000}, {60920000}}},
};

class TrexAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(TrexAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Trex, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, TrexAnswer, testing::ValuesIn(kCases), CaseName);

TEST(TrexGpuTest, SharesComeFromStatByGpuIn019) {
    // GpuOf takes the place in the list, while the first expected value is the miner's own number
    // for the GPU. The two part as soon as a GPU drops out, so shares matched by place would be
    // another GPU's.
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Trex, Fixture("trex/0.19.1_gpu-missing.json"));
    // GPU 5 is gone: the sixth entry is GPU 6, with GPU 6's shares.
    ExpectGpu(GpuOf(result, 5), {6,
                                 "",
                                 "GTX 1070 Ti",
                                 {Algo("ethash", 29132617, 36, 0, kNone)},
                                 kNone,
                                 67,
                                 50,
                                 kNone,
                                 110});
}

TEST(TrexGpuTest, SharesAndPciComeFromEachGpuLater) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Trex,
        Fixture("trex/0.2x-layout_pci-and-shares_built-from-monitor-types_no-public-sample.json"));
    ExpectGpu(GpuOf(result, 0), {0,
                                 "0000:03:00.0",
                                 "RTX 3070",
                                 {Algo("etchash", 61850000, 64, 1, 0)},
                                 kNone,
                                 57,
                                 62,
                                 kNone,
                                 118});
    // A fan at 0 % is a value; a temperature of 0 and a null power are not.
    ExpectGpu(GpuOf(result, 1), {1,
                                 "0000:0a:00.0",
                                 "RTX 3070",
                                 {Algo("etchash", 60920000, 56, 0, 2)},
                                 kNone,
                                 kNone,
                                 0,
                                 kNone,
                                 kNone});
}

TEST(TrexGpuTest, ANumberTheMinerCannotMeanIsNotGiven) {
    struct TCase {
        const char* Rate;
        TRate Expected;
    };
    // The text goes into the JSON as it stands, so the inner quotes make the rate a string: a
    // number in quotes counts, even with blanks around it. Negative and absurdly large rates such
    // as 1e19 give no value, while 0 is a real one. A bad rate spoils neither the answer nor the
    // GPU's algorithm entry.
    const TCase cases[] = {{"-5", kNone},      {"\"12.5\"", 12.5}, {"null", kNone},
                           {"\"n/a\"", kNone}, {"1e308", kNone},   {"true", kNone},
                           {"\" 7 \"", 7},     {"1e19", kNone},    {"0", 0}};
    for (const TCase& c : cases) {
        const QByteArray answer =
            QByteArray("{\"name\":\"t-rex\",\"gpus\":[{\"gpu_id\":0,\"hashrate\":") + c.Rate +
            "}]}";
        const TMinerReadResult result = ReadMinerAnswer(TMinerApi::Trex, answer);
        ASSERT_TRUE(result.Ok()) << c.Rate << ": " << result.Detail.toStdString();
        EXPECT_TRUE(Near(GpuOf(result, 0).Algorithms[0].HashesPerSecond, c.Expected)) << c.Rate;
    }
}

} // namespace
