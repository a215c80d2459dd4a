// The main window's desktop handlers: tray icon, showing and hiding, the
// hide-at-start timer, dragging by the top strip and copying the hash.
#include "app/MainUSB.h"
#include "desktop/TrayIcon.h"
#include "desktop/WindowHandling.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace {

const QString kNoTray = QStringLiteral(
    "Область уведомлений недоступна: окно остаётся на экране и сворачивается на панель задач.");

} // namespace

void TfrmMainUSB::ConnectDesktopHandlers() {
    TrayIcon = new TTrayIcon(this);
    connect(TrayIcon->N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(TrayIcon->ray1, &QAction::triggered, this, [this] { ray1Click(); });
    connect(TrayIcon->N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(TrayIcon, &TTrayIcon::ToggleRequested, this, [this] { TrayIconDblClick(); });
    connect(BInTray, &QToolButton::clicked, this, [this] { BInTrayClick(); });
    connect(BClose, &QToolButton::clicked, this, [this] { BCloseClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    tHideOnStart.OnTimer = [this] { tHideOnStartTimer(); };

    auto* strip = new TMouseRelay(this);
    strip->OnPress = [this](const QPoint& aPos) { P_upMouseDown(aPos); };
    strip->OnMove = [this](const QPoint& aPos) { P_upMouseMove(aPos); };
    strip->OnRelease = [this] { P_upMouseUp(); };
    strip->Watch(P_up);
    strip->Watch(lCaption);
    auto* hash = new TMouseRelay(this);
    hash->OnDoubleClick = [this] { lHashCodeDblClick(); };
    hash->Watch(lHashCode);

    CloseWithSession(this);
}

// ---------------------------------------------------------------- tray icon

void TfrmMainUSB::CreateIconFromTray() {
    FPopupMenu = TrayIcon->PopupMenu1;
    setWindowIcon(ProgramIcon());
    TrayIcon->Add(windowIcon(), windowTitle());
}

void TfrmMainUSB::DeleteIconFromTray() {
    if (TrayIcon)
        TrayIcon->Remove();
}

bool TfrmMainUSB::CanHideToTray() {
    if (FRig.Environment().TrayAvailable ? FRig.Environment().TrayAvailable()
                                         : QSystemTrayIcon::isSystemTrayAvailable())
        return true;
    if (!FTrayMissingReported)
        FRig.AddMessage(kNoTray, ekInfo);
    FTrayMissingReported = true;
    return false;
}

// ---------------------------------------------------------------- show and hide

void TfrmMainUSB::ShowMainForm() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMainUSB::HideMainForm() {
    hide();
}

void TfrmMainUSB::TrayIconDblClick() {
    // A minimised window counts as hidden: the double click brings it back.
    if (isVisible() && !isMinimized())
        HideMainForm();
    else
        ShowMainForm();
}

void TfrmMainUSB::N1Click() {
    ShowMainForm();
}

void TfrmMainUSB::ray1Click() {
    HideOrMinimize();
}

void TfrmMainUSB::N2Click() {
    DeleteIconFromTray();
    close();
}

void TfrmMainUSB::BInTrayClick() {
    HideOrMinimize();
}

void TfrmMainUSB::HideOrMinimize() {
    // Hidden without a tray, the window would have no way back: it goes to
    // the task bar instead.
    if (CanHideToTray())
        HideMainForm();
    else
        showMinimized();
}

void TfrmMainUSB::BCloseClick() {
    close();
}

void TfrmMainUSB::tHideOnStartTimer() {
    if (!isVisible() || FRig.IsCollapsToTray() != 1)
        return;
    // Without a display the window is never seen: there is nothing to hide
    // and nothing to say about it.
    if (!FRig.Environment().TrayCanAppear) {
        tHideOnStart.SetEnabled(false);
        return;
    }
    // Without a tray the timer keeps ticking: at log-in the tray host often
    // starts after the program. On a rig without a display none will ever
    // come, so there it stops.
    if (!CanHideToTray()) {
        tHideOnStart.SetInterval(1000); // asking the desktop 20 times a second is too often
        return;
    }
    HideMainForm();
    tHideOnStart.SetEnabled(false);
}

// ---------------------------------------------------------------- dragging

void TfrmMainUSB::P_upMouseDown(const QPoint& aCursorPos) {
    P_upMD(aCursorPos);
}

void TfrmMainUSB::P_upMD(const QPoint& aCursorPos) {
    if (FDrag)
        return;
    const QPoint offset = DragOffset(aCursorPos, pos());
    Fdx = offset.x();
    Fdy = offset.y();
    FDrag = true;
}

void TfrmMainUSB::P_upMouseMove(const QPoint& aCursorPos) {
    if (FDrag)
        move(DraggedWindowPos(aCursorPos, QPoint(Fdx, Fdy)));
}

void TfrmMainUSB::P_upMouseUp() {
    FDrag = false;
}

// ---------------------------------------------------------------- hash

void TfrmMainUSB::lHashCodeDblClick() {
    QGuiApplication::clipboard()->setText(FRig.WDHash());
    ShowMessageBox(this, HashCopiedText(FRig.WDHash()));
}

void TfrmMainUSB::BitBtn1Click() {
    lHashCodeDblClick();
}
