// The notification area of Windows is the toolkit's own: no protocol to tell.
#include "platform/Tray.h"

namespace platform {

bool trayIconUsesStatusNotifier() {
    return false;
}

} // namespace platform
