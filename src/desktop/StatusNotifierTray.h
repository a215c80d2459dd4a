#pragma once
// The desktop's notification area, as far as the toolkit does not say.

// How the desktop's tray host talks to the icon.
enum class TTrayProtocol {
    XEmbed,         // an X11 tray: a click, then a double click
    StatusNotifier, // a StatusNotifierItem host: one activation, no double click
    WindowsShell,   // Windows' notification area: a click, then a double click
};

// True when the tray icon is served to a StatusNotifierItem host (KDE, GNOME
// with app indicators, newer XFCE and LXQt panels) rather than embedded in
// an XEmbed tray. Ask once the icon is shown.
bool TrayIconUsesStatusNotifier();

// The protocol of the tray host the icon is shown through.
TTrayProtocol TrayIconProtocol();
