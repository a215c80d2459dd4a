/*
 * Checks that stored lolMiner replies from three layouts (1.0, 1.26 to 1.46, and 1.48) are read
 * into one common result. The table cases run through a single parameterized test that compares
 * name, version, uptime, algorithms and rates. The separate tests below read a reply themselves
 * and look at what the table leaves out: device details, start time, the PCI address and the note.
 * Each test does its own read, so no state passes between them and their order does not matter.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// One row of rates per GPU, one column per algorithm, in the order of the names before it. Rates
// are in hashes per second, so a TON rate of 0.23 Gh/s stands as 0.23e9. A GPU at zero keeps its
// row with 0, while a missing GPU has no row: GpuAtZero148 has four rows, GpuMissing148 three.
const TAnswerCase kCases[] = {
    {"Healthy148",
     "lolminer/1.48_healthy.json",
     nullptr,
     "lolMiner",
     "1.48",
     43001,
     {"Ethash"},
     {{27.43e6}, {29.37e6}, {29.37e6}, {26.9e6}}},
    {"GpuAtZero148",
     "lolminer/1.48_gpu-at-0.json",
     nullptr,
     "lolMiner",
     "1.48",
     43001,
     {"Ethash"},
     {{27.43e6}, {29.37e6}, {0}, {26.9e6}}},
    {"GpuMissing148",
     "lolminer/1.48_gpu-missing.json",
     nullptr,
     "lolMiner",
     "1.48",
     43001,
     {"Ethash"},
     {{27.43e6}, {29.37e6}, {26.9e6}}},
    // Unquoted worker name of 1.46: mended, every algorithm read with its
    // own factor (Mh/s, Gh/s).
    {"DualWorkerNameUnquoted146",
     "lolminer/1.46_dual_worker-unquoted_built-from-issue-1311.json",
     nullptr,
     "lolMiner",
     "1.46",
     600,
     {"Ethash", "TON"},
     {{38.32e6, 0.23e9},
      {42.10e6, 0.24e9},
      {42.05e6, 0.23e9},
      {37.78e6, 0},
      {38.94e6, 0.23e9},
      {41.14e6, 0.45e9}}},
    {"Healthy126",
     "lolminer/1.26_healthy.json",
     nullptr,
     "lolMiner",
     "1.26",
     1560,
     {"Ethash"},
     {{91.55e6}, {91.55e6}}},
    {"GpuAtZero126",
     "lolminer/1.26_gpu-at-0.json",
     nullptr,
     "lolMiner",
     "1.26",
     1560,
     {"Ethash"},
     {{91.55e6}, {0}}},
    {"GpuMissing126",
     "lolminer/1.26_gpu-missing.json",
     nullptr,
     "lolMiner",
     "1.26",
     1560,
     {"Ethash"},
     {{91.55e6}}},
    {"SolPerSecond10",
     "lolminer/1.0_healthy.json",
     nullptr,
     "lolMiner",
     "1.0 a2",
     10,
     {"ZelHash"},
     {{6.70}}},
};

// GoogleTest identifies a suite by this name across the whole program, so each miner's test needs
// its own class name even inside an unnamed namespace.
class LolminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(LolminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Lolminer, GetParam());
}

// Without this line the TEST_P body has no parameters to run with. CaseName supplies the last part
// of each test's name.
INSTANTIATE_TEST_SUITE_P(Recorded, LolminerAnswer, testing::ValuesIn(kCases), CaseName);

TEST(LolminerGpuTest, WorkersLayoutGivesEveryField) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Lolminer, Fixture("lolminer/1.48_healthy.json"));
    // After the algorithms come error count, temperature, fan percent, fan RPM and power. kNone
    // means the reply gave no such value, which differs from a reported 0.
    ExpectGpu(GpuOf(result, 1), {1,
                                 "0000:03:00.0",
                                 "Radeon RX 580 Series",
                                 {Algo("Ethash", 29.37e6, 322, 0, 0)},
                                 kNone,
                                 68,
                                 42,
                                 kNone,
                                 110.072});
    EXPECT_EQ(result.Stats.StartedAtUnix, 1659744528);
    // A reply that needed no mending must leave the note empty.
    EXPECT_TRUE(result.Stats.Note.isEmpty());
}

TEST(LolminerGpuTest, GpusLayoutOf10ReadsItsOwnTemperatureKeyAndNoPowerForZero) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Lolminer, Fixture("lolminer/1.0_healthy.json"));
    // "Temps (deg C)"; "Consumption (W)": 0 is a sensor not read.
    ExpectGpu(GpuOf(result, 0), {0,
                                 "0000:01:00.0",
                                 "GeForce GTX 1050 Ti",
                                 {Algo("ZelHash", 6.70, 0, kNone, kNone)},
                                 kNone,
                                 49,
                                 75,
                                 kNone,
                                 kNone});
}

// 13 decimal is 0d in hexadecimal; taken as hexadecimal it would wrongly give bus 13. The short
// "13:0" is also filled out to domain, bus, device and function.
TEST(LolminerGpuTest, ThePcieAddressIsDecimal) {
    const QByteArray answer = "{\"Workers\":[{\"Index\":0,\"PCIE_Address\":\"13:0\"}],"
                              "\"Algorithms\":[]}";
    EXPECT_EQ(GpuOf(ReadMinerAnswer(TMinerApi::Lolminer, answer), 0).PciBusId,
              QStringLiteral("0000:0d:00.0"));
}

TEST(LolminerGpuTest, TheMendedWorkerNameIsNoted) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Lolminer,
                        Fixture("lolminer/1.46_dual_worker-unquoted_built-from-issue-1311.json"));
    // Stop here on a failed read, since the note matters only when the mended reply was accepted.
    ASSERT_TRUE(result.Ok());
    EXPECT_TRUE(result.Stats.Note.contains(QStringLiteral("1.46")));
}

} // namespace
