#include "platform/Availability.h"

namespace platform {

std::vector<TMissingFacility> missingFacilities() {
    return {};
}

} // namespace platform
