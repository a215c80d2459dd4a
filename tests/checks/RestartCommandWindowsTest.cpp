// The owner's restart command on Windows: in a job object of its own, so that
// the kill at the time bound ends every process it started, while a command
// that ends by itself leaves the miner it started running.
#include "checks/RestartCommand.h"
#include "checks/RestartCommandRun.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>
#include <windows.h>

namespace {

using testsupport::RunCommand;

DWORD childIn(const QString& aOutput) {
    const QStringList lWords = aOutput.trimmed().split(u' ');
    return lWords.size() == 2 && lWords[0] == "child" ? lWords[1].toULong() : 0;
}

// True once the process has ended (or never was), within a few seconds.
bool gone(DWORD aPid) {
    const HANDLE lProcess = ::OpenProcess(SYNCHRONIZE, FALSE, aPid);
    if (!lProcess)
        return true;
    const bool lEnded = ::WaitForSingleObject(lProcess, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(lProcess);
    return lEnded;
}

void kill(DWORD aPid) {
    if (const HANDLE lProcess = ::OpenProcess(PROCESS_TERMINATE, FALSE, aPid)) {
        ::TerminateProcess(lProcess, 1);
        ::CloseHandle(lProcess);
    }
}

TEST(RestartCommandWindowsTest, AtTheTimeBoundTheCommandDiesWithItsChildren) {
    testsupport::TTempDir lDir;
    TRestartCommand lCommand(3000);
    const auto lOutcome =
        RunCommand(lCommand, {VARTEK_SPAWNER, VARTEK_SLEEPER, "300"}, lDir.Path());
    ASSERT_TRUE(lOutcome);
    EXPECT_TRUE(lOutcome->Started) << lOutcome->Error.toStdString();
    EXPECT_TRUE(lOutcome->Killed);
    const DWORD lChild = childIn(lOutcome->Output);
    ASSERT_GT(lChild, 0u) << lOutcome->Output.toStdString();
    EXPECT_TRUE(gone(lChild)) << "the command's child outlived the kill";
    kill(lChild);
}

TEST(RestartCommandWindowsTest, ACommandLeftRunningDiesWithItsOwnerAndItsChildren) {
    testsupport::TTempDir lDir;
    DWORD lChild = 0;
    {
        TRestartCommand lCommand;
        ASSERT_TRUE(lCommand.Start({VARTEK_SPAWNER, VARTEK_SLEEPER, "300"}, lDir.Path(), {}));
        // Its output comes only at its end; the file, at once.
        QElapsedTimer lWaited;
        lWaited.start();
        while (lChild == 0 && lWaited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            lChild = childIn(QString::fromUtf8(lDir.Read("child.pid")));
        }
        EXPECT_TRUE(lCommand.Running());
    }
    ASSERT_GT(lChild, 0u);
    EXPECT_TRUE(gone(lChild));
    kill(lChild);
}

TEST(RestartCommandWindowsTest, AMinerTheCommandStartedRunsOnAfterIt) {
    testsupport::TTempDir lDir;
    TRestartCommand lCommand;
    const auto lOutcome =
        RunCommand(lCommand, {VARTEK_SPAWNER, "--exit", VARTEK_SLEEPER, "300"}, lDir.Path());
    ASSERT_TRUE(lOutcome);
    EXPECT_FALSE(lOutcome->Killed);
    EXPECT_EQ(lOutcome->ExitCode, 0);
    const DWORD lChild = childIn(lOutcome->Output);
    ASSERT_GT(lChild, 0u) << lOutcome->Output.toStdString();
    const HANDLE lProcess = ::OpenProcess(SYNCHRONIZE, FALSE, lChild);
    ASSERT_NE(lProcess, nullptr);
    EXPECT_EQ(::WaitForSingleObject(lProcess, 500), DWORD(WAIT_TIMEOUT));
    ::CloseHandle(lProcess);
    kill(lChild);
}

} // namespace
