// What the Windows build cannot do yet, as the rig says it: at start, and
// never mistaken for a sick rig or a healthy one.
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "platform/Availability.h"
#include "support/RigFixture.h"

#include <gtest/gtest.h>

using testsupport::TRigFixture;

namespace {

QStringList missingLines() {
    QStringList lines;
    for (const platform::TMissingFacility& m : platform::missingFacilities())
        lines << QString::fromStdString(m.Line);
    return lines;
}

QString journalReason(const TRigFixture& f) {
    TIniFile ini(f.Dir.File(LogFileName(f.Clock.Now().date())));
    ini.Load();
    return ini.ReadString(cLogSection, QStringLiteral("RebootReson_1"), QStringLiteral("<absent>"));
}

TEST(MissingFacilitiesTest, SaidInRedAtStart) {
    TRigFixture f;
    f.MissingFacilities = missingLines();
    f.Start();
    const QStringList log = f.LogLines();
    for (const QString& line : missingLines()) {
        ASSERT_EQ(log.count(line), 1) << line.toStdString();
        EXPECT_EQ(f.LogKind(log.indexOf(line)), ekError);
    }
}

// A build that cannot make the shortcut says so once and touches nothing.
TEST(MissingFacilitiesTest, AShortcutThatCannotBeMadeIsLeftAlone) {
    TRigFixture f;
    f.StartupShortcutAvailable = false;
    f.MissingFacilities = {
        QStringLiteral("Недоступно в этой системе: ярлык автозагрузки (создайте ярлык вручную).")};
    TRig& rig = f.Start();
    const QStringList log = f.LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("автозагрузк")).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(rig.IsSetInStartUp(), 1);
    EXPECT_FALSE(testsupport::FileIsThere(f.ShortcutPath()));

    // The owner switches it off and on again.
    rig.SetSwitch(&TConfigFields::FIsSetInStartUp, 0);
    rig.SetSwitch(&TConfigFields::FIsSetInStartUp, 1);
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("автозагрузк")).size(), 1);
    EXPECT_FALSE(testsupport::FileIsThere(f.ShortcutPath()));
    EXPECT_EQ(rig.IsSetInStartUp(), 1); // the switch is still kept for when it works
}

// No libusb-win32 driver beside the test or in the system folder: the
// heartbeat says once what to install and goes on as on a rig where the
// watchdog is unplugged, every second, so a driver installed later is used.
TEST(MissingFacilitiesTest, TheHeartbeatWithoutTheUsbDriverSaysSoOnceAndGoesOn) {
    TRigFixture f;
    TRig& rig = f.Start();
    const QString notConnected = QStringLiteral("WatchDog не подключен!");
    rig.ClearLog();
    rig.TPingWDTimer();
    rig.TPingWDTimer();
    QStringList log = f.LogLines();
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Не найдена библиотека libusb0.dll:")))
        << log[0].toStdString();
    EXPECT_EQ(f.LogKind(0), ekError);
    EXPECT_EQ(log.mid(1), QStringList({notConnected, notConnected}));

    rig.ClearLog();
    rig.TPingWDTimer();
    rig.tSendPWRHoldTimer();
    EXPECT_EQ(f.LogLines(), QStringList({notConnected, notConnected, notConnected}));
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), QStringLiteral("<absent>"));
}

} // namespace
