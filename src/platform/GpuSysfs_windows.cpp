// Windows has no amdgpu driver files: its AMD cards are read through ADL.
#include "platform/GpuSysfs.h"

namespace platform {

std::vector<TAmdgpuCardFiles> amdgpuCards() {
    return {};
}

bool readSysfsFile(const std::string&, std::string&) {
    return false;
}

bool sysfsFileExists(const std::string&) {
    return false;
}

} // namespace platform
