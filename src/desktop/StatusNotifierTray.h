#pragma once
// The desktop's notification area, as far as the toolkit does not say.

// True when the tray icon is served to a StatusNotifierItem host (KDE, GNOME
// with app indicators, newer XFCE and LXQt panels) rather than embedded in
// an XEmbed tray. Ask once the icon is shown.
bool TrayIconUsesStatusNotifier();
