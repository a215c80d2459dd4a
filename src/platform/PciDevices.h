#pragma once
// The PCI devices of the machine and the tables that name graphics cards.
#include <optional>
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
    // Windows' names of the device: its instance id
    // ("PCI\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1\4&2F9E7B1&0&0008") and its
    // most specific hardware id (the instance id's first part). Empty on Linux.
    std::string InstanceId = {};
    std::string HardwareId = {};
};

// One entry of the system's display-device list (EnumDisplayDevices): one
// per display output of an adapter, in the system's order.
struct TDisplayDevice {
    std::string DeviceString; // the adapter's description
    // The adapter's device as Windows names it: a hardware id, or the path
    // of its device interface, which carries the instance id.
    std::string DeviceId;
};

// The display-device list; nullopt where the system has none and adapters
// are listed from the PCI bus instead.
std::optional<std::vector<TDisplayDevice>> displayDevices();

// Display-class devices (base class 0x03) in PCI bus order; empty when the
// bus cannot be read.
std::vector<TPciDevice> displayPciDevices();

// The installed table of AMD marketing names (device id, revision, name);
// empty when none is installed.
std::string amdgpuIdsFile();

// The installed PCI id database; empty when none is installed.
std::string pciIdsFile();

} // namespace platform
