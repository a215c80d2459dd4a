#include "desktop/WindowHandling.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWidget>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

QPoint DragOffset(const QPoint& aCursorPos, const QPoint& aWindowPos) {
    return aCursorPos - aWindowPos;
}

QPoint DraggedWindowPos(const QPoint& aCursorPos, const QPoint& aOffset) {
    return aCursorPos - aOffset;
}

void TMouseRelay::Watch(QWidget* aControl) {
    aControl->installEventFilter(this);
}

bool TMouseRelay::eventFilter(QObject* aWatched, QEvent* aEvent) {
    const auto cursor = [aEvent] {
        return static_cast<QMouseEvent*>(aEvent)->globalPosition().toPoint();
    };
    switch (aEvent->type()) {
    case QEvent::MouseButtonDblClick:
        if (OnDoubleClick) {
            OnDoubleClick();
            return true;
        }
        [[fallthrough]];
    case QEvent::MouseButtonPress:
        if (!OnPress)
            break;
        OnPress(cursor());
        return true;
    case QEvent::MouseMove:
        if (!OnMove)
            break;
        OnMove(cursor());
        return true;
    case QEvent::MouseButtonRelease:
        if (!OnRelease)
            break;
        OnRelease();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(aWatched, aEvent);
}

QString HashCopiedText(const QString& aHash) {
    return QStringLiteral("Hash код [%1] скопирован в буфер обмена.").arg(aHash);
}

void ShowMessageBox(QWidget* aParent, const QString& aText) {
    QMessageBox box(QMessageBox::Information, aParent ? aParent->windowTitle() : QString(), aText,
                    QMessageBox::Ok, aParent);
    // The window's light text needs the window's dark ground.
    box.setStyleSheet(QStringLiteral("QMessageBox { background: #161a20; }"));
    box.exec();
}

void CloseWithSession(QWidget* aWindow) {
#ifndef QT_NO_SESSIONMANAGER
    // Settings are saved as they change, so there is nothing to commit and the
    // session may end. The start-up entry starts the program again; a restart
    // by the session manager would run a second copy beside it.
    const auto consent = [](QSessionManager& aManager) {
        aManager.setRestartHint(QSessionManager::RestartNever);
    };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, aWindow, consent);
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, aWindow, consent);
#endif
    // The window is not closed at the commit stage: another program may still
    // cancel the logout, and a closed host stops feeding the watchdog.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, aWindow,
                     [aWindow] { aWindow->close(); });
}
