#include "desktop/StatusNotifierTray.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

bool TrayIconUsesStatusNotifier() {
    // Where a host is registered, the toolkit serves each icon from a session
    // bus connection of its own, named after the process and the icon's
    // number, with the item at this path; otherwise it looks for an XEmbed
    // tray. The program's one icon is among the first the toolkit numbers.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    const QString name =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid());
    for (int n = 1; n <= 16; ++n) {
        const QDBusConnection bus(name.arg(n));
        if (bus.isConnected() && bus.objectRegisteredAt(QStringLiteral("/StatusNotifierItem")))
            return true;
    }
    return false;
}

TTrayProtocol TrayIconProtocol() {
    return TrayIconUsesStatusNotifier() ? TTrayProtocol::StatusNotifier : TTrayProtocol::XEmbed;
}
