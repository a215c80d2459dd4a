#pragma once
// The notification-area icon with its popup menu. The icon carries the
// window caption as its tip; a right press opens the menu at the cursor and a
// click asks the window to toggle: a double click in Windows' notification
// area and on an XEmbed tray, a single click (activation) on a
// StatusNotifierItem host, which knows no double click.
#include "desktop/StatusNotifierTray.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QAction;
class QMenu;
class QWidget;

// The program's own icon (window, tray, start-up entry).
QIcon ProgramIcon();

// What a mouse action on the icon asks for.
enum class TTrayIconAction { None, PopupMenu, ToggleWindow };
TTrayIconAction TrayIconActionFor(QSystemTrayIcon::ActivationReason aReason,
                                  TTrayProtocol aProtocol);

// One gesture toggles the window once: a toggle that follows the last one
// within the double-click interval is the same gesture (a double click that
// a StatusNotifierItem host passes on as two activations, or an XEmbed
// double click's own click) and is dropped.
class TTrayToggleFilter {
  public:
    // `aNowMs` on any clock that the caller keeps using.
    bool Accept(qint64 aNowMs, int aDoubleClickMs);

  private:
    bool FAny = false;
    qint64 FLastMs = 0;
};

class TTrayIcon final : public QObject {
    Q_OBJECT
  public:
    // Builds the menu; the icon is not shown until Add.
    explicit TTrayIcon(QWidget* aWindow);
    ~TTrayIcon() override;

    // The menu and its items: "Развернуть", "Свернуть", "Выход".
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* ray1 = nullptr;
    QAction* N2 = nullptr;

    // Shows the icon with the tip; the menu is attached so that the desktop's
    // own tray host can show it too.
    void Add(const QIcon& aIcon, const QString& aTip);
    // Takes the icon away; harmless when it is not there.
    void Remove();
    bool IsPresent() const { return FPresent; }
    // The toolkit's icon, for tests that play the desktop's part.
    QSystemTrayIcon* Icon() const { return FIcon; }

    // Shows the menu at the cursor unless it is already open.
    void PopupAtCursor();

    // The protocol of the tray host the icon is shown through; empty: the
    // toolkit's choice, asked of the platform.
    std::function<TTrayProtocol()> Protocol;
    // The time for telling one gesture from the next, in milliseconds.
    std::function<qint64()> NowMs;

  signals:
    void ToggleRequested();

  private:
    void HandleIconMessage(QSystemTrayIcon::ActivationReason aReason);

    QSystemTrayIcon* FIcon = nullptr;
    bool FPresent = false;
    TTrayToggleFilter FToggleFilter;
};
