// Placeholder: the display adapters of Windows (EnumDisplayDevices and the
// device registry) are not read yet, so the adapter list stays empty and the
// GPU watch has no card to judge.
#include "platform/PciDevices.h"

namespace platform {

std::vector<TPciDevice> displayPciDevices() {
    return {};
}

std::string amdgpuIdsFile() {
    return {};
}

std::string pciIdsFile() {
    return {};
}

} // namespace platform
