// What this build cannot do, in the owner's words: a facility added to the
// program before its Windows side is written is named here.
#include "platform/Availability.h"

namespace platform {

std::vector<TMissingFacility> missingFacilities() {
    return {};
}

} // namespace platform
