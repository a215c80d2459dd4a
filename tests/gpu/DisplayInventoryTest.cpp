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

namespace {

// One line per item: position, vendor, model, ATIadlxxId, address.
std::vector<std::string> Described(const std::vector<TVideoDeviceItem>& aItems) {
    std::vector<std::string> lLines;
    for (const TVideoDeviceItem& lItem : aItems)
        lLines.push_back((lItem.Product + " " + lItem.ModelName + " " +
                          QString::number(lItem.ATIadlxxId) + " " + lItem.PciAddress)
                             .trimmed()
                             .toStdString());
    return lLines;
}

// A card of the rig from the device registry (the instance id makes the
// interface path that links its display entries to it).
TPciDevice RegistryCard(const char* aHardwareId, int aBus) {
    char lInstance[32], lAddress[16];
    std::snprintf(lInstance, sizeof lInstance, "4&2F9E7B1&0&%04X", aBus * 8);
    std::snprintf(lAddress, sizeof lAddress, "0000:%02x:00.0", aBus);
    return Card(aHardwareId, lInstance, lAddress);
}

std::string Address(int aBus) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "0000:%02x:00.0", aBus);
    return lText;
}

} // namespace

// The cards of a Windows rig are the vendor libraries' cards, whatever the
// number of display entries each has: what once listed one card of four
// (one entry a card), two of four (four entries), or numbered them
// backwards (eight) now lists each once at its address, read by the
// library's index of it, and numbered in bus order with the other vendor's
// cards.
TEST(DisplayInventoryTest, WindowsCardsComeFromTheVendorLibraries) {
    struct TCase {
        const char* Name;
        int OutputsPerCard; // display entries of each card, linked to it
        bool Linked;        // Windows links the entries to the cards
        TLibraryCards Amd;
        TLibraryCards Nvidia;
        std::vector<std::string> Items;
    };
    // Four RX 580s on buses 1-4: ADL gives each several logical adapters,
    // the card's index is the first of them.
    const auto lAmd = [](int aAdaptersPerCard, const char* aName = "Radeon RX 580 Series") {
        std::vector<TGpuLibraryCard> lCards;
        for (int lBus = 1; lBus <= 4; ++lBus)
            lCards.push_back({Address(lBus), aName, (lBus - 1) * aAdaptersPerCard});
        return TLibraryCards(lCards);
    };
    const TLibraryCards lNone;
    const std::vector<std::string> lFourAmd = {
        "AMD rx-580 0 0000:01:00.0", "AMD rx-580 4 0000:02:00.0", "AMD rx-580 8 0000:03:00.0",
        "AMD rx-580 12 0000:04:00.0"};
    const std::vector<TCase> lCases = {
        {"one entry per card", 1, true, lAmd(4), lNone, lFourAmd},
        {"four entries per card", 4, true, lAmd(4), lNone, lFourAmd},
        {"eight entries per card", 8, true, lAmd(4), lNone, lFourAmd},
        {"no entry linked: named by ADL", 8, false, lAmd(4), lNone, lFourAmd},
        {"ADL's name where no entry links, the rules' model text of it",
         1,
         false,
         lAmd(1, "AMD Radeon (TM) RX 6600"),
         lNone,
         {"AMD rx-6600 0 0000:01:00.0", "AMD (tm)-rx-6600 1 0000:02:00.0",
          "AMD (tm)-rx-6600 2 0000:03:00.0", "AMD (tm)-rx-6600 3 0000:04:00.0"}},
        {"mixed rig: one numbering in bus order",
         4,
         true,
         TLibraryCards(
             {{Address(1), "Radeon RX 580 Series", 0}, {Address(4), "Radeon RX 580 Series", 8}}),
         TLibraryCards({{Address(3), "NVIDIA GeForce GTX 1060 6GB", 0}}),
         {"AMD rx-580 0 0000:01:00.0", "NVIDIA GTX 1060 6GB 0 0000:03:00.0",
          "AMD rx-580 8 0000:04:00.0"}},
        {"ADL cannot be loaded: the display rules for AMD",
         8,
         false,
         std::nullopt,
         lNone,
         {"AMD rx-580 24", "AMD rx-580 16", "AMD rx-580 8", "AMD rx-580 0"}},
        {"ADL up without a card while Windows shows them: the display rules",
         8,
         false,
         lNone,
         lNone,
         {"AMD rx-580 24", "AMD rx-580 16", "AMD rx-580 8", "AMD rx-580 0"}},
    };
    for (const TCase& c : lCases) {
        SCOPED_TRACE(c.Name);
        std::vector<TPciDevice> lPci;
        std::vector<TDisplayDevice> lDisplay;
        for (int lBus = 1; lBus <= 4; ++lBus) {
            const bool lNvidia = c.Nvidia && !c.Nvidia->empty() && lBus == 3;
            if (c.Nvidia && !c.Nvidia->empty() && lBus == 2)
                continue; // a mixed rig of three cards
            lPci.push_back(RegistryCard(lNvidia ? kGtxId : kRxId, lBus));
            Add(lDisplay, lNvidia ? kGtx1060 : kRx580,
                c.Linked ? PathOf(lPci.back()) : std::string(), c.OutputsPerCard);
        }
        // The first card's entry linked: its description names it.
        if (std::string(c.Name).find("no entry links") != std::string::npos)
            lDisplay[0] = {"AMD Radeon RX 6600", PathOf(lPci[0])};
        const TVideoDevicesColl lList = VideoDevicesFromLibraries(c.Amd, c.Nvidia, lDisplay, lPci);
        EXPECT_EQ(Described(lList.Items), c.Items);
        int lAmdCount = 0;
        for (const std::string& lItem : c.Items)
            lAmdCount += lItem.rfind("AMD", 0) == 0;
        EXPECT_EQ(lList.AMD_Devices_Count, lAmdCount);
        EXPECT_EQ(lList.Nvidia_Devices_Count, int(c.Items.size()) - lAmdCount);
    }
}

// A card the owner excluded is left out at its address; the description
// of a linked entry wins over the library's name; an NVIDIA library that
// cannot be loaded leaves the NVIDIA cards to the display rules while ADL's
// cards stay ADL's.
TEST(DisplayInventoryTest, LibraryCardsAreExcludedByAddressAndNamedFromTheirEntries) {
    const TPciDevice lRx = RegistryCard(kRxId, 1);
    const TPciDevice lGtx = RegistryCard(kGtxId, 2);
    const std::vector<TDisplayDevice> lDisplay = {
        {kRx580, PathOf(lRx)},    {kRx580, PathOf(lRx)},    {kGtx1060, PathOf(lGtx)},
        {kGtx1060, PathOf(lGtx)}, {kGtx1060, PathOf(lGtx)}, {kGtx1060, PathOf(lGtx)}};
    const TLibraryCards lAmd({{Address(1), "some other name", 0}, {Address(5), "", 4}});

    const TVideoDevicesColl lList = VideoDevicesFromLibraries(
        lAmd, std::nullopt, lDisplay, {lRx, lGtx}, ParseGpuExclude("0000:05:00.0"));
    EXPECT_EQ(Described(lList.Items),
              (std::vector<std::string>{"AMD rx-580 0 0000:01:00.0",
                                        "NVIDIA GTX 1060 6GB 4 0000:02:00.0"}));
    EXPECT_EQ(lList.Items[0].DeviceName, QString::fromLatin1(kRx580));
    ASSERT_EQ(lList.ExcludedItems.size(), 1u);
    EXPECT_EQ(lList.ExcludedItems[0].PciAddress, QStringLiteral("0000:05:00.0"));
    EXPECT_TRUE(lList.ExcludedItems[0].Excluded);
    EXPECT_EQ(lList.ExcludedItems[0].DeviceName, QStringLiteral("AMD Radeon GPU 1002:0000"));
    EXPECT_EQ(lList.AMD_Devices_Count, 1);
    EXPECT_EQ(lList.Nvidia_Devices_Count, 1);
}
