#include "desktop/StatusNotifierTray.h"

// The Windows notification area has no StatusNotifierItem hosts.
bool TrayIconUsesStatusNotifier() {
    return false;
}

TTrayProtocol TrayIconProtocol() {
    return TTrayProtocol::WindowsShell;
}
