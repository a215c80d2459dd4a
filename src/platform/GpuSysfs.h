#pragma once
// The amdgpu kernel driver's sensor files (Linux sysfs).
#include <string>
#include <vector>

namespace platform {

struct TAmdgpuCardFiles {
    std::string PciAddress; // "0000:03:00.0", as sysfs writes it
    std::string DeviceDir;  // "/sys/class/drm/card1/device": gpu_busy_percent, pp_dpm_*
    std::string HwmonDir;   // DeviceDir + "/hwmon/hwmonN"; empty when the card has none
};

// The cards the amdgpu driver runs, in PCI bus order (domain, bus, device,
// function); empty where there is no such driver or no sysfs.
std::vector<TAmdgpuCardFiles> amdgpuCards();

// The whole of a small sensor file; false when it is missing or unreadable.
bool readSysfsFile(const std::string& aPath, std::string& aText);

bool sysfsFileExists(const std::string& aPath);

} // namespace platform
