#pragma once
// The texts by which Windows names a PCI device: its hardware id, the bus
// driver's location text and a device interface path. Plain text rules,
// the same on every system, so that they are tested everywhere.
#include <optional>
#include <string>

namespace platform {

struct TPciHardwareId {
    unsigned Vendor = 0;
    unsigned Device = 0;
    unsigned SubsystemVendor = 0; // 0 when the id has no SUBSYS part
    unsigned SubsystemDevice = 0;
    unsigned Revision = 0; // 0 when the id has no REV part
};

// "PCI\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1" in any case; SUBSYS holds
// the subsystem's device, then its vendor. nullopt for anything else.
std::optional<TPciHardwareId> parsePciHardwareId(const std::string& aText);

// "0000:01:00.0"; empty when a part is out of the bus's range.
std::string pciAddress(unsigned aBus, unsigned aDevice, unsigned aFunction);

// The address in the PCI bus driver's location text: "PCI bus 1, device 0,
// function 0", as translated ("Шина PCI 1, устройство 0, функция 0"), in a
// slot's text ("PCI Slot 3 (PCI bus 1, device 0, function 0)") or in the
// unexpanded form ("@System32\drivers\pci.sys,#65536;PCI bus %1, device %2,
// function %3;(1,0,0)"). Empty when the text names no PCI address.
std::string pciAddressFromLocation(const std::string& aText);

// The device instance id in a device interface path:
// "\\?\PCI#VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1#4&2f9e7b1&0&0008#{...}"
// gives "PCI\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1\4&2F9E7B1&0&0008".
// Empty for anything else, a bare hardware id included.
std::string instanceIdFromInterfacePath(const std::string& aText);

// Device ids compare without regard to case.
bool sameDeviceId(const std::string& a, const std::string& b);

} // namespace platform
