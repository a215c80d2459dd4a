#include "platform/PciDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace platform {
namespace {

const std::string kPciDevicesDir = "/sys/bus/pci/devices";

// A sysfs attribute such as "0x67df\n"; false when missing or not a number.
bool ReadHex(const std::string& aPath, unsigned& aValue) {
    std::ifstream in(aPath);
    std::string text;
    if (!std::getline(in, text))
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str())
        return false;
    aValue = static_cast<unsigned>(value);
    return true;
}

std::string LinkBaseName(const std::string& aPath) {
    char target[4096];
    const ssize_t length = readlink(aPath.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return std::string();
    const std::string text(target, std::size_t(length));
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Domain, bus, device and function as numbers: the bus order. Names that do
// not parse sort after all others, by their text.
std::tuple<bool, unsigned, unsigned, unsigned, unsigned, std::string>
BusOrder(const std::string& aAddress) {
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    const bool parsed =
        std::sscanf(aAddress.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &function) == 4;
    return {!parsed, domain, bus, slot, function, aAddress};
}

// amdgpu hides hwmon's in1 (the northbridge voltage, "vddnb") on every
// discrete card ("only APUs have vddnb", on the kernels rigs run, 5.10 to
// 6.x). An APU without power management shows no hwmon and goes unnoticed:
// GPUExclude is the sure way then.
bool HasApuVoltage(const std::string& aHwmonParent) {
    DIR* dir = opendir(aHwmonParent.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "hwmon", 5) != 0)
            continue;
        const std::string hwmon = aHwmonParent + "/" + entry->d_name + "/";
        struct stat st {};
        if (stat((hwmon + "in1_input").c_str(), &st) == 0 ||
            stat((hwmon + "in1_label").c_str(), &st) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool ReadDevice(const std::string& aAddress, TPciDevice& aDevice) {
    const std::string dir = kPciDevicesDir + "/" + aAddress + "/";
    aDevice.Address = aAddress;
    if (!ReadHex(dir + "class", aDevice.Class) || !ReadHex(dir + "vendor", aDevice.Vendor) ||
        !ReadHex(dir + "device", aDevice.Device))
        return false;
    // Older kernels and some virtual buses lack these; they only refine the name.
    ReadHex(dir + "revision", aDevice.Revision);
    ReadHex(dir + "subsystem_vendor", aDevice.SubsystemVendor);
    ReadHex(dir + "subsystem_device", aDevice.SubsystemDevice);
    aDevice.Driver = LinkBaseName(dir + "driver");
    aDevice.Apu = aDevice.Driver == "amdgpu" && HasApuVoltage(dir + "hwmon");
    return true;
}

std::string FirstExisting(std::initializer_list<const char*> aPaths) {
    for (const char* path : aPaths) {
        struct stat st {};
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return std::string();
}

} // namespace

std::vector<TPciDevice> displayPciDevices() {
    std::vector<TPciDevice> devices;
    DIR* dir = opendir(kPciDevicesDir.c_str());
    if (!dir)
        return devices;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        TPciDevice device;
        if (ReadDevice(entry->d_name, device) && (device.Class >> 16) == 0x03)
            devices.push_back(std::move(device));
    }
    closedir(dir);
    std::sort(devices.begin(), devices.end(), [](const TPciDevice& a, const TPciDevice& b) {
        return BusOrder(a.Address) < BusOrder(b.Address);
    });
    return devices;
}

std::string amdgpuIdsFile() {
    return FirstExisting({"/usr/share/libdrm/amdgpu.ids"});
}

std::string pciIdsFile() {
    return FirstExisting({"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
}

} // namespace platform

namespace platform {

// Linux lists its adapters from the PCI bus.
std::optional<std::vector<TDisplayDevice>> displayDevices() {
    return std::nullopt;
}

} // namespace platform
