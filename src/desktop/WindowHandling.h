#pragma once
// Handling of the borderless main window: dragging it by its top strip,
// passing a control's mouse events to the window's handlers, the hash-copied
// message and the end of the desktop session.
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

// Offset of the cursor from the window's top-left corner when a drag begins.
QPoint DragOffset(const QPoint& aCursorPos, const QPoint& aWindowPos);
// Where the window goes so that the grabbed point stays under the cursor.
QPoint DraggedWindowPos(const QPoint& aCursorPos, const QPoint& aOffset);

// Passes the mouse events of the watched controls to handlers, with the
// cursor in screen coordinates. An event with a handler is consumed; a
// double click counts as a press when no double-click handler is set, as it
// is the second press of the same button.
class TMouseRelay final : public QObject {
  public:
    explicit TMouseRelay(QObject* aParent) : QObject(aParent) {}

    std::function<void(const QPoint& aCursorPos)> OnPress;
    std::function<void(const QPoint& aCursorPos)> OnMove;
    std::function<void()> OnRelease;
    std::function<void()> OnDoubleClick;

    void Watch(QWidget* aControl);

  protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
};

// "Hash код [<hash>] скопирован в буфер обмена."
QString HashCopiedText(const QString& aHash);

// A modal message box with an OK button; returns once it is dismissed.
void ShowMessageBox(QWidget* aParent, const QString& aText);

// When the desktop session ends the program consents and closes `aWindow`
// the normal way.
void CloseWithSession(QWidget* aWindow);
