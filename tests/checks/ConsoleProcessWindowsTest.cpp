// The miner console test against Windows' process list: the command
// interpreter by default, a console under any name, whatever its case.
#include "checks/ConsoleProcess.h"
#include "support/NamedProcess.h"

#include <gtest/gtest.h>

namespace {

bool Found(const QString& aConsoleNames) {
    TProcessList list;
    FillProcessList(list);
    EXPECT_FALSE(list.empty());
    return IsConsoleProcessFound(list, aConsoleNames);
}

TEST(ConsoleProcessWindows, TheDefaultIsTheCommandInterpreter) {
    EXPECT_EQ(DefaultConsoleProcessNames(), QStringLiteral("cmd.exe"));
}

TEST(ConsoleProcessWindows, FindsARunningConsoleUntilItEnds) {
    ASSERT_FALSE(Found(QStringLiteral("PhoenixMiner.exe"))) << "a miner runs on this machine";
    testsupport::TNamedProcess miner(QStringLiteral("PhoenixMiner"));
    ASSERT_TRUE(miner.Started());
    EXPECT_EQ(miner.Name(), QStringLiteral("PhoenixMiner.exe"));
    EXPECT_TRUE(Found(QStringLiteral("ethdcrminer64.exe, phoenixminer.exe")));
    EXPECT_FALSE(Found(QStringLiteral("phoenixminer"))); // the list names files
    miner.Stop();
    EXPECT_FALSE(Found(QStringLiteral("phoenixminer.exe")));
}

} // namespace
