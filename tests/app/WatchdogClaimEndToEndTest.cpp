// Two real programs, each with a folder of its own (the desktop program and
// the service), on one rig whose watchdog is emulated: only one feeds it, the
// other says which process does and sends it nothing; when the feeder dies,
// however it dies, the other takes over at its next heartbeat.
#include "core/ScopeExit.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QRegularExpression kRefusal(
    QStringLiteral("0 WatchDog \\(USB \\S+\\) уже кормит другая программа \\(процесс (\\d+)\\): "
                   "эта программа ему команд не отправляет\\."));

long HolderOf(const testsupport::TTempDir& aDir, const QString& aFolder) {
    return aDir.Read(aFolder + "/vartek.lock").trimmed().toLong();
}

TEST(WatchdogClaimEndToEndTest, OnlyOneProgramFeedsAWatchdogAndTheOtherTakesOver) {
    testsupport::TTempDir dir;
    for (const char* folder : {"desktop", "service"}) {
        ASSERT_TRUE(QDir().mkpath(dir.File(folder)));
        dir.Write(QStringLiteral("%1/config.ini").arg(folder), "[SETTINGS]\nIsSetInStartUp=0\n");
    }
    // Both programs on the one emulated bus: children of the same rig.
    const QString script =
        QStringLiteral("\"$0\" --headless --dir \"$1\"/desktop >\"$1\"/desktop.out 2>&1 &\n"
                       "sleep 1\n"
                       "\"$0\" --headless --dir \"$1\"/service >\"$1\"/service.out 2>&1 &\n"
                       "wait\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
    QProcess rig;
    rig.setProcessEnvironment(env);
    rig.start(VARTEK_EMULATED_RIG, {"--requests", dir.File("requests.txt"), "--", "/bin/sh", "-c",
                                    script, VARTEK_EXECUTABLE, dir.Path()});
    ASSERT_TRUE(rig.waitForStarted());
    // Whatever happens below, neither program outlives the test.
    const TScopeExit killBoth([&dir] {
        for (const char* folder : {"desktop", "service"})
            if (const long pid = HolderOf(dir, folder);
                pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() ==
                               QFileInfo(VARTEK_EXECUTABLE).canonicalFilePath())
                ::kill(static_cast<pid_t>(pid), SIGKILL);
    });

    // Whichever commanded the watchdog first feeds it (on a loaded machine
    // not always the one started first); the other is refused, naming it.
    QRegularExpressionMatch refused;
    QString waiting;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const char* folder : {"desktop", "service"}) {
                refused =
                    kRefusal.match(QString::fromUtf8(dir.Read(folder + QStringLiteral(".out"))));
                if (refused.hasMatch()) {
                    waiting = QString::fromLatin1(folder);
                    return true;
                }
            }
            return false;
        },
        20000))
        << dir.Read("service.out").toStdString();
    const QString feeding = waiting == "service" ? "desktop" : "service";
    const long feeder = HolderOf(dir, feeding);
    const long other = HolderOf(dir, waiting);
    ASSERT_GT(feeder, 0);
    ASSERT_GT(other, 0);
    EXPECT_EQ(refused.captured(1).toLong(), feeder);
    EXPECT_FALSE(kRefusal.match(QString::fromUtf8(dir.Read(feeding + ".out"))).hasMatch());

    // One heartbeat a second reaches the watchdog, not two.
    const qsizetype before = testsupport::RigHeartbeatTimes(dir.Read("requests.txt")).size();
    QTest::qWait(4000);
    const qsizetype during =
        testsupport::RigHeartbeatTimes(dir.Read("requests.txt")).size() - before;
    EXPECT_GE(during, 1);
    EXPECT_LE(during, 5); // two feeders would give about eight

    // The feeder dies without a word; the other takes over.
    ::kill(static_cast<pid_t>(feeder), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return dir.Read(waiting + ".out")
                .contains("освободился: теперь его кормит эта программа.");
        },
        10000))
        << dir.Read(waiting + ".out").toStdString();
    const qsizetype taken = testsupport::RigHeartbeatTimes(dir.Read("requests.txt")).size();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return testsupport::RigHeartbeatTimes(dir.Read("requests.txt")).size() - taken >= 2;
        },
        10000));

    ::kill(static_cast<pid_t>(other), SIGTERM);
    ASSERT_TRUE(rig.waitForFinished(10000));
}

} // namespace
