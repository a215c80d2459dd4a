/*
 * Checks what ReadMinerAnswer makes of GMiner's JSON. The table of recorded answers runs through
 * ExpectAnswer for totals and rates, while the single tests look at one GPU's remaining fields and
 * at the rate unit.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// GMiner 1.34 gives no miner name, no unit (Sol/s) and no shares per GPU.
const TAnswerCase kCases[] = {
    {"Healthy134",
     "gminer/1.34_healthy.json",
     nullptr,
     "",
     "",
     15,
     {"Equihash 150,5 \"Beam-PoW\""},
     {{21}, {22}, {23}, {21}, {23}, {24}, {22}, {24}}},
    {"GpuAtZero134",
     "gminer/1.34_gpu-at-0.json",
     nullptr,
     "",
     "",
     15,
     {"Equihash 150,5 \"Beam-PoW\""},
     {{21}, {22}, {23}, {21}, {23}, {24}, {0}, {24}}},
    {"GpuMissing134",
     "gminer/1.34_gpu-missing.json",
     nullptr,
     "",
     "",
     15,
     {"Equihash 150,5 \"Beam-PoW\""},
     {{21}, {22}, {21}, {23}, {24}, {22}, {24}}},
    {"Dual290",
     "gminer/2.90_dual_completed-from-issue-excerpt.json",
     nullptr,
     "GMiner",
     "2.90",
     5601,
     {"Ethash", "TON"},
     {{94311600, 377246480}}},
};

class GminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(GminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Gminer, GetParam());
}

// ValuesIn copies the cases, and CaseName turns each Name into the test's suffix, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Recorded, GminerAnswer, testing::ValuesIn(kCases), CaseName);

// Both algorithms come from one device entry, and its shares must land on the right one: 222
// accepted for Ethash, 5 for TON.
TEST(GminerGpuTest, DualDeviceGivesSharesOfBothAlgorithms) {
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Gminer, Fixture("gminer/2.90_dual_completed-from-issue-excerpt.json"));
    // Stale and invalid shares count together as invalid.
    ExpectGpu(GpuOf(result, 0),
              {0,
               "0000:08:00.0",
               "3080",
               {Algo("Ethash", 94311600, 222, 0, 0), Algo("TON", 377246480, 5, 0, 0)},
               kNone,
               51,
               95,
               kNone,
               229});
}

TEST(GminerGpuTest, UpperCaseBusIdIsNormalised) {
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Gminer, Fixture("gminer/1.34_healthy.json"));
    // kNone and 0 are different expectations here: a reader that filled the absent shares with 0
    // would fail.
    ExpectGpu(GpuOf(result, 6), {6,
                                 "0000:0a:00.0",
                                 "GeForce GTX 1070 Ti 8GB",
                                 {Algo("Equihash 150,5 \"Beam-PoW\"", 22, kNone, kNone, kNone)},
                                 kNone,
                                 66,
                                 kNone,
                                 kNone,
                                 172});
}

TEST(GminerGpuTest, RatesFollowTheSpeedUnit) {
    // Only a few fields are given, so the reader must also cope with a device that has no name,
    // bus id or sensors. The speed of 1.5 in MH/s becomes 1.5e6 H/s.
    const QByteArray answer = "{\"miner\":\"GMiner 3.44\",\"speed_unit\":\"MH/s\","
                              "\"algorithm\":\"kheavyhash\",\"devices\":[{\"gpu_id\":0,"
                              "\"speed\":1.5}]}";
    const TMinerReadResult result = ReadMinerAnswer(TMinerApi::Gminer, answer);
    EXPECT_TRUE(Near(GpuOf(result, 0).Algorithms[0].HashesPerSecond, 1.5e6));
}

} // namespace
