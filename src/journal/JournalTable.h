#pragma once
// One day's journal as a table for a person at a terminal: one row per run
// with its start, duration, card counts, reason and miner line.
#include <QString>

class TIniFile;

// The table of the runs in `aDay` (a loaded day file); `aTitle` heads it.
// Values the file lacks show as "-". Control characters in values (the
// miner line comes from a web page) are shown as "?" so that they cannot
// steer the terminal.
QString JournalTableText(const TIniFile& aDay, const QString& aTitle);
