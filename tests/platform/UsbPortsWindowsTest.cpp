// The watchdog's name for the claim on Windows, from libusb-win32's bus and
// device names: the same device the same name, nothing a kernel object or
// file name would split on, and bounded whatever the library gives.
#include "platform/UsbPorts.h"

#include <gtest/gtest.h>

namespace {

struct TPortCase {
    const char* BusDir;
    const char* DeviceFile;
    const char* Port;
};

TEST(UsbPortsWindowsTest, NamesAreMadeOfTheLibrarysNamesWithNoSeparatorsLeft) {
    const TPortCase cases[] = {
        {"bus-0", "\\\\.\\libusb0-0001--0x16c0-0x03e8", "bus-0-libusb0-0001--0x16c0-0x03e8"},
        {"bus-0", "//./libusb0-0002--0x16c0-0x03e8", "bus-0-libusb0-0002--0x16c0-0x03e8"},
        {"bus 1", "a\\b/c:d*e?\"f", "bus_1-a_b_c_d_e__f"},
        {"", "", "_-_"},
        {"bus-0", "Korda\xd0\x96", "bus-0-Korda__"},
    };
    for (const TPortCase& c : cases)
        EXPECT_EQ(platform::usbPortPath(c.BusDir, c.DeviceFile), c.Port) << c.DeviceFile;
}

TEST(UsbPortsWindowsTest, LongNamesAreCutYetStayApart) {
    const std::string lA(511, 'a');
    const std::string lB = lA.substr(0, 510) + "b";
    const std::string lPortA = platform::usbPortPath("bus-0", lA);
    const std::string lPortB = platform::usbPortPath("bus-0", lB);
    EXPECT_LE(lPortA.size(), 6u + 64u);
    EXPECT_NE(lPortA, lPortB);
    EXPECT_EQ(lPortA, platform::usbPortPath("bus-0", lA));
    EXPECT_LE(platform::usbPortPath(std::string(512, 'x'), lA).size(), 64u + 1u + 64u);
}

} // namespace
