#include "desktop/TrayIcon.h"

#include "desktop/StatusNotifierTray.h"

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleHints>
#include <QWidget>

// Resources of a static library are registered by hand; the call has to sit
// at global scope.
static void registerIconResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(vartek);
        return true;
    }();
    (void)registered;
}

QIcon ProgramIcon() {
    registerIconResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vartek-%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace {

const char* const kMenuStyle = R"(
QMenu { background: #161a20; color: #e6e6e6; border: 1px solid #46505e; padding: 3px 0; }
QMenu::item { padding: 4px 22px 4px 8px; }
QMenu::item:selected { background: #1f5f99; color: #ffffff; }
QMenu::icon { padding-left: 6px; }
)";

bool platformCanHaveTray() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

enum class TGlyph { Restore, Minimize, Exit };

// Menu pictures, drawn on a 16-unit grid in colours that read on dark and
// light menus alike.
void drawGlyph(QPainter& p, TGlyph aGlyph) {
    const QColor blue(0x5a, 0xa9, 0xe6);
    const QColor red(0xe5, 0x53, 0x4b);
    QPen pen(aGlyph == TGlyph::Exit ? red : blue, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (aGlyph) {
    case TGlyph::Restore:
        p.drawRoundedRect(QRectF(2.5, 3.5, 11, 9), 1.2, 1.2);
        p.fillRect(QRectF(2.5, 3.5, 11, 2.5), pen.color());
        break;
    case TGlyph::Minimize:
        p.drawLine(QPointF(3, 13), QPointF(13, 13));
        p.drawPolyline(QPolygonF({QPointF(5, 6), QPointF(8, 9.5), QPointF(11, 6)}));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 9.5));
        break;
    case TGlyph::Exit:
        p.drawArc(QRectF(3, 3.5, 10, 10), 120 * 16, 300 * 16);
        p.drawLine(QPointF(8, 2), QPointF(8, 8));
        break;
    }
}

QIcon menuIcon(TGlyph aGlyph) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        drawGlyph(p, aGlyph);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

TTrayIconAction TrayIconActionFor(QSystemTrayIcon::ActivationReason aReason,
                                  TTrayProtocol aProtocol) {
    switch (aReason) {
    case QSystemTrayIcon::Context:
        return TTrayIconAction::PopupMenu;
    case QSystemTrayIcon::DoubleClick:
        return TTrayIconAction::ToggleWindow;
    case QSystemTrayIcon::Trigger:
        // In Windows' notification area and on an XEmbed tray this is the
        // first click of every double click, and a single click does nothing.
        return aProtocol == TTrayProtocol::StatusNotifier ? TTrayIconAction::ToggleWindow
                                                          : TTrayIconAction::None;
    default:
        return TTrayIconAction::None;
    }
}

bool TTrayToggleFilter::Accept(qint64 aNowMs, int aDoubleClickMs) {
    const qint64 since = aNowMs - FLastMs;
    // A clock that went back says nothing about the gesture: accept.
    if (FAny && since >= 0 && since < aDoubleClickMs)
        return false;
    FAny = true;
    FLastMs = aNowMs;
    return true;
}

TTrayIcon::TTrayIcon(QWidget* aWindow) : QObject(aWindow) {
    PopupMenu1 = new QMenu(aWindow);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setStyleSheet(QLatin1String(kMenuStyle));
    N1 = PopupMenu1->addAction(menuIcon(TGlyph::Restore), QStringLiteral("Развернуть"));
    N1->setObjectName(QStringLiteral("N1"));
    ray1 = PopupMenu1->addAction(menuIcon(TGlyph::Minimize), QStringLiteral("Свернуть"));
    ray1->setObjectName(QStringLiteral("ray1"));
    N2 = PopupMenu1->addAction(menuIcon(TGlyph::Exit), QStringLiteral("Выход"));
    N2->setObjectName(QStringLiteral("N2"));

    NowMs = [] {
        static QElapsedTimer monotonic;
        if (!monotonic.isValid())
            monotonic.start();
        return monotonic.elapsed();
    };
    FIcon = new QSystemTrayIcon(this);
    connect(FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::HandleIconMessage);
}

TTrayIcon::~TTrayIcon() {
    Remove();
}

void TTrayIcon::Add(const QIcon& aIcon, const QString& aTip) {
    FIcon->setIcon(aIcon);
    FIcon->setToolTip(aTip);
    FIcon->setContextMenu(PopupMenu1);
    FPresent = true;
    // Where no tray host runs yet the toolkit keeps the icon and places it
    // once one appears. Without a display there is none to wait for, and the
    // toolkit would only complain on the console.
    if (platformCanHaveTray())
        FIcon->show();
}

void TTrayIcon::Remove() {
    FPresent = false;
    if (FIcon)
        FIcon->hide();
}

void TTrayIcon::PopupAtCursor() {
    // The toolkit may have opened the attached menu for the same press.
    if (!PopupMenu1 || PopupMenu1->isVisible())
        return;
    PopupMenu1->popup(QCursor::pos());
}

void TTrayIcon::HandleIconMessage(QSystemTrayIcon::ActivationReason aReason) {
    const TTrayProtocol protocol = Protocol ? Protocol() : TrayIconProtocol();
    switch (TrayIconActionFor(aReason, protocol)) {
    case TTrayIconAction::PopupMenu:
        PopupAtCursor();
        break;
    case TTrayIconAction::ToggleWindow:
        if (FToggleFilter.Accept(NowMs(),
                                 QGuiApplication::styleHints()->mouseDoubleClickInterval()))
            emit ToggleRequested();
        break;
    case TTrayIconAction::None:
        break;
    }
}
