/*
 * Writes PCI devices into a umockdev testbed and then sets their links by hand. AddDevice resolves
 * the parent first: BridgePath finds or makes the root port, and DevicePath turns the struct into
 * sysfs attributes and uevent properties for umockdev. The path that comes back starts with /sys;
 * UseBusSubsystem and BindDriver put FRoot in front of it to reach the real folder, so they run
 * only once the device exists. The links are relative and so resolve alike under /sys and under
 * FRoot. A failure surfaces as an exception.
 */
#include "gpu/EmulatedPci.h"

// Before any Qt header: glib names a member "signals", which Qt defines away.
#include <umockdev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// aDigits is a minimum width: 0x2 with 4 digits gives "0002", while a larger value is printed in
// full. A 32-bit value needs at most 8 digits, so the widths used here fit the buffer.
std::string Hex(unsigned aValue, int aDigits, bool aUpper = false) {
    char text[16];
    std::snprintf(text, sizeof text, aUpper ? "%0*X" : "%0*x", aDigits, aValue);
    return text;
}

// "../" once for each folder between the device and /sys.
std::string DotDots(const std::string& aSysPath) {
    std::string dots;
    const std::string below = aSysPath.substr(std::strlen("/sys/"));
    // The slash added at the end counts the device's own folder, as the links lie inside it.
    // "/sys/devices/pci0000:00/0000:01:00.0" gives "../../../".
    for (char c : below + "/")
        if (c == '/')
            dots += "../";
    return dots;
}

// Only the domain is taken from the address: "0000:01:00.0" gives "pci0000:00", as every root bus
// here is bus 00.
std::string RootBus(const std::string& aAddress) {
    return "pci" + aAddress.substr(0, aAddress.find(':')) + ":00";
}

// A root port as the chipset or CPU offers it for a slot.
TEmulatedPciDevice RootPort(const std::string& aAddress) {
    TEmulatedPciDevice port;
    port.Address = aAddress;
    port.Vendor = 0x1022;
    port.Device = 0x1453;
    port.Class = 0x060400;
    port.Driver = "pcieport";
    return port;
}

} // namespace

// The flag is set after the delegated constructor has run, so a testbed passed in from outside
// keeps false and is left to its owner.
TEmulatedPciBus::TEmulatedPciBus() : TEmulatedPciBus(umockdev_testbed_new()) {
    FOwnsTestbed = true;
}

TEmulatedPciBus::TEmulatedPciBus(UMockdevTestbed* aTestbed) : FTestbed(aTestbed) {
    // The call hands over an allocated string, hence the copy into FRoot and the g_free.
    gchar* root = umockdev_testbed_get_root_dir(FTestbed);
    FRoot = root;
    g_free(root);
}

TEmulatedPciBus::~TEmulatedPciBus() {
    if (FOwnsTestbed)
        g_object_unref(FTestbed); // removes the whole testbed folder
}

bool TEmulatedPciBus::PreloadActive() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

std::string TEmulatedPciBus::AddDevice(const TEmulatedPciDevice& aDevice) {
    const std::string parent = aDevice.Bridge.empty() ? std::string() : BridgePath(aDevice.Bridge);
    return DevicePath(parent, aDevice);
}

std::string TEmulatedPciBus::BridgePath(const std::string& aBridge) {
    const std::string path = "/sys/devices/" + RootBus(aBridge) + "/" + aBridge;
    // Devices behind the same port share one folder, so a port already in the testbed is reused
    // whatever its ids are. The check goes through FRoot and looks at the testbed's real folder.
    if (fs::exists(FRoot + path + "/uevent"))
        return path;
    return DevicePath(std::string(), RootPort(aBridge));
}

std::string TEmulatedPciBus::DevicePath(const std::string& aParent,
                                        const TEmulatedPciDevice& aDevice) {
    const std::string cls = Hex(aDevice.Class, 6);
    // Names and values alternate, the form umockdev takes. The values end in a newline, as a read
    // of the kernel's files does.
    const std::vector<std::string> attributes = {
        "class",
        "0x" + cls + "\n",
        "vendor",
        "0x" + Hex(aDevice.Vendor, 4) + "\n",
        "device",
        "0x" + Hex(aDevice.Device, 4) + "\n",
        "revision",
        "0x" + Hex(aDevice.Revision, 2) + "\n",
        "subsystem_vendor",
        "0x" + Hex(aDevice.SubsystemVendor, 4) + "\n",
        "subsystem_device",
        "0x" + Hex(aDevice.SubsystemDevice, 4) + "\n",
    };
    std::vector<std::string> properties;
    if (!aDevice.Driver.empty())
        properties = {"DRIVER", aDevice.Driver};
    const std::string subsys =
        Hex(aDevice.SubsystemVendor, 4, true) + ":" + Hex(aDevice.SubsystemDevice, 4, true);
    // Ids are upper case and padded to four digits, but PCI_CLASS has no leading zero: 0x030000
    // gives "30000". MODALIAS splits the padded class into three pairs, here "bc03sc00i00".
    const std::vector<std::string> more = {
        "PCI_CLASS",
        Hex(aDevice.Class, 1, true),
        "PCI_ID",
        Hex(aDevice.Vendor, 4, true) + ":" + Hex(aDevice.Device, 4, true),
        "PCI_SUBSYS_ID",
        subsys,
        "PCI_SLOT_NAME",
        aDevice.Address,
        "MODALIAS",
        "pci:v0000" + Hex(aDevice.Vendor, 4, true) + "d0000" + Hex(aDevice.Device, 4, true) +
            "sv0000" + Hex(aDevice.SubsystemVendor, 4, true) + "sd0000" +
            Hex(aDevice.SubsystemDevice, 4, true) + "bc" + cls.substr(0, 2) + "sc" +
            cls.substr(2, 2) + "i" + cls.substr(4, 2)};
    properties.insert(properties.end(), more.begin(), more.end());

    // These hold bare pointers into the strings above. Both string vectors must be complete by now
    // and stay unchanged until the call returns, since growing one could move its strings. A null
    // ends each list.
    std::vector<gchar*> attrs, props;
    for (const std::string& a : attributes)
        attrs.push_back(const_cast<gchar*>(a.c_str()));
    attrs.push_back(nullptr);
    for (const std::string& p : properties)
        props.push_back(const_cast<gchar*>(p.c_str()));
    props.push_back(nullptr);

    // Without a parent the name carries the root bus folder.
    const std::string name =
        aParent.empty() ? RootBus(aDevice.Address) + "/" + aDevice.Address : aDevice.Address;
    gchar* created = umockdev_testbed_add_devicev(FTestbed, "pci", name.c_str(),
                                                  aParent.empty() ? nullptr : aParent.c_str(),
                                                  attrs.data(), props.data());
    if (!created)
        throw std::runtime_error("cannot emulate PCI device " + aDevice.Address);
    const std::string path = created;
    g_free(created);
    UseBusSubsystem(path);
    BindDriver(path, aDevice);
    return path;
}

void TEmulatedPciBus::UseBusSubsystem(const std::string& aSysPath) {
    // The kernel links a PCI device to its bus, not to a class.
    const fs::path link = FRoot + aSysPath + "/subsystem";
    // The link umockdev made has to go first, as create_symlink fails on an existing name.
    fs::remove(link);
    fs::create_symlink(DotDots(aSysPath) + "bus/pci", link);
}

void TEmulatedPciBus::BindDriver(const std::string& aSysPath, const TEmulatedPciDevice& aDevice) {
    if (aDevice.Driver.empty())
        return;
    const std::string driverDir = "/sys/bus/pci/drivers/" + aDevice.Driver;
    fs::create_directories(FRoot + driverDir);
    // Device to driver, for example "../../../bus/pci/drivers/amdgpu".
    fs::create_symlink(DotDots(aSysPath) + driverDir.substr(std::strlen("/sys/")),
                       FRoot + aSysPath + "/driver");
    // Driver to device. The driver's folder is four levels below /sys, so this one starts with
    // "../../../../devices/". Several devices can share the folder, each under its own address.
    fs::create_symlink(DotDots(driverDir) + aSysPath.substr(std::strlen("/sys/")),
                       FRoot + driverDir + "/" + aDevice.Address);
}

} // namespace testsupport
