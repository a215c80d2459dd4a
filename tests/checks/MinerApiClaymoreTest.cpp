#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

const TAnswerCase kCases[] = {
    // kH/s for an ETH miner.
    {"Healthy118",
     "claymore/11.8-eth_getstat1_healthy.json",
     nullptr,
     "",
     "11.8",
     0,
     {"ETH"},
     {{29482e3}, {29474e3}, {29427e3}, {29477e3}, {29523e3}, {29523e3}, {29533e3}, {28878e3}}},
    {"GpuAtZero118",
     "claymore/11.8-eth_getstat1_gpu-at-0.json",
     nullptr,
     "",
     "11.8",
     0,
     {"ETH"},
     {{29482e3}, {29474e3}, {29427e3}, {29477e3}, {0}, {29523e3}, {29533e3}, {28878e3}}},
    {"GpuMissing118",
     "claymore/11.8-eth_getstat1_gpu-missing.json",
     nullptr,
     "",
     "11.8",
     0,
     {"ETH"},
     {{29482e3}, {29474e3}, {29427e3}, {29477e3}, {29523e3}, {29523e3}, {29533e3}}},
    // No coin in the version: ethminer, kH/s.
    {"EthminerDocument",
     "claymore/ethminer-0.16_getstat1_doc.json",
     nullptr,
     "ethminer",
     "0.16.0.dev0+commit.41639944",
     2880,
     {""},
     {{14683e3}, {14508e3}, {14508e3}, {14508e3}, {14508e3}, {14508e3}}},
    {"SecondAlgorithm",
     "claymore/0.14.0_spaced-pairs_second-algo_apiminer-test.json",
     nullptr,
     "",
     "0.14.0",
     18360,
     {"", ""},
     {{14573e3, 333e3}, {15036e3, 333e3}, {14805e3, 334e3}}},
    {"DualSia100",
     "claymore/10.0-eth_dual-sia_hiveos-agent.json",
     nullptr,
     "",
     "10.0",
     4980,
     {"ETH", ""},
     {{28076e3, 421143e3}, {27236e3, 408550e3}, {12351e3, 61758e3}}},
    // The rates left empty while "off;off" lists two GPUs: two GPUs whose
    // rates are not given (not two GPUs at 0).
    {"EmptyRatesFinminer",
     "claymore/finminer-2.4.4_empty-rates_issue-29.json",
     nullptr,
     "",
     "2.4.4",
     60,
     {"PascalCoin"},
     {{kNone}, {kNone}}},
    {"Getstat2",
     "claymore/11.8-eth_getstat2_built-from-claymore-readme_no-public-sample.json",
     nullptr,
     "",
     "11.8",
     86400,
     {"ETH"},
     {{29482e3}, {29474e3}, {29424e3}}},
};

class ClaymoreAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(ClaymoreAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Claymore, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, ClaymoreAnswer, testing::ValuesIn(kCases), CaseName);

TEST(ClaymoreGpuTest, Getstat2GivesSharesPerGpu) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Claymore,
        Fixture("claymore/11.8-eth_getstat2_built-from-claymore-readme_no-public-sample.json"));
    ExpectGpu(GpuOf(result, 2),
              {2, "", "", {Algo("ETH", 29424e3, 134, 2, 2)}, kNone, 57, 57, kNone, kNone});
}

TEST(ClaymoreGpuTest, BlanksInTemperatureFanPairsAreDropped) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Claymore,
                        Fixture("claymore/0.14.0_spaced-pairs_second-algo_apiminer-test.json"));
    EXPECT_EQ(GpuOf(result, 1).TemperatureC, 51);
    EXPECT_EQ(GpuOf(result, 1).FanPercent, 21);
}

TEST(ClaymoreGpuTest, TheRateFactorCanBeGiven) {
    TMinerReadOptions options;
    options.ClaymoreRateFactor = 1;
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Claymore, Fixture("claymore/11.8-eth_getstat1_healthy.json"), {}, options);
    EXPECT_TRUE(Near(GpuOf(result, 0).Algorithms[0].HashesPerSecond, 29482));
}

TEST(ClaymoreGpuTest, AnErrorAnswerIsAnUnknownLayoutWithItsText) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Claymore, "{\"id\":0,\"jsonrpc\":\"2.0\",\"error\":\"Invalid password\"}");
    EXPECT_EQ(result.Error, TMinerReadError::UnknownLayout);
    EXPECT_TRUE(result.Detail.contains(QStringLiteral("Invalid password")));
}

} // namespace
