// The placeholders of this build (the *_windows.cpp files that say so), in
// the owner's words.
#include "platform/Availability.h"

namespace platform {

std::vector<std::string> unavailableFacilities() {
    return {
        "Недоступно в этой системе: связь с WatchDog по USB (устройство не будет найдено).",
        "Недоступно в этой системе: пинг (проверка интернета не даёт ни сбоя, ни успеха).",
        "Недоступно в этой системе: список видеокарт (проверка GPU без карт).",
        "Недоступно в этой системе: ярлык автозагрузки (создайте ярлык вручную).",
        "Недоступно в этой системе: защита от второй копии программы.",
        "Недоступно в этой системе: защищённое хранение пароля сервиса статистики.",
    };
}

} // namespace platform
