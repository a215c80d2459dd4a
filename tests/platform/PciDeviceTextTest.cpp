// Windows' texts of a PCI device, as the device registry and the display
// list give them on real systems, translated ones included.
#include "platform/PciDeviceText.h"

#include <gtest/gtest.h>

namespace {

TEST(PciDeviceTextTest, HardwareIds) {
    const struct {
        const char* Text;
        bool Valid;
        unsigned Vendor = 0, Device = 0, SubsystemVendor = 0, SubsystemDevice = 0, Revision = 0;
    } kCases[] = {
        {"PCI\\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1", true, 0x10de, 0x1b81, 0x3842, 0x6173,
         0xa1},
        {"pci\\ven_1002&dev_67df&subsys_e3871da2&rev_e7", true, 0x1002, 0x67df, 0x1da2, 0xe387,
         0xe7},
        // The less specific ids of the same list.
        {"PCI\\VEN_10DE&DEV_1B81&SUBSYS_61733842", true, 0x10de, 0x1b81, 0x3842, 0x6173, 0},
        {"PCI\\VEN_10DE&DEV_1B81&CC_030000", true, 0x10de, 0x1b81, 0, 0, 0},
        // An instance id: its instance part is no concern of the hardware id.
        {"PCI\\VEN_10DE&DEV_1C03&SUBSYS_85AE1043&REV_A1\\4&2F9E7B1&0&0008", true, 0x10de, 0x1c03,
         0x1043, 0x85ae, 0xa1},
        {"PCI\\VEN_10DE", false},
        {"PCI\\DEV_1B81&VEN_10DE", true, 0x10de, 0x1b81, 0, 0, 0},
        {"PCI\\VEN_10DEX&DEV_1B81", false},
        {"PCI\\VEN_10DG&DEV_1B81", false},
        {"PCI\\VEN_10DE&DEV_1B81&SUBSYS_6173", false},
        {"PCI\\VEN_10DE&&DEV_1B81", false},
        {"ROOT\\BasicDisplay", false},
        {"USB\\VID_16C0&PID_03E8", false},
        {"", false},
    };
    for (const auto& c : kCases) {
        const std::optional<platform::TPciHardwareId> id = platform::parsePciHardwareId(c.Text);
        ASSERT_EQ(id.has_value(), c.Valid) << c.Text;
        if (!id)
            continue;
        EXPECT_EQ(id->Vendor, c.Vendor) << c.Text;
        EXPECT_EQ(id->Device, c.Device) << c.Text;
        EXPECT_EQ(id->SubsystemVendor, c.SubsystemVendor) << c.Text;
        EXPECT_EQ(id->SubsystemDevice, c.SubsystemDevice) << c.Text;
        EXPECT_EQ(id->Revision, c.Revision) << c.Text;
    }
}

TEST(PciDeviceTextTest, LocationTexts) {
    const struct {
        const char* Text;
        const char* Address;
    } kCases[] = {
        {"PCI bus 1, device 0, function 0", "0000:01:00.0"},
        {"PCI bus 12, device 31, function 7", "0000:0c:1f.7"},
        {"PCI Slot 3 (PCI bus 1, device 0, function 0)", "0000:01:00.0"},
        {"Шина PCI 5, устройство 0, функция 1", "0000:05:00.1"},
        {"PCI-Steckplatz 2 (PCI-Bus 3, Gerät 0, Funktion 0)", "0000:03:00.0"},
        {"@System32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(4,0,0)",
         "0000:04:00.0"},
        {"PCI bus 256, device 0, function 0", ""},
        {"PCI bus 1, device 32, function 0", ""},
        {"PCI bus 1, device 0, function 8", ""},
        {"PCI bus 99999999999, device 0, function 0", ""},
        {"PCI bus 1, device 0", ""},
        {"Internal High Definition Audio Bus", ""},
        {"on Intel(R) 300 Series Chipset 1 2 3", ""},
        {"", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(platform::pciAddressFromLocation(c.Text), c.Address) << c.Text;
    // Bound: a text far longer than any location is read no further.
    EXPECT_EQ(platform::pciAddressFromLocation(std::string(5000, 'x') + "PCI bus 1, device 0, "
                                                                        "function 0"),
              "");
}

TEST(PciDeviceTextTest, InterfacePathsNameTheInstance) {
    const struct {
        const char* Path;
        const char* Instance;
    } kCases[] = {
        {"\\\\?\\PCI#VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1#4&2f9e7b1&0&0008#"
         "{1ca05180-a699-450a-9a0c-de4fbe3ddd89}",
         "PCI\\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1\\4&2F9E7B1&0&0008"},
        {"\\\\?\\pci#ven_1002&dev_67df&subsys_e3871da2&rev_e7#6&1b2c3d4&0&00e0#"
         "{5b45201d-f2f2-4f3b-85bb-30ff1f953599}",
         "PCI\\VEN_1002&DEV_67DF&SUBSYS_E3871DA2&REV_E7\\6&1B2C3D4&0&00E0"},
        // The plain DeviceID is a hardware id: no instance in it.
        {"PCI\\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1", ""},
        {"\\\\?\\PCI#VEN_10DE&DEV_1B81#{1ca05180-a699-450a-9a0c-de4fbe3ddd89}", ""},
        {"\\\\?\\PCI#VEN_10DE&DEV_1B81#4&2f9e7b1&0&0008", ""},
        {"\\\\?\\PCI##4&2f9e7b1&0&0008#{1ca05180-a699-450a-9a0c-de4fbe3ddd89}", ""},
        {"\\\\?\\PCI#VEN_10DE\\x#4&2f9e7b1#{1ca05180-a699-450a-9a0c-de4fbe3ddd89}", ""},
        {"", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(platform::instanceIdFromInterfacePath(c.Path), c.Instance) << c.Path;
    EXPECT_TRUE(platform::sameDeviceId("PCI\\VEN_10DE&DEV_1B81", "pci\\ven_10de&dev_1b81"));
    EXPECT_FALSE(platform::sameDeviceId("PCI\\VEN_10DE&DEV_1B81", "PCI\\VEN_10DE&DEV_1B82"));
}

} // namespace
