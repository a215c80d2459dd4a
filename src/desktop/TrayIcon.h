#pragma once
// The notification-area icon with its popup menu. The icon carries the
// window caption as its tip; a right press opens the menu at the cursor and a
// double click asks the window to toggle.
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

// The program's own icon (window, tray, start-up entry).
QIcon ProgramIcon();

// What a mouse action on the icon asks for.
enum class TTrayIconAction { None, PopupMenu, ToggleWindow };
TTrayIconAction TrayIconActionFor(QSystemTrayIcon::ActivationReason aReason);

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

  signals:
    void DoubleClicked();

  private:
    void HandleIconMessage(QSystemTrayIcon::ActivationReason aReason);

    QSystemTrayIcon* FIcon = nullptr;
    bool FPresent = false;
};
