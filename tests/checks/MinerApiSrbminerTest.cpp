/*
 * Checks how two SRBMiner-MULTI reply layouts are read: the one of 0.1.8 and the later one with a
 * list of algorithms. The table compares rates, including a CPU-only reply that must succeed with
 * no GPUs. The device test then reads one reply of each layout and checks how rates and device
 * details are joined by GPU number. A GPU named by the rates alone must still appear.
 */
#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

// Rates are plain hashes per second, one row per GPU. GpuAtZero018 keeps six rows with a 0 in the
// third, GpuMissing018 has five. CpuOnly056 still expects its algorithm name and uptime beside an
// empty list of rates. In the dual case the third GPU mines only autolykos2, and its second rate
// is a reported 0, not kNone.
const TAnswerCase kCases[] = {
    // gpu_devices lists GPU 0 only; the rates name all six.
    {"FirstLayout018",
     "srbminer/0.1.8_healthy.json",
     nullptr,
     "SRBMiner-MULTI",
     "0.1.8",
     18359,
     {"kadena"},
     {{1052373939.1692787},
      {1052535911.4670709},
      {1038264624.0793476},
      {1053226731.9473168},
      {1046890553.2711909},
      {1042258405.1337745}}},
    {"GpuAtZero018",
     "srbminer/0.1.8_gpu-at-0.json",
     nullptr,
     "SRBMiner-MULTI",
     "0.1.8",
     18359,
     {"kadena"},
     {{1052373939.1692787},
      {1052535911.4670709},
      {0},
      {1053226731.9473168},
      {1046890553.2711909},
      {1042258405.1337745}}},
    {"GpuMissing018",
     "srbminer/0.1.8_gpu-missing.json",
     nullptr,
     "SRBMiner-MULTI",
     "0.1.8",
     18359,
     {"kadena"},
     {{1052373939.1692787},
      {1052535911.4670709},
      {1038264624.0793476},
      {1053226731.9473168},
      {1042258405.1337745}}},
    // A CPU worker is no GPU.
    {"CpuOnly056",
     "srbminer/0.5.6_cpu-only.json",
     nullptr,
     "SRBMiner-MULTI",
     "0.5.6",
     1368,
     {"verushash"},
     {}},
    {"AlgorithmsLayoutDual",
     "srbminer/0.5.6-layout_dual-gpus_built-from-cpu-sample.json",
     nullptr,
     "SRBMiner-MULTI",
     "0.5.6",
     5400,
     {"autolykos2", "kheavyhash"},
     {{67e6, 300e6}, {66.5e6, 300e6}, {67e6, 0}}},
};

class SrbminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(SrbminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Srbminer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, SrbminerAnswer, testing::ValuesIn(kCases), CaseName);

// Joins two sources: bus, name and sensors come from the device list, rates from the algorithm's
// own list. Share counts, fan percent and power are kNone in both layouts checked here.
TEST(SrbminerGpuTest, DevicesGiveBusFanRpmAndComputeErrors) {
    const TMinerReadResult first =
        ReadMinerAnswer(TMinerApi::Srbminer, Fixture("srbminer/0.1.8_healthy.json"));
    // The 0 after the algorithms is a reported count of compute errors. GPU 1 below has kNone
    // there, since no device entry exists for it.
    ExpectGpu(GpuOf(first, 0), {0,
                                "0000:03:00.0",
                                "radeon_rx_vega",
                                {Algo("kadena", 1052373939.1692787, kNone, kNone, kNone)},
                                0,
                                55,
                                kNone,
                                3239,
                                kNone});
    // A GPU only the rates name has nothing else.
    ExpectGpu(GpuOf(first, 1), {1,
                                "",
                                "",
                                {Algo("kadena", 1052535911.4670709, kNone, kNone, kNone)},
                                kNone,
                                kNone,
                                kNone,
                                kNone,
                                kNone});
    const TMinerReadResult later = ReadMinerAnswer(
        TMinerApi::Srbminer, Fixture("srbminer/0.5.6-layout_dual-gpus_built-from-cpu-sample.json"));
    // In this layout the same GPU number 1 does have a device entry, so it gets bus, name, 4
    // compute errors, 63 degrees and 1850 RPM. Its two rates must come from the two algorithms in
    // order, 66.5e6 first and 300e6 second.
    ExpectGpu(GpuOf(later, 1), {1,
                                "0000:06:00.0",
                                "Radeon RX 6600",
                                {Algo("autolykos2", 66.5e6, kNone, kNone, kNone),
                                 Algo("kheavyhash", 300e6, kNone, kNone, kNone)},
                                4,
                                63,
                                kNone,
                                1850,
                                kNone});
}

} // namespace
