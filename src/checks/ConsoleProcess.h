#pragma once
// The miner console test: is a process of the miner's console running?
#include <QString>
#include <vector>

struct TProcessRecord {
    QString ProcessName;
};
using TProcessList = std::vector<TProcessRecord>;

// The console names looked for when the settings name none: the miners'
// own executables here, the command interpreter on Windows.
QString DefaultConsoleProcessNames();

void AddProcessName(TProcessList& aList, const QString& aValue);

// Empties aList and fills it with the executable names of the running
// processes; stays empty when they cannot be listed.
void FillProcessList(TProcessList& aList);

// True when a name in aList equals one of the comma-separated
// aConsoleProcessNames, both with the letters A-Z lowered (no other letters
// change). Names are trimmed; empty names are ignored.
bool IsConsoleProcessFound(const TProcessList& aList, const QString& aConsoleProcessNames);
