#include "platform/Availability.h"

namespace platform {

std::vector<std::string> unavailableFacilities() {
    return {};
}

} // namespace platform
