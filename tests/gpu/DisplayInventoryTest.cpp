// The adapter list of a system with a display-device list (Windows): the
// description rules over its entries, each card's entries joined to its
// device of the device registry where Windows names the link.
#include "gpu/VideoInventory.h"

#include <gtest/gtest.h>

namespace {

using platform::TDisplayDevice;
using platform::TPciDevice;

const char kGtx1060[] = "NVIDIA GeForce GTX 1060 6GB";
const char kRtx3070[] = "NVIDIA GeForce RTX 3070";
const char kRx580[] = "Radeon RX 580 Series";
const char kGtxId[] = "PCI\\VEN_10DE&DEV_1C03&SUBSYS_85AE1043&REV_A1";
const char kRtxId[] = "PCI\\VEN_10DE&DEV_2484&SUBSYS_38811462&REV_A1";
const char kRxId[] = "PCI\\VEN_1002&DEV_67DF&SUBSYS_E3871DA2&REV_E7";

// A card in the device registry: its instance ends in aInstance.
TPciDevice Card(const char* aHardwareId, const char* aInstance, const char* aAddress) {
    TPciDevice d;
    d.HardwareId = aHardwareId;
    d.InstanceId = std::string(aHardwareId) + "\\" + aInstance;
    d.Address = aAddress;
    return d;
}

// The interface path Windows gives an entry of that card.
std::string PathOf(const TPciDevice& aCard) {
    std::string lPath = "\\\\?\\" + aCard.InstanceId + "#{1ca05180-a699-450a-9a0c-de4fbe3ddd89}";
    for (std::size_t i = 4; i < lPath.size() && lPath[i] != '{'; ++i)
        if (lPath[i] == '\\')
            lPath[i] = '#';
    return lPath;
}

// aOutputs entries of one adapter.
void Add(std::vector<TDisplayDevice>& aList, const char* aName, const std::string& aId,
         int aOutputs) {
    for (int i = 0; i < aOutputs; ++i)
        aList.push_back({aName, aId});
}

TEST(DisplayInventoryTest, EntriesArePairedOnlyWhereWindowsNamesTheDevice) {
    const TPciDevice lFirst = Card(kGtxId, "4&2F9E7B1&0&0008", "0000:01:00.0");
    const TPciDevice lSecond = Card(kGtxId, "4&2F9E7B1&0&0010", "0000:02:00.0");
    const TPciDevice lRx = Card(kRxId, "4&2F9E7B1&0&0018", "0000:03:00.0");
    const std::vector<TPciDevice> lPci = {lFirst, lSecond, lRx};
    const std::vector<TDisplayDevice> lDisplay = {
        {kGtx1060, PathOf(lSecond)},
        {kGtx1060, PathOf(lFirst)},
        {kGtx1060, kGtxId}, // two cards carry it: no guess
        {kRx580, kRxId},    // one card carries it
        {kRx580, "pci\\ven_1002&dev_67df&subsys_e3871da2&rev_e7"},
        {kGtx1060, PathOf(Card(kGtxId, "4&2F9E7B1&0&0020", ""))}, // gone from the registry
        {"Wine Adapter", ""},
    };
    EXPECT_EQ(PairDisplayDevices(lDisplay, lPci), (std::vector<int>{1, 0, -1, 2, 2, -1, -1}));
}

TEST(DisplayInventoryTest, CardsGetTheirAddressesAndAreListedOnce) {
    const TPciDevice lGtx1 = Card(kGtxId, "4&1&0&0008", "0000:01:00.0");
    const TPciDevice lGtx2 = Card(kGtxId, "4&1&0&0010", "0000:02:00.0");
    const TPciDevice lRtx = Card(kRtxId, "4&1&0&0018", "0000:03:00.0");
    const TPciDevice lRx = Card(kRxId, "4&1&0&0020", "0000:04:00.0");
    const TPciDevice lNoAddress = Card(kRtxId, "4&1&0&0028", "");

    struct TItem {
        QString Product, ModelName, PciAddress;
    };
    const struct {
        const char* What;
        std::vector<TDisplayDevice> Display;
        std::vector<TPciDevice> Pci;
        std::vector<TItem> Items;
        int AmdCount, NvidiaCount;
        QString Excluded = {};
        std::vector<QString> ExcludedItems = {};
    } kCases[] = {
        {"two GTX 1060, four outputs each: the rules take one entry each",
         [&] {
             std::vector<TDisplayDevice> l;
             Add(l, kGtx1060, PathOf(lGtx1), 4);
             Add(l, kGtx1060, PathOf(lGtx2), 4);
             return l;
         }(),
         {lGtx1, lGtx2},
         {{"NVIDIA", "GTX 1060 6GB", "0000:01:00.0"}, {"NVIDIA", "GTX 1060 6GB", "0000:02:00.0"}},
         0,
         2},
        // The rules know no RTX 3070 and would take each of its outputs as
        // a card: the three NVML indices it does not have would be found
        // down and the healthy rig rebooted.
        {"a model the rules do not know is one card by its address",
         [&] {
             std::vector<TDisplayDevice> l;
             Add(l, kRtx3070, PathOf(lRtx), 4);
             return l;
         }(),
         {lRtx},
         {{"NVIDIA", "RTX 3070", "0000:03:00.0"}},
         0,
         1},
        {"without the registry's link, as the rules make it",
         [&] {
             std::vector<TDisplayDevice> l;
             Add(l, kRtx3070, kRtxId, 2);
             return l;
         }(),
         {lRtx, lNoAddress},
         {{"NVIDIA", "RTX 3070", ""}, {"NVIDIA", "RTX 3070", ""}},
         0,
         2},
        {"a card without an address is listed by its description",
         [&] {
             std::vector<TDisplayDevice> l;
             Add(l, kRtx3070, PathOf(lNoAddress), 1);
             Add(l, kRx580, "", 8);
             return l;
         }(),
         {lNoAddress},
         {{"NVIDIA", "RTX 3070", ""}, {"AMD", "rx-580", ""}},
         1,
         1},
        {"an AMD card keeps the rules' ADL number and gets its address",
         [&] {
             std::vector<TDisplayDevice> l;
             Add(l, kRx580, kRxId, 8);
             return l;
         }(),
         {lRx},
         {{"AMD", "rx-580", "0000:04:00.0"}},
         1,
         0},
        {"an excluded card is listed apart, once",
         [&] {
             std::vector<TDisplayDevice> l;
             Add(l, kRtx3070, PathOf(lRtx), 4);
             Add(l, kGtx1060, PathOf(lGtx1), 4);
             return l;
         }(),
         {lGtx1, lRtx},
         {{"NVIDIA", "GTX 1060 6GB", "0000:01:00.0"}},
         0,
         1,
         "0000:03:00.0",
         {"0000:03:00.0"}},
        {"Wine's adapter is no card", {{"Wine Adapter", ""}}, {}, {}, 0, 0},
    };
    for (const auto& c : kCases) {
        const TVideoDevicesColl lList =
            VideoDevicesFromDisplayDevices(c.Display, c.Pci, ParseGpuExclude(c.Excluded));
        ASSERT_EQ(lList.Items.size(), c.Items.size()) << c.What;
        for (std::size_t i = 0; i < c.Items.size(); ++i) {
            EXPECT_EQ(lList.Items[i].Product, c.Items[i].Product) << c.What;
            EXPECT_EQ(lList.Items[i].ModelName, c.Items[i].ModelName) << c.What;
            EXPECT_EQ(lList.Items[i].PciAddress, c.Items[i].PciAddress) << c.What;
            EXPECT_TRUE(lList.Items[i].GPUIsUsing) << c.What;
        }
        EXPECT_EQ(lList.AMD_Devices_Count, c.AmdCount) << c.What;
        EXPECT_EQ(lList.Nvidia_Devices_Count, c.NvidiaCount) << c.What;
        ASSERT_EQ(lList.ExcludedItems.size(), c.ExcludedItems.size()) << c.What;
        for (std::size_t i = 0; i < c.ExcludedItems.size(); ++i) {
            EXPECT_EQ(lList.ExcludedItems[i].PciAddress, c.ExcludedItems[i]) << c.What;
            EXPECT_TRUE(lList.ExcludedItems[i].Excluded) << c.What;
        }
    }
}

TEST(DisplayInventoryTest, AdlNumbersFollowTheRulesWithAddresses) {
    // Two RX 580 listed at entries 1-16: counted down from the total as
    // without addresses.
    const TPciDevice lRx1 = Card(kRxId, "4&1&0&0008", "0000:01:00.0");
    const TPciDevice lRx2 = Card(kRxId, "4&1&0&0010", "0000:02:00.0");
    std::vector<TDisplayDevice> lDisplay;
    Add(lDisplay, kRx580, PathOf(lRx1), 8);
    Add(lDisplay, kRx580, PathOf(lRx2), 8);
    const TVideoDevicesColl lList = VideoDevicesFromDisplayDevices(lDisplay, {lRx1, lRx2});
    ASSERT_EQ(lList.Count(), 2);
    EXPECT_EQ(lList.Items[0].ATIadlxxId, 8);
    EXPECT_EQ(lList.Items[1].ATIadlxxId, 0);
    EXPECT_EQ(lList.Items[1].PciAddress, "0000:02:00.0");
}

} // namespace
