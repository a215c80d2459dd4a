// The placeholders of this build (the *_windows.cpp files that say so), in
// the owner's words.
#include "platform/Availability.h"

namespace platform {

std::vector<TMissingFacility> missingFacilities() {
    const char* const lPrefix = "Недоступно в этой системе: ";
    return {
        {TFacility::VideoAdapters,
         lPrefix + std::string("список видеокарт (проверка GPU без карт).")},
    };
}

} // namespace platform
