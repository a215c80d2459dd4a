// The owner's restart command as it really runs: its exit code and output,
// the bound on both, no shell, and the kill of the command with everything
// it started once it outlives its time.
#include "checks/RestartCommand.h"
#include "checks/RestartCommandRun.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testsupport::RunCommand;

TEST(RestartCommandTest, ExitCodeAndOutputComeBackWithoutAShell) {
    testsupport::TTempDir lDir;
    const QString lScript = lDir.WriteExecutable(
        "restart.sh", "#!/bin/sh\necho \"args: $# [$1] [$2]\"\necho oops >&2\npwd\nexit 7\n");
    TRestartCommand lCommand;
    const auto lOutcome = RunCommand(lCommand, {lScript, "a b", "$HOME;id"}, lDir.Path());
    ASSERT_TRUE(lOutcome);
    EXPECT_TRUE(lOutcome->Started);
    EXPECT_FALSE(lOutcome->Killed);
    EXPECT_EQ(lOutcome->ExitCode, 7);
    EXPECT_EQ(lOutcome->Output, "args: 2 [a b] [$HOME;id]\noops\n" + lDir.Path() + "\n");
    EXPECT_FALSE(lCommand.Running());
}

TEST(RestartCommandTest, AProgramThatIsNotThereIsSaid) {
    testsupport::TTempDir lDir;
    TRestartCommand lCommand;
    const auto lOutcome = RunCommand(lCommand, {lDir.File("no-such-restart")}, lDir.Path());
    ASSERT_TRUE(lOutcome);
    EXPECT_FALSE(lOutcome->Started);
    EXPECT_FALSE(lOutcome->Error.isEmpty());
    // The next command runs all the same.
    EXPECT_TRUE(RunCommand(lCommand, {"/bin/true"}, lDir.Path()).has_value());
}

TEST(RestartCommandTest, EndlessOutputIsCutAtTheBound) {
    testsupport::TTempDir lDir;
    TRestartCommand lCommand(20000, 1000);
    const auto lOutcome = RunCommand(
        lCommand, {"/bin/sh", "-c", "head -c 5000000 /dev/zero | tr '\\0' x"}, lDir.Path());
    ASSERT_TRUE(lOutcome);
    EXPECT_EQ(lOutcome->ExitCode, 0);
    EXPECT_EQ(lOutcome->Output.size(), 1000);
    EXPECT_TRUE(lOutcome->OutputCut);
}

TEST(RestartCommandTest, AtTheTimeBoundTheCommandDiesWithItsChildren) {
    testsupport::TTempDir lDir;
    // A child that would outlive its parent, holding the output pipe.
    const QString lScript = lDir.WriteExecutable(
        "restart.sh", "#!/bin/sh\nsleep 300 &\necho $! > child.pid\necho started\nsleep 300\n");
    TRestartCommand lCommand(500);
    QElapsedTimer lTook;
    lTook.start();
    const auto lOutcome = RunCommand(lCommand, {lScript}, lDir.Path());
    ASSERT_TRUE(lOutcome);
    EXPECT_LT(lTook.elapsed(), 10000);
    EXPECT_TRUE(lOutcome->Killed);
    EXPECT_EQ(lOutcome->ExitCode, -1);
    EXPECT_EQ(lOutcome->Output, "started\n");
    const pid_t lChild = lDir.Read("child.pid").trimmed().toInt();
    ASSERT_GT(lChild, 0);
    // Killed at once; reaped by init soon after.
    QElapsedTimer lGone;
    lGone.start();
    while (::kill(lChild, 0) == 0 && lGone.elapsed() < 5000) {
        QFile lStat(QStringLiteral("/proc/%1/stat").arg(lChild));
        if (lStat.open(QIODevice::ReadOnly) && lStat.readAll().contains(") Z "))
            break; // a zombie is dead
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QFile lStat(QStringLiteral("/proc/%1/stat").arg(lChild));
    EXPECT_TRUE(!lStat.open(QIODevice::ReadOnly) || lStat.readAll().contains(") Z "))
        << "the command's child outlived the kill";
}

TEST(RestartCommandTest, ACommandLeftRunningDiesWithItsOwner) {
    testsupport::TTempDir lDir;
    const QString lScript =
        lDir.WriteExecutable("restart.sh", "#!/bin/sh\necho $$ > self.pid\nexec sleep 300\n");
    qint64 lPid = 0;
    {
        TRestartCommand lCommand;
        ASSERT_TRUE(lCommand.Start({lScript}, lDir.Path(), {}));
        QElapsedTimer lWaited;
        lWaited.start();
        while (!lDir.Read("self.pid").endsWith('\n') && lWaited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        lPid = lDir.Read("self.pid").trimmed().toLongLong();
        EXPECT_TRUE(lCommand.Running());
        EXPECT_FALSE(lCommand.Start({lScript}, lDir.Path(), {})); // one at a time
    }
    ASSERT_GT(lPid, 0);
    EXPECT_NE(::kill(pid_t(lPid), 0), 0);
}

} // namespace
