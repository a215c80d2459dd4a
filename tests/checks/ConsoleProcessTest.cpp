// The miner console test's rule: which names count as the console.
#include "checks/ConsoleProcess.h"

#include <gtest/gtest.h>

namespace {

TProcessList ListOf(std::initializer_list<const char*> aNames) {
    TProcessList list;
    for (const char* name : aNames)
        AddProcessName(list, QString::fromUtf8(name));
    return list;
}

struct TMatchCase {
    const char* Name;
    TProcessList Processes;
    const char* ConsoleNames;
    bool Found;
};

// Built before main, since ListOf runs while globals are initialized: AddProcessName must not
// depend on anything set up later. In EntriesTrimmed the setting splits into "ethdcrminer64" and
// "PhoenixMiner", and the second matches whatever its case. In EmptyEntriesIgnored a process with
// an empty name must not match the blank entries.
const TMatchCase kMatchCases[] = {
    {"MinerRunning", ListOf({"systemd", "bash", "PhoenixMiner"}), "phoenixminer,ethdcrminer64",
     true},
    {"SecondNameOfTheList", ListOf({"bash", "EthDcrMiner64"}), "phoenixminer,ethdcrminer64", true},
    {"NoMiner", ListOf({"systemd", "bash", "sleep"}), "phoenixminer,ethdcrminer64", false},
    {"WindowsInterpreterAnyCase", ListOf({"explorer.exe", "CMD.EXE"}), "cmd.exe", true},
    {"EntriesTrimmed", ListOf({"bash", "phoenixminer"}), " ethdcrminer64 ,\tPhoenixMiner ", true},
    {"WholeNamesOnly", ListOf({"phoenixminer.sh", "phoenix"}), "phoenixminer", false},
    {"EmptyEntriesIgnored", ListOf({"bash", ""}), ",, ,", false},
    {"OnlyAsciiLettersLowered", ListOf({"ФЕНИКС"}), "феникс", false},
    {"EmptyProcessList", ListOf({}), "phoenixminer", false},
};

TEST(ConsoleProcess, MatchesNamesOfTheList) {
    for (const TMatchCase& c : kMatchCases)
        EXPECT_EQ(IsConsoleProcessFound(c.Processes, QString::fromUtf8(c.ConsoleNames)), c.Found)
            << c.Name;
}

} // namespace
