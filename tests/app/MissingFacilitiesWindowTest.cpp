// What the Windows build cannot do yet, through the window: said at start,
// and never mistaken for a sick rig or a healthy one.
#include "app/EventLog.h"
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "platform/Availability.h"
#include "support/UntilIdle.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <gtest/gtest.h>

using testsupport::TWindowFixture;

namespace {

const QString kNoPing =
    QStringLiteral("Internet. Проверка не выполнена: пинг в этой системе недоступен.");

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
    EXPECT_EQ(w.IsSetInStartUp(), 1);
    EXPECT_FALSE(testsupport::FileIsThere(f.ShortcutPath()));

    w.cbSetLNKToStartUp->click();
    w.cbSetLNKToStartUp->click();
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("автозагрузк")).size(), 1);
    EXPECT_FALSE(testsupport::FileIsThere(f.ShortcutPath()));
    EXPECT_EQ(w.IsSetInStartUp(), 1); // the switch is still kept for when it works
}

// A rig whose heartbeat runs stays fed, and one paused by another check stays
// paused: a ping that cannot run is no finding either way.
TEST(MissingFacilitiesWindowTest, APingThatCannotRunNeitherPausesNorResumes) {
    for (const bool otherCheckDown : {false, true}) {
        SCOPED_TRACE(otherCheckDown ? "paused by the miner check" : "heartbeat on");
        TWindowFixture f;
        TfrmMainUSB& w = f.Start();
        w.SetIsPingInternet(1);
        w.SetPingIPAdr(QStringLiteral("127.0.0.1"));
        if (otherCheckDown) {
            w.SetClaymoreIsDown(true);
            w.bPingPauseClick();
        }
        const bool fedBefore = w.TPingWD.Enabled();
        ASSERT_EQ(fedBefore, !otherCheckDown);

        for (int probe = 0; probe < 2; ++probe) {
            w.tPingInetTimer();
            ASSERT_TRUE(testsupport::ProcessEventsUntil([&w] { return w.Ping() == nullptr; }))
                << "the probe did not end";
        }

        EXPECT_EQ(w.TPingWD.Enabled(), fedBefore);
        EXPECT_FALSE(w.InetIsDown());
        EXPECT_EQ(journalReason(f), QStringLiteral("<absent>"));
        const QStringList log = f.LogLines();
        EXPECT_EQ(log.count(kNoPing), 2) << log.join('\n').toStdString();
        EXPECT_EQ(f.LogLineColor(log.lastIndexOf(kNoPing)), EventKindColor(ekError));
        EXPECT_EQ(w.Ping(), nullptr);
    }
}

// The heartbeat finds no watchdog, as on a rig where it is unplugged.
TEST(MissingFacilitiesWindowTest, TheHeartbeatFindsNoWatchdog) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.ClearLog();
    w.TPingWDTimer();
    EXPECT_EQ(f.LogLines(), QStringList({"", QStringLiteral("WatchDog не подключен!")}));
    EXPECT_TRUE(w.TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), QStringLiteral("<absent>"));
}

} // namespace
