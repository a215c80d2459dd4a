#pragma once
// The PCI devices of the machine and the tables that name graphics cards.
#include <string>
#include <vector>

namespace platform {

struct TPciDevice {
    std::string Address; // "0000:01:00.0"
    unsigned Vendor = 0;
    unsigned Device = 0;
    unsigned Revision = 0;
    unsigned SubsystemVendor = 0;
    unsigned SubsystemDevice = 0;
    unsigned Class = 0; // 24 bits: base class, subclass, programming interface
    // The kernel driver bound to the device ("amdgpu"); empty when none.
    std::string Driver;
    // The amdgpu driver says the device is the graphics of an APU (on-board
    // graphics sharing the processor's memory): its hwmon shows the
    // northbridge voltage (in1, "vddnb"), which the driver shows on APUs
    // only. False where it says nothing either way.
    bool Apu = false;
};

// Display-class devices (base class 0x03) in PCI bus order; empty when the
// bus cannot be read.
std::vector<TPciDevice> displayPciDevices();

// The installed table of AMD marketing names (device id, revision, name);
// empty when none is installed.
std::string amdgpuIdsFile();

// The installed PCI id database; empty when none is installed.
std::string pciIdsFile();

} // namespace platform
