// The display list and the device registry of a real Windows system, here
// Wine's: the calls run, give their adapter, and every PCI address they
// give is one.
#include "platform/PciDeviceText.h"
#include "platform/PciDevices.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(DisplayDevicesWindowsTest, WinesAdapterIsListed) {
    const std::optional<std::vector<platform::TDisplayDevice>> devices = platform::displayDevices();
    ASSERT_TRUE(devices.has_value());
    ASSERT_FALSE(devices->empty());
    EXPECT_EQ(devices->front().DeviceString, "Wine Adapter");
    for (const platform::TDisplayDevice& d : *devices)
        EXPECT_LE(d.DeviceString.size(), 3u * 128) << d.DeviceString;
}

TEST(DisplayDevicesWindowsTest, RegistryDevicesAreDisplayClassWithValidAddresses) {
    static const std::regex kAddress("[0-9a-f]{4}:[0-9a-f]{2}:[0-1][0-9a-f]\\.[0-7]");
    for (const platform::TPciDevice& d : platform::displayPciDevices()) {
        EXPECT_EQ(d.Class >> 16, 0x03u) << d.InstanceId;
        EXPECT_TRUE(platform::parsePciHardwareId(d.HardwareId).has_value()) << d.HardwareId;
        EXPECT_TRUE(d.Address.empty() || std::regex_match(d.Address, kAddress)) << d.Address;
    }
    EXPECT_TRUE(platform::amdgpuIdsFile().empty());
    EXPECT_TRUE(platform::pciIdsFile().empty());
}

} // namespace
