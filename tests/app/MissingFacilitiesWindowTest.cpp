// What the Windows build cannot do yet, through the window: said at start,
// and never mistaken for a sick rig or a healthy one.
#include "app/EventLog.h"
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "platform/Availability.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <gtest/gtest.h>

using testsupport::TWindowFixture;

namespace {

QStringList missingLines() {
    QStringList lines;
    for (const platform::TMissingFacility& m : platform::missingFacilities())
        lines << QString::fromStdString(m.Line);
    return lines;
}

QString journalReason(const TWindowFixture& f) {
    TIniFile ini(f.Dir.File(LogFileName(f.Clock.Now().date())));
    ini.Load();
    return ini.ReadString(cLogSection, QStringLiteral("RebootReson_1"), QStringLiteral("<absent>"));
}

TEST(MissingFacilitiesWindowTest, SaidInRedAtStart) {
    TWindowFixture f;
    f.MissingFacilities = missingLines();
    f.Start();
    const QStringList log = f.LogLines();
    for (const QString& line : missingLines()) {
        ASSERT_EQ(log.count(line), 1) << line.toStdString();
        EXPECT_EQ(f.LogLineColor(log.indexOf(line)), EventKindColor(ekError));
    }
}

// A build that cannot make the shortcut says so once and touches nothing.
TEST(MissingFacilitiesWindowTest, AShortcutThatCannotBeMadeIsLeftAlone) {
    TWindowFixture f;
    f.StartupShortcutAvailable = false;
    f.MissingFacilities = {
        QStringLiteral("Недоступно в этой системе: ярлык автозагрузки (создайте ярлык вручную).")};
    TfrmMainUSB& w = f.Start();
    const QStringList log = f.LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("автозагрузк")).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(w.Rig().IsSetInStartUp(), 1);
    EXPECT_FALSE(testsupport::FileIsThere(f.ShortcutPath()));

    w.cbSetLNKToStartUp->click();
    w.cbSetLNKToStartUp->click();
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("автозагрузк")).size(), 1);
    EXPECT_FALSE(testsupport::FileIsThere(f.ShortcutPath()));
    EXPECT_EQ(w.Rig().IsSetInStartUp(), 1); // the switch is still kept for when it works
}

// No libusb-win32 driver beside the test or in the system folder: the
// heartbeat says once what to install and goes on as on a rig where the
// watchdog is unplugged, every second, so a driver installed later is used.
TEST(MissingFacilitiesWindowTest, TheHeartbeatWithoutTheUsbDriverSaysSoOnceAndGoesOn) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    const QString notConnected = QStringLiteral("WatchDog не подключен!");
    w.Rig().ClearLog();
    w.Rig().TPingWDTimer();
    w.Rig().TPingWDTimer();
    QStringList log = f.LogLines();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("Не найдена библиотека libusb0.dll:")))
        << log[1].toStdString();
    EXPECT_EQ(f.LogLineColor(1), EventKindColor(ekError));
    EXPECT_EQ(log.mid(2), QStringList({notConnected, notConnected}));

    w.Rig().ClearLog();
    w.Rig().TPingWDTimer();
    w.Rig().tSendPWRHoldTimer();
    EXPECT_EQ(f.LogLines(), QStringList({"", notConnected, notConnected, notConnected}));
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), QStringLiteral("<absent>"));
}

} // namespace
