// The miner console test against the processes /proc shows: real processes
// under the miners' names, names longer than the kernel keeps, zombies.
#include "checks/ConsoleProcess.h"
#include "platform/Processes.h"
#include "support/NamedProcess.h"
#include "support/TestSupport.h"
#include "support/ZombieProcess.h"

#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(ConsoleProcess, DefaultNamesAreTheMiners) {
    EXPECT_EQ(DefaultConsoleProcessNames(), QStringLiteral("phoenixminer,ethdcrminer64"));
}

bool Found(const QString& aConsoleNames) {
    TProcessList list;
    FillProcessList(list);
    EXPECT_FALSE(list.empty());
    return IsConsoleProcessFound(list, aConsoleNames);
}

TEST(ConsoleProcess, FindsARunningMinerUntilItEnds) {
    ASSERT_FALSE(Found(DefaultConsoleProcessNames())) << "a miner runs on this machine";
    testsupport::TNamedProcess miner(QStringLiteral("phoenixminer"));
    ASSERT_TRUE(miner.Started());
    EXPECT_TRUE(Found(DefaultConsoleProcessNames()));
    EXPECT_FALSE(Found(QStringLiteral("cmd.exe")));
    miner.Stop();
    EXPECT_FALSE(Found(DefaultConsoleProcessNames()));
}

// The kernel keeps only 15 characters of a process's name.
TEST(ConsoleProcess, NamesLongerThanTheKernelKeepsAreWhole) {
    testsupport::TTempDir dir;
    const QString name = QStringLiteral("phoenixminer-rig-0001");
    testsupport::TNamedProcess miner(name);
    ASSERT_TRUE(miner.Started());
    const std::vector<std::string> names = platform::processNames();
    EXPECT_NE(std::find(names.begin(), names.end(), name.toStdString()), names.end());
    EXPECT_TRUE(Found(QStringLiteral("ethdcrminer64, PhoenixMiner-Rig-0001")));
    EXPECT_FALSE(Found(name.left(15)));
}

// A miner that died but whose parent has not waited for it yet shows in /proc
// as a zombie: nothing runs there. A miner whose first thread ended while its
// other threads mine on is a zombie leader too, and it still runs.
TEST(ConsoleProcess, ExitedButUnreapedMinerIsNotRunning) {
    testsupport::TZombieProcess dead(QStringLiteral("phoenixminer"));
    ASSERT_TRUE(dead.IsZombie());
    EXPECT_FALSE(Found(DefaultConsoleProcessNames()));

    testsupport::TNamedProcess working(QStringLiteral("ethdcrminer64"),
                                       QStringLiteral(VARTEK_LEADER_EXITS_EARLY), {});
    ASSERT_TRUE(working.Started());
    testsupport::TProcessState state;
    for (int i = 0; i < 250 && state.State != 'Z'; ++i) {
        QThread::msleep(20);
        state = testsupport::ProcessState(working.Pid());
    }
    ASSERT_EQ(state.State, 'Z');
    ASSERT_EQ(state.Threads, 2);
    EXPECT_TRUE(Found(DefaultConsoleProcessNames()));
}

} // namespace
