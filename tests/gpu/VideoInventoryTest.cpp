// The adapter list of a Linux rig: the PCI bus emulated in sysfs, named from
// the tables installed on this machine.
#include "gpu/VideoInventory.h"
#include "gpu/EmulatedPci.h"

#include <gtest/gtest.h>
#include <map>

using testsupport::TEmulatedPciBus;
using testsupport::TEmulatedPciDevice;

namespace {

// A card in the slot of bus aBus, behind the root port that serves it.
TEmulatedPciDevice Card(int aBus, uint16_t aVendor, uint16_t aDevice, uint8_t aRevision,
                        const std::string& aDriver, uint16_t aSubVendor = 0,
                        uint16_t aSubDevice = 0) {
    char address[16], bridge[16];
    std::snprintf(address, sizeof address, "0000:%02x:00.0", aBus);
    std::snprintf(bridge, sizeof bridge, "0000:00:%02x.0", 0x10 + aBus);
    return {address,    aVendor,  aDevice, aRevision, aSubVendor,
            aSubDevice, 0x030000, aDriver, bridge};
}

struct TExpected {
    std::string Address;
    QString Product;
    QString DeviceName;
    QString ModelName;
    int ATIadlxxId;
};

void ExpectItems(const TVideoDevicesColl& aList, const std::vector<TExpected>& aExpected) {
    ASSERT_EQ(aList.Count(), int(aExpected.size()));
    for (std::size_t i = 0; i < aExpected.size(); ++i) {
        const TVideoDeviceItem& item = aList.Items[i];
        SCOPED_TRACE(aExpected[i].Address);
        EXPECT_EQ(item.PciAddress.toStdString(), aExpected[i].Address);
        EXPECT_EQ(item.Product, aExpected[i].Product);
        EXPECT_EQ(item.DeviceName, aExpected[i].DeviceName);
        EXPECT_EQ(item.ModelName, aExpected[i].ModelName);
        EXPECT_EQ(item.ATIadlxxId, aExpected[i].ATIadlxxId);
        EXPECT_TRUE(item.GPUIsUsing);
    }
}

class VideoInventoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedPciBus::PreloadActive()) << "run under umockdev-wrapper";
    }
    TEmulatedPciBus Bus;
};

TEST_F(VideoInventoryTest, MixedRigListsEachAmdAndNvidiaCardOnceInBusOrder) {
    const QString rx580 = "AMD Radeon RX 580 Series";
    // Added out of order: the list follows the bus, not the folder.
    Bus.AddDevice(Card(0x0c, 0x1002, 0x7fff, 0xc0, "amdgpu")); // in neither table
    Bus.AddDevice(Card(0x0b, 0x1a03, 0x2000, 0x41, "ast"));    // server management controller
    // A mining card without outputs is a 3D controller; the driver has no name for it.
    TEmulatedPciDevice p106 = Card(0x0a, 0x10de, 0x1c07, 0xa1, "nvidia");
    p106.Class = 0x030200;
    Bus.AddDevice(p106);
    Bus.AddDevice(Card(0x09, 0x10de, 0x1c03, 0xa1, "nvidia", 0x1462, 0x3283)); // GTX 1060 6GB
    Bus.AddDevice(Card(0x08, 0x1002, 0x687f, 0xc3, "amdgpu"));                 // Vega 56
    Bus.AddDevice(Card(0x07, 0x1002, 0x731f, 0xc1, "amdgpu"));                 // RX 5700 XT
    for (int bus = 1; bus <= 4; ++bus)
        Bus.AddDevice(Card(bus, 0x1002, 0x67df, 0xe7, "amdgpu", 0x1da2, 0xe366));
    Bus.AddDevice(Card(0x05, 0x1002, 0x67df, 0xc1, "amdgpu"));
    Bus.AddDevice(Card(0x06, 0x1002, 0x6fdf, 0xef, "amdgpu")); // RX 580 2048SP
    Bus.AddDevice({"0000:00:02.0", 0x8086, 0x3e92, 0x00, 0x1043, 0x8694, 0x030000, "i915", ""});
    // Not graphics: a network card.
    Bus.AddDevice({"0000:0d:00.0", 0x10ec, 0x8168, 0x15, 0, 0, 0x020000, "r8169", "0000:00:0d.0"});

    std::vector<std::string> asked;
    const TVideoDevicesColl list = EnumerateVideoDevices([&](const std::string& aPciBusId) {
        asked.push_back(aPciBusId);
        return aPciBusId == "0000:09:00.0" ? std::string("NVIDIA GeForce GTX 1060 6GB")
                                           : std::string();
    });

    const QString amd = cProductAMD, nv = cProductNVIDIA;
    ExpectItems(list, {
                          {"0000:01:00.0", amd, rx580, "rx-580", 0},
                          {"0000:02:00.0", amd, rx580, "rx-580", 1},
                          {"0000:03:00.0", amd, rx580, "rx-580", 2},
                          {"0000:04:00.0", amd, rx580, "rx-580", 3},
                          {"0000:05:00.0", amd, rx580, "rx-580", 4},
                          {"0000:06:00.0", amd, "AMD Radeon RX 580 2048SP", "rx-580 2048sp", 5},
                          {"0000:07:00.0", amd, "AMD Radeon RX 5700 XT", "rx-5700 xt", 6},
                          {"0000:08:00.0", amd, "AMD Radeon RX Vega", "rx-vega", 7},
                          // NVIDIA: the entry number among the display devices.
                          {"0000:09:00.0", nv, "NVIDIA GeForce GTX 1060 6GB", "GTX 1060 6GB", 9},
                          {"0000:0a:00.0", nv, "NVIDIA P106-100", "P106-100", 10},
                          {"0000:0c:00.0", amd, "AMD Radeon GPU 1002:7fff", "gpu 1002:7fff", 8},
                      });
    EXPECT_EQ(list.AMD_Devices_Count, 9);
    EXPECT_EQ(list.Nvidia_Devices_Count, 2);
    EXPECT_EQ(asked, (std::vector<std::string>{"0000:09:00.0", "0000:0a:00.0"}));
}

TEST_F(VideoInventoryTest, WithoutTheNvidiaDriverNamesComeFromThePciDatabase) {
    Bus.AddDevice(Card(0x01, 0x10de, 0x1c03, 0xa1, ""));
    Bus.AddDevice(Card(0x02, 0x10de, 0x2484, 0xa1, "nvidia"));
    const TVideoDevicesColl list = EnumerateVideoDevices(nullptr);
    const QString nv = cProductNVIDIA;
    ExpectItems(list, {{"0000:01:00.0", nv, "NVIDIA GeForce GTX 1060 6GB", "GTX 1060 6GB", 0},
                       {"0000:02:00.0", nv, "NVIDIA GeForce RTX 3070", "RTX 3070", 1}});
}

TEST_F(VideoInventoryTest, AmdCardsThatAmdgpuDoesNotRunAreListedButNotNumbered) {
    // An R9 290 left to the old radeon driver, and a card no driver took.
    Bus.AddDevice(Card(0x01, 0x1002, 0x67df, 0xe7, "amdgpu"));
    Bus.AddDevice(Card(0x02, 0x1002, 0x67b1, 0x00, "radeon"));
    Bus.AddDevice(Card(0x03, 0x1002, 0x67df, 0xe7, ""));
    Bus.AddDevice(Card(0x04, 0x1002, 0x731f, 0xc1, "amdgpu"));
    const TVideoDevicesColl list = EnumerateVideoDevices(nullptr);
    const QString amd = cProductAMD;
    ExpectItems(list, {{"0000:01:00.0", amd, "AMD Radeon RX 580 Series", "rx-580", 0},
                       {"0000:02:00.0", amd, "AMD Radeon R9 200 Series", "r9-200", -1},
                       {"0000:03:00.0", amd, "AMD Radeon RX 580 Series", "rx-580", -1},
                       {"0000:04:00.0", amd, "AMD Radeon RX 5700 XT", "rx-5700 xt", 1}});
    EXPECT_EQ(list.AMD_Devices_Count, 4);
}

TEST_F(VideoInventoryTest, ARigWithoutAmdOrNvidiaCardsGivesAnEmptyList) {
    Bus.AddDevice({"0000:00:02.0", 0x8086, 0x3e92, 0x00, 0, 0, 0x030000, "i915", ""});
    const TVideoDevicesColl list = EnumerateVideoDevices(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.AMD_Devices_Count + list.Nvidia_Devices_Count, 0);
}

TEST(VideoInventoryNamesTest, MissingTablesStillNameEveryCard) {
    std::vector<platform::TPciDevice> devices(2);
    devices[0] = {"0000:01:00.0", 0x1002, 0x67df, 0xe7, 0, 0, 0x030000, "amdgpu"};
    devices[1] = {"0000:02:00.0", 0x10de, 0x1c03, 0xa1, 0, 0, 0x030200, "nvidia"};
    const TVideoDevicesColl list = VideoDevicesFromPci(devices, TAdapterNameSources{});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items[0].DeviceName, "AMD Radeon GPU 1002:67df");
    EXPECT_EQ(list.Items[1].DeviceName, "NVIDIA GPU 10de:1c03");
}

// The graphics of an APU is left out like Intel's; a card the owner
// excluded is kept aside, named from the tables alone and counted nowhere,
// while the AMD telemetry's numbering still counts both.
TEST(VideoInventoryNamesTest, ApuGraphicsAndExcludedCardsAreNotWatched) {
    std::vector<platform::TPciDevice> devices(5);
    devices[0] = {"0000:01:00.0", 0x1002, 0x67df, 0xe7, 0, 0, 0x030000, "amdgpu"};
    devices[1] = {"0000:02:00.0", 0x10de, 0x1c03, 0xa1, 0, 0, 0x030000, "nvidia"};
    devices[2] = {"0000:03:00.0", 0x1002, 0x67df, 0xe7, 0, 0, 0x030000, "amdgpu"};
    devices[3] = {"0000:04:00.0", 0x1002, 0x67df, 0xe7, 0, 0, 0x030000, "amdgpu"};
    devices[4] = {"0000:0b:00.0", 0x1002, 0x15d8, 0xc1, 0, 0, 0x030000, "amdgpu", true};
    TAdapterNameSources names;
    std::vector<std::string> asked;
    names.NvidiaName = [&](const std::string& aPciBusId) {
        asked.push_back(aPciBusId);
        return std::string("NVIDIA GeForce GTX 1060 6GB");
    };
    const TVideoDevicesColl list =
        VideoDevicesFromPci(devices, names, ParseGpuExclude("0000:02:00.0,03:00.0"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items[0].PciAddress, "0000:01:00.0");
    EXPECT_EQ(list.Items[1].PciAddress, "0000:04:00.0");
    EXPECT_EQ(list.Items[1].ATIadlxxId, 2);
    EXPECT_EQ(list.AMD_Devices_Count, 2);
    EXPECT_EQ(list.Nvidia_Devices_Count, 0);
    ASSERT_EQ(list.ExcludedItems.size(), 2u);
    EXPECT_EQ(list.ExcludedItems[0].PciAddress, "0000:02:00.0");
    EXPECT_EQ(list.ExcludedItems[0].DeviceName, "NVIDIA GPU 10de:1c03");
    EXPECT_TRUE(list.ExcludedItems[1].Excluded);
    EXPECT_TRUE(asked.empty()); // an excluded card's driver is never asked
}

TEST(VideoInventoryNamesTest, TheExcludeListTakesTheAddressesAnOwnerWrites) {
    const TGpuExcludeList lList =
        ParseGpuExclude(" 0000:0C:00.0, 0d:00.0;0000:0e:00.0  0f:0.1,, gpu3, 0000:10:20.0, 1:2");
    EXPECT_EQ(lList.Addresses,
              (std::set<QString>{"0000:0c:00.0", "0000:0d:00.0", "0000:0e:00.0", "0000:0f:00.1"}));
    EXPECT_EQ(lList.Invalid, QStringList({"gpu3", "0000:10:20.0", "1:2"}));
    EXPECT_EQ(lList.InvalidText(), "«gpu3», «0000:10:20.0», «1:2»");
    // A file anyone can edit: the message stays one short line.
    const TGpuExcludeList lJunk = ParseGpuExclude(QString(100, 'x') + QString(",y").repeated(5000));
    EXPECT_EQ(lJunk.InvalidText(), "«" + QString(40, 'x') + "…», «y», «y» и ещё 4998");
    EXPECT_TRUE(lList.Contains("0000:0c:00.0"));
    EXPECT_FALSE(lList.Contains("0000:0c:00.1"));
    EXPECT_TRUE(ParseGpuExclude("").Addresses.empty());
}

} // namespace
