// The tray icon on a desktop whose tray host speaks StatusNotifierItem (KDE,
// GNOME with app indicators, newer XFCE and LXQt panels): a private session
// bus with a minimal watcher, the real window on an X server, and the test
// clicking the icon over the bus as the host does. Runs under xvfb-run and
// dbus-run-session on the xcb platform.
#include "desktop/StatusNotifierTray.h"
#include "desktop/TrayIcon.h"
#include "support/WindowFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Waits for a line of the watcher that starts with `aPrefix`.
QString readLine(QProcess& aProcess, const QString& aPrefix) {
    for (int i = 0; i < 100; ++i) {
        while (aProcess.canReadLine()) {
            const QString line = QString::fromUtf8(aProcess.readLine()).trimmed();
            if (line.startsWith(aPrefix))
                return line;
        }
        aProcess.waitForReadyRead(100);
    }
    return {};
}

class StatusNotifierTrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs an X server and a session bus (xvfb-run, dbus-run-session)";
        FWatcher.start(QStringLiteral(VARTEK_SNI_WATCHER), QStringList());
        ASSERT_EQ(readLine(FWatcher, "ready"), "ready")
            << FWatcher.readAllStandardError().toStdString();
    }
    void TearDown() override {
        FWatcher.terminate();
        FWatcher.waitForFinished(5000);
    }

    // Calls a method of the icon from another connection, as the host does,
    // and lets the window's thread serve it.
    bool Call(const QString& aMethod) {
        QDBusConnection host =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("host"));
        QDBusMessage m = QDBusMessage::createMethodCall(
            FItemService, FItemPath, QStringLiteral("org.kde.StatusNotifierItem"), aMethod);
        m << 0 << 0;
        const QDBusPendingCall call = host.asyncCall(m);
        return QTest::qWaitFor([&] { return call.isFinished(); }, 5000) && !call.isError();
    }

    QProcess FWatcher;
    QString FItemService;
    QString FItemPath;
};

TEST_F(StatusNotifierTrayTest, ASingleClickTogglesTheWindowAndADoubleClickOnlyOnce) {
    testsupport::TWindowFixture f; // the platform is asked about the tray
    TfrmMainUSB& w = f.Start();
    qint64 now = 0;
    w.TrayIcon->NowMs = [&now] { return now; };
    w.show();

    const QStringList item = readLine(FWatcher, "item ").split(u' ');
    ASSERT_EQ(item.size(), 3) << "the icon did not register with the watcher";
    FItemService = item[1];
    FItemPath = item[2];
    EXPECT_TRUE(TrayIconUsesStatusNotifier());

    ASSERT_TRUE(Call("Activate"));
    EXPECT_FALSE(w.isVisible());
    now += 1000;
    ASSERT_TRUE(Call("Activate"));
    EXPECT_TRUE(w.isVisible());

    // A double click reaches the icon as two activations: one toggle.
    now += 1000;
    ASSERT_TRUE(Call("Activate"));
    now += 150;
    ASSERT_TRUE(Call("Activate"));
    EXPECT_FALSE(w.isVisible());

    // The hide button hides to this tray.
    now += 1000;
    ASSERT_TRUE(Call("Activate"));
    ASSERT_TRUE(w.isVisible());
    w.BInTray->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
}

} // namespace
