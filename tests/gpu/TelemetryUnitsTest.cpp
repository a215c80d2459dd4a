#include "gpu/TelemetryUnits.h"
#include "gpu/ProcessorUsage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(TelemetryUnitsTest, RoundingIsToNearestWithTiesToEven) {
    const struct {
        double Value;
        int Expected;
    } kCases[] = {
        {37.5, 38},
        {68.75, 69},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {143.25, 143},
        {0.49999999999999994, 0},
        {2147483647.0, 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), -1},
        {std::numeric_limits<double>::infinity(), -1},
        {1e12, -1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(RoundTiesToEven(c.Value), c.Expected) << c.Value;
}

TEST(TelemetryUnitsTest, LibraryUnitsConvert) {
    EXPECT_EQ(MemoryUsagePercent(3 * kGiB, 8 * kGiB), 38);      // 37.5
    EXPECT_EQ(MemoryUsagePercent(11 * kGiB / 2, 8 * kGiB), 69); // 68.75
    EXPECT_EQ(MemoryUsagePercent(8 * kGiB, 8 * kGiB), 100);
    EXPECT_EQ(MemoryUsagePercent(kGiB, 0), -1); // a card reporting no memory
    EXPECT_EQ(MilliwattsToWatts(143250), 143);
    EXPECT_EQ(MilliwattsToWatts(142500), 142);
    EXPECT_EQ(MilliwattsToWatts(143500), 144);
    EXPECT_EQ(MicrowattsToWatts(135250000), 135);
    EXPECT_EQ(MicrowattsToWatts(134500000), 134);
    EXPECT_EQ(MicrowattsToWatts(0), 0);
    EXPECT_EQ(MicrowattsToWatts(-1), -1);
    EXPECT_EQ(TenKilohertzToMHz(130000), 1300);
    EXPECT_EQ(TenKilohertzToMHz(30050), 300); // 300.5
    EXPECT_EQ(MillidegreesToCelsius(64000), 64);
    EXPECT_EQ(MillidegreesToCelsius(64500), 64);
    EXPECT_EQ(MillidegreesToCelsius(65500), 66);
    EXPECT_EQ(MillidegreesToCelsius(-5000), -5);
    EXPECT_EQ(HertzToMHz(1340000000), 1340);
    EXPECT_EQ(HertzToMHz(-1), -1);
    EXPECT_EQ(PwmToPercent(128, 255), 50);
    EXPECT_EQ(PwmToPercent(255, 255), 100);
    EXPECT_EQ(PwmToPercent(0, 255), 0);
    EXPECT_EQ(PwmToPercent(10, 0), -1);
    EXPECT_EQ(PwmToPercent(300, 255), -1);
}

TEST(TelemetryUnitsTest, SysfsNumbers) {
    long long lValue = 0;
    EXPECT_TRUE(ParseSysfsInteger("37\n", lValue));
    EXPECT_EQ(lValue, 37);
    EXPECT_TRUE(ParseSysfsInteger("-5000\n", lValue));
    EXPECT_EQ(lValue, -5000);
    EXPECT_TRUE(ParseSysfsInteger("+7", lValue));
    EXPECT_EQ(lValue, 7);
    for (const char* lBad :
         {"", "\n", "abc\n", "12 34\n", "99999999999999999999999", "+-5", "-+5", "+"})
        EXPECT_FALSE(ParseSysfsInteger(lBad, lValue)) << lBad;
}

TEST(TelemetryUnitsTest, MarkedDpmLevel) {
    const struct {
        const char* Table;
        int Expected;
    } kCases[] = {
        // Polaris and Vega: a space after every level, "*" on the one in use.
        {"0: 300Mhz \n1: 600Mhz \n2: 1340Mhz *\n", 1340},
        {"0: 300Mhz \n1: 1340Mhz *\n2: 1411Mhz \n", 1340},
        // Navi and later: no space after the unmarked levels.
        {"0: 500Mhz\n1: 1200Mhz *\n2: 2100Mhz\n", 1200},
        // Deep sleep shows as a level of its own.
        {"S: 19Mhz *\n0: 500Mhz\n1: 2100Mhz\n", 19},
        {"0: 167Mhz *\n1: 2000Mhz \n", 167},
        {"1: 1340MHz *", 1340},
        {"0: 300Mhz \n1: 1340Mhz \n", -1},
        {"", -1},
        {"1: fastMhz *\n", -1},
        {"1: 1340 *\n", -1},
        {"1: -0Mhz *\n", -1}, // a clock has no sign
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CurrentDpmClockMHz(c.Table), c.Expected) << c.Table;
}

TEST(TelemetryUnitsTest, NvmlBusIdFromSysfsAddress) {
    const struct {
        const char* Sysfs;
        const char* Nvml;
    } kCases[] = {
        {"0000:01:00.0", "00000000:01:00.0"},
        {"0000:0a:00.0", "00000000:0A:00.0"},
        {"0001:81:1f.7", "00000001:81:1F.7"},
        {"", ""},
        {"01:00.0", ""},
        {"0000:01:00", ""},
        {"0000:01:00.0 ", ""},
        {"0000:100:00.0", ""},
        {"0x000:01:00.0", ""},
        {"-000:01:00.0", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NvmlPciBusId(c.Sysfs), c.Nvml) << c.Sysfs;
}

TEST(TelemetryUnitsTest, AllocationCallbackGivesZeroedBlocks) {
    auto* lBlock = static_cast<unsigned char*>(MyMALLOC(256));
    ASSERT_NE(lBlock, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lBlock[i], 0);
    EXPECT_EQ(MyMALLOC(-1), nullptr);
    std::free(lBlock);
}

} // namespace
