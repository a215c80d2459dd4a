// The adapter list from display-device descriptions, as a system that lists
// a card once per display output gives them.
#include "gpu/VideoDevices.h"

#include <gtest/gtest.h>

namespace {

struct TExpectedItem {
    QString Product;
    QString ModelName;
    int ATIadlxxId;
};

struct TCase {
    const char* What;
    QStringList Entries;
    std::vector<TExpectedItem> Items;
    int AmdCount;
    int NvidiaCount;
};

QStringList Repeat(const QString& aName, int aTimes) {
    QStringList entries;
    for (int i = 0; i < aTimes; ++i)
        entries << aName;
    return entries;
}

const QString kRX580 = QStringLiteral("Radeon RX 580 Series");
const QString kGTX1060 = QStringLiteral("NVIDIA GeForce GTX 1060 6GB");
const QString kAMD = cProductAMD;
const QString kNV = cProductNVIDIA;

TEST(VideoDevicesTest, DescriptionsGiveOneItemPerCardWithItsModelAndIndex) {
    const TCase cases[] = {
        {"one RX 580 listed at entries 1-8", Repeat(kRX580, 8), {{kAMD, "rx-580", 0}}, 1, 0},
        {"two RX 580 at entries 1-16: counted down from the total",
         Repeat(kRX580, 16),
         {{kAMD, "rx-580", 8}, {kAMD, "rx-580", 0}},
         2,
         0},
        {"a known model that starts at entry 2 is never taken",
         QStringList{"Intel(R) UHD Graphics 630"} + Repeat(kRX580, 7),
         {},
         0,
         0},
        {"the R9 200 has a space, not the hyphen of the known names: every entry",
         Repeat("AMD Radeon R9 200 Series", 2),
         {{kAMD, "r9-200-series", 0}, {kAMD, "r9-200-series", 1}},
         2,
         0},
        {"a hyphenated R9 name is known but has no model text",
         Repeat("AMD Radeon R9-380", 8),
         {{kAMD, "UnKnown", 0}},
         1,
         0},
        {"5700 wins over the rx 570 it contains",
         Repeat("Radeon RX 5700 XT", 8),
         {{kAMD, "5700", 0}},
         1,
         0},
        {"vega", Repeat("Radeon RX Vega", 8), {{kAMD, "vega", 0}}, 1, 0},
        {"other Radeons: the text after radeon, hyphenated",
         {"AMD Radeon RX 6600 "},
         {{kAMD, "rx-6600", 0}},
         1,
         0},
        {"GTX 1060 at entries 1-4 and 5-8",
         Repeat(kGTX1060, 8),
         {{kNV, "GTX 1060 6GB", 0}, {kNV, "GTX 1060 6GB", 4}},
         0,
         2},
        {"GTS 450 takes every second entry",
         Repeat("NVIDIA GeForce GTS 450", 4),
         {{kNV, "GTS 450", 0}, {kNV, "GTS 450", 2}},
         0,
         2},
        {"1080 takes every fifth entry",
         Repeat("NVIDIA GeForce GTX 1080", 10),
         {{kNV, "GTX 1080", 0}, {kNV, "GTX 1080", 5}},
         0,
         2},
        {"a name without geforce keeps all after nvidia, every entry",
         Repeat("NVIDIA P106-100", 3),
         {{kNV, "P106-100", 0}, {kNV, "P106-100", 1}, {kNV, "P106-100", 2}},
         0,
         3},
        {"a name with both vendors gives one item of each",
         {"Radeon NVIDIA bridge"},
         {{kAMD, "nvidia-bridge", 0}, {kNV, "BRIDGE", 0}},
         1,
         1},
        {"a known model on a system of six entries gets 6 - 8",
         Repeat(kRX580, 6),
         {{kAMD, "rx-580", -2}},
         1,
         0},
        {"no display device at all", {}, {}, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TVideoDevicesColl list = VideoDevicesFromDisplayStrings(c.Entries);
        EXPECT_EQ(list.AMD_Devices_Count, c.AmdCount);
        EXPECT_EQ(list.Nvidia_Devices_Count, c.NvidiaCount);
        ASSERT_EQ(list.Count(), int(c.Items.size()));
        for (std::size_t i = 0; i < c.Items.size(); ++i) {
            const TVideoDeviceItem& item = list.Items[i];
            EXPECT_EQ(item.Product, c.Items[i].Product) << i;
            EXPECT_EQ(item.ModelName, c.Items[i].ModelName) << i;
            EXPECT_EQ(item.ATIadlxxId, c.Items[i].ATIadlxxId) << i;
            EXPECT_TRUE(c.Entries.contains(item.DeviceName)) << i;
            // A new adapter never counts as failed before its first reading.
            EXPECT_TRUE(item.GPUIsUsing);
            EXPECT_EQ(item.GPUUsagePercent, 0);
            EXPECT_EQ(item.GPUTemperature, 0);
            EXPECT_EQ(item.GPUFrequance, 0);
            EXPECT_EQ(item.GPUMemFrequance, 0);
            EXPECT_EQ(item.GPUFanSpeed, 0);
            EXPECT_EQ(item.DevId, 0);
        }
    }
}

// A mixed rig once listed its NVIDIA card as "# 0" while every watch line
// and journal text called it "#1": the listing gives each card its place
// in the one list, and its address where it has one.
TEST(VideoDevicesTest, LogLinesNumberEachCardByItsPlaceInTheList) {
    TVideoDevicesColl list;
    list.Items = {NewVideoDeviceItem(kAMD, "a", "rx-580", 0),
                  NewVideoDeviceItem(kNV, "b", "GTX 1060 6GB", 1),
                  NewVideoDeviceItem(kAMD, "c", "5700", 1)};
    list.Items[1].PciAddress = "0000:03:00.0";
    list.AMD_Devices_Count = 2;
    list.Nvidia_Devices_Count = 1;
    EXPECT_EQ(VideoListLogLines(list),
              QStringList({"Обнаружено 2 AMD видеокарт:", "# 0 AMD rx-580", "# 2 AMD 5700",
                           "Обнаружено 1 nVidia видеокарт:",
                           "# 1 NVIDIA GTX 1060 6GB (PCI 0000:03:00.0)"}));
}

} // namespace
