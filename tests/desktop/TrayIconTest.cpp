// The tray icon, its menu, the show/hide toggle and hiding at start, on the
// real main window. Offscreen has no notification area, so each test says
// whether the window should find one.
#include "desktop/TrayIcon.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>

using testsupport::TWindowFixture;

namespace {

const QString kNoTray =
    "Область уведомлений недоступна: окно остаётся на экране и сворачивается на панель задач.";

// A fixture whose window finds a tray while `Tray` is true.
struct TTrayFixture : TWindowFixture {
    explicit TTrayFixture(bool aTray = true) : Tray(aTray) {
        TrayAvailable = [this] { return Tray; };
    }
    bool Tray;
};

// Lines of the log that say the tray is missing, each checked to be blue.
int noTrayLines(const TWindowFixture& f) {
    int n = 0;
    const QStringList lines = f.LogLines();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] != kNoTray)
            continue;
        EXPECT_EQ(f.LogLineColor(i), QColor(Qt::blue));
        ++n;
    }
    return n;
}

TEST(TrayIconTest, ShownAtStartWithTheCaptionAndItsMenu) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start(false);
    EXPECT_FALSE(w.TrayIcon->IsPresent());
    EXPECT_EQ(w.PopupMenu(), nullptr);

    w.FormCreate();
    ASSERT_TRUE(w.TrayIcon->IsPresent());
    EXPECT_EQ(w.TrayIcon->Icon()->toolTip(), "Vartek Korda [ver. 4.5]");
    EXPECT_FALSE(w.TrayIcon->Icon()->icon().isNull());
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.PopupMenu(), w.TrayIcon->PopupMenu1);
    EXPECT_EQ(w.TrayIcon->Icon()->contextMenu(), w.TrayIcon->PopupMenu1);

    const QList<QAction*> items = w.TrayIcon->PopupMenu1->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], w.TrayIcon->N1);
    EXPECT_EQ(items[1], w.TrayIcon->ray1);
    EXPECT_EQ(items[2], w.TrayIcon->N2);
    const char* const texts[] = {"Развернуть", "Свернуть", "Выход"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->text(), texts[i]);
        EXPECT_FALSE(items[i]->icon().isNull()) << texts[i];
    }
}

TEST(TrayIconTest, ProgramIconHasEverySize) {
    const QIcon icon = ProgramIcon();
    for (int size : {16, 22, 32, 48, 256})
        EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << size;
}

TEST(TrayIconTest, MouseActionsOnTheIcon) {
    using R = QSystemTrayIcon;
    constexpr auto XEmbed = TTrayProtocol::XEmbed;
    constexpr auto Sni = TTrayProtocol::StatusNotifier;
    constexpr auto Win = TTrayProtocol::WindowsShell;
    const struct {
        QSystemTrayIcon::ActivationReason Reason;
        TTrayProtocol Protocol;
        TTrayIconAction Action;
    } cases[] = {
        {R::Context, XEmbed, TTrayIconAction::PopupMenu},
        {R::Context, Sni, TTrayIconAction::PopupMenu},
        {R::DoubleClick, XEmbed, TTrayIconAction::ToggleWindow},
        // The first click of every XEmbed double click; a StatusNotifierItem
        // host's only click.
        {R::Trigger, XEmbed, TTrayIconAction::None},
        {R::Trigger, Sni, TTrayIconAction::ToggleWindow},
        // Windows' tray: WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, a single click.
        {R::Context, Win, TTrayIconAction::PopupMenu},
        {R::DoubleClick, Win, TTrayIconAction::ToggleWindow},
        {R::Trigger, Win, TTrayIconAction::None},
        {R::MiddleClick, Win, TTrayIconAction::None},
        {R::MiddleClick, XEmbed, TTrayIconAction::None},
        {R::MiddleClick, Sni, TTrayIconAction::None},
        {R::Unknown, Sni, TTrayIconAction::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayIconActionFor(c.Reason, c.Protocol), c.Action)
            << c.Reason << " " << int(c.Protocol);
}

TEST(TrayIconTest, OneGestureTogglesOnce) {
    TTrayToggleFilter filter;
    const struct {
        qint64 At;
        bool Accepted;
    } toggles[] = {
        {1000, true},  {1150, false}, // a double click's second half
        {1399, false}, {1400, true},  // the interval counts from the last toggle
        {5000, true},  {900, true},   // a clock that went back
    };
    for (const auto& t : toggles)
        EXPECT_EQ(filter.Accept(t.At, 400), t.Accepted) << t.At;
}

// A fixture whose icon sits on a tray of the given protocol, with a clock
// the test moves between gestures.
struct TClickFixture : TTrayFixture {
    // Without a protocol, the platform's own tray.
    explicit TClickFixture(std::optional<TTrayProtocol> aProtocol) {
        TfrmMainUSB& w = Start();
        if (aProtocol)
            w.TrayIcon->Protocol = [aProtocol] { return *aProtocol; };
        w.TrayIcon->NowMs = [this] { return NowMs; };
        w.show();
    }
    void Click(QSystemTrayIcon::ActivationReason aReason, qint64 aAfterMs = 1000) {
        NowMs += aAfterMs;
        emit Window().TrayIcon->Icon()->activated(aReason);
    }
    qint64 NowMs = 0;
};

// A tray that sends the click, then the double click.
void ExpectADoubleClickToggles(TClickFixture& f) {
    TfrmMainUSB& w = f.Window();
    // What the tray sends for a double click: the click, then the double.
    const auto doubleClick = [&] {
        f.Click(QSystemTrayIcon::Trigger);
        f.Click(QSystemTrayIcon::DoubleClick, 200);
    };

    f.Click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon->PopupMenu1->isVisible());

    doubleClick();
    EXPECT_FALSE(w.isVisible());
    f.Click(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    doubleClick();
    EXPECT_TRUE(w.isVisible());

    // A minimised window comes back rather than going away.
    w.setWindowState(Qt::WindowMinimized);
    doubleClick();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
}

TEST(TrayIconTest, OnAnXEmbedTrayADoubleClickToggles) {
    TClickFixture f(TTrayProtocol::XEmbed);
    ExpectADoubleClickToggles(f);
}

#ifdef _WIN32
// The toolkit's own Windows tray, as it passes the shell's messages on.
TEST(TrayIconTest, InWindowsNotificationAreaADoubleClickToggles) {
    EXPECT_EQ(TrayIconProtocol(), TTrayProtocol::WindowsShell);
    TClickFixture f(std::nullopt);
    ExpectADoubleClickToggles(f);
}
#endif

TEST(TrayIconTest, OnAStatusNotifierHostASingleClickToggles) {
    TClickFixture f(TTrayProtocol::StatusNotifier);
    TfrmMainUSB& w = f.Window();
    f.Click(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    f.Click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());

    // A double click, passed on as two activations.
    f.Click(QSystemTrayIcon::Trigger);
    f.Click(QSystemTrayIcon::Trigger, 150);
    EXPECT_FALSE(w.isVisible());
    f.Click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());

    f.Click(QSystemTrayIcon::Context);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.TrayIcon->PopupMenu1->isVisible());
    w.TrayIcon->PopupMenu1->hide();
}

TEST(TrayIconTest, RightPressOpensTheMenuAtTheCursorOnce) {
    TTrayFixture f;
    TfrmMainUSB& w = f.Start();
    QMenu* menu = w.TrayIcon->PopupMenu1;
    QCursor::setPos(120, 90);
    const QPoint cursor = QCursor::pos();

    emit w.TrayIcon->Icon()->activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), cursor);
    EXPECT_FALSE(w.isVisible()); // the menu alone, not the window

    // A menu the tray host already opened is not opened a second time.
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    emit w.TrayIcon->Icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(shown.count(), 0);
    menu->hide();
}

TEST(TrayMenuTest, ShowAndHideItemsAreIdempotent) {
    TTrayFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    w.TrayIcon->N1->trigger();
    EXPECT_TRUE(w.isVisible());

    w.TrayIcon->ray1->trigger();
    EXPECT_FALSE(w.isVisible());
    w.TrayIcon->ray1->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.TrayIcon->IsPresent());

    w.TrayIcon->N1->trigger();
    EXPECT_TRUE(w.isVisible());
    w.BInTray->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(noTrayLines(f), 0);
}

TEST(TrayMenuTest, ExitRemovesTheIconAndClosesOnce) {
    for (const bool shown : {true, false}) {
        TTrayFixture f;
        TfrmMainUSB& w = f.Start();
        w.setVisible(shown);
        QSignalSpy closed(&w, &TfrmMainUSB::Closed);

        w.TrayIcon->N2->trigger();
        EXPECT_FALSE(w.TrayIcon->IsPresent());
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(closed.count(), 1) << shown;

        w.DeleteIconFromTray(); // the close handler's removal, once more
        w.FormClose();
        EXPECT_FALSE(w.TrayIcon->IsPresent());
        EXPECT_EQ(closed.count(), 1);
    }
}

TEST(TrayMenuTest, CloseButtonAndWindowCloseRemoveTheIcon) {
    TTrayFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    QSignalSpy closed(&w, &TfrmMainUSB::Closed);
    w.BClose->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon->IsPresent());
    EXPECT_EQ(closed.count(), 1);
}

TEST(TrayMenuTest, WithoutATrayHideGoesToTheTaskBarAndTheLogSaysSoOnce) {
    TTrayFixture f(false);
    TfrmMainUSB& w = f.Start();
    w.show();
    EXPECT_EQ(noTrayLines(f), 0); // nothing said until a hide is asked for

    w.BInTray->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
    EXPECT_EQ(noTrayLines(f), 1);
    w.ShowMainForm();
    w.TrayIcon->ray1->trigger();
    EXPECT_TRUE(w.isMinimized());
    w.ShowMainForm();
    w.tHideOnStartTimer(); // hide at start leaves the window as it is
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_EQ(noTrayLines(f), 1);

    // A tray host that starts later is used.
    f.Tray = true;
    w.BInTray->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(TrayMenuTest, OffscreenHasNoTray) {
    TWindowFixture f; // the platform is asked
    TfrmMainUSB& w = f.Start();
    w.show();
    w.tHideOnStartTimer();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(noTrayLines(f), 1);
}

// ---------------------------------------------------------------- hide at start

TEST(HideOnStartTest, TicksUntilItHasHiddenTheWindowOnce) {
    const struct {
        const char* Name;
        const char* Config; // empty: the default, which is on
        bool Tray;
        bool Hidden;
        int NoTrayLines;
    } cases[] = {
        {"option on", "", true, true, 0},
        {"option off", "[SETTINGS]\nIsCollapsToTray=0\n", true, false, 0},
        {"not exactly 1", "[SETTINGS]\nIsCollapsToTray=2\n", true, false, 0},
        {"no tray", "", false, false, 1},
    };
    for (const auto& c : cases) {
        TTrayFixture f(c.Tray);
        if (*c.Config)
            f.Dir.Write("config.ini", c.Config);
        TfrmMainUSB& w = f.Start();
        ASSERT_TRUE(w.tHideOnStart.Enabled()) << c.Name;
        EXPECT_EQ(w.tHideOnStart.Interval(), 50);

        w.tHideOnStartTimer(); // not shown yet: nothing
        EXPECT_TRUE(w.tHideOnStart.Enabled()) << c.Name;
        w.show();
        w.tHideOnStartTimer();
        w.tHideOnStartTimer();
        EXPECT_EQ(w.isHidden(), c.Hidden) << c.Name;
        EXPECT_EQ(w.tHideOnStart.Enabled(), !c.Hidden) << c.Name;
        EXPECT_EQ(noTrayLines(f), c.NoTrayLines) << c.Name;
    }
}

// A headless run: nobody sees the window, so there is nothing to hide and
// nothing to say about the tray.
TEST(HideOnStartTest, WithoutAnyDisplayTheTimerStopsSilently) {
    TTrayFixture f(false);
    f.TrayCanAppear = false;
    TfrmMainUSB& w = f.Start();
    w.show();
    w.tHideOnStartTimer();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.tHideOnStart.Enabled());
    EXPECT_EQ(noTrayLines(f), 0);
    EXPECT_EQ(f.LogLines().filter("Область уведомлений").size(), 0);
}

TEST(HideOnStartTest, TickingTheOptionLaterHidesAtTheNextTick) {
    TTrayFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nIsCollapsToTray=0\n");
    TfrmMainUSB& w = f.Start();
    w.show();
    w.tHideOnStartTimer();
    ASSERT_TRUE(w.isVisible());

    w.cbCollapsToTray->click();
    ASSERT_EQ(w.Rig().IsCollapsToTray(), 1);
    w.tHideOnStartTimer();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.tHideOnStart.Enabled());
}

TEST(HideOnStartTest, TheLiveTimerHidesTheShownWindow) {
    TWindowFixture f;
    // The timers are live: ids no device has, so a watchdog attached to the
    // machine running the tests never gets a command.
    f.Dir.Write("config.ini", "[SETTINGS]\nVID=0x0000\nPID=0x0000\n");
    TRigEnvironment env;
    env.ProgramDir = f.ProgramDir;
    env.ExecutablePath = f.Dir.File("vartek");
    env.Clock = &f.Clock;
    env.TrayAvailable = [] { return true; };
    TfrmMainUSB w(env);
    w.FormCreate();
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isHidden(); }, 5000));
    EXPECT_FALSE(w.tHideOnStart.Ticking());
    w.close();
}

// ---------------------------------------------------------------- session end

TEST(SessionEndTest, TheProgramClosesTheNormalWay) {
    TTrayFixture f;
    TfrmMainUSB& w = f.Start();
    QSignalSpy closed(&w, &TfrmMainUSB::Closed);
    // What QCoreApplication emits when the session manager ends the program.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(w.TrayIcon->IsPresent());
}

} // namespace
