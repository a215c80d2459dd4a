// The placeholders of this build (the *_windows.cpp files that say so), in
// the owner's words.
#include "platform/Availability.h"

namespace platform {

std::vector<TMissingFacility> missingFacilities() {
    const char* const lPrefix = "Недоступно в этой системе: ";
    return {
        {TFacility::WatchdogUsb,
         lPrefix + std::string("связь с WatchDog по USB (устройство не будет найдено).")},
        {TFacility::Ping,
         lPrefix + std::string("пинг (проверка интернета не даёт ни сбоя, ни успеха).")},
        {TFacility::StartupShortcut,
         lPrefix + std::string("ярлык автозагрузки (создайте ярлык вручную).")},
        {TFacility::SingleCopy, lPrefix + std::string("защита от второй копии программы.")},
    };
}

} // namespace platform
