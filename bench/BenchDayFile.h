#pragma once
// A day of the reboot journal as a rig leaves it, for the benchmarks.
#include "core/IniFile.h"
#include "journal/Journal.h"

#include <QDir>

// The day file of `aDay` in `aDir` with `aRuns` runs, each with the keys the
// program writes; the last one still under way.
inline void WriteBenchDayFile(const QString& aDir, const QDate& aDay, int aRuns) {
    TIniFile ini(QDir(aDir).filePath(LogFileName(aDay)));
    const auto put = [&](const char* aPrefix, int aRun, const QString& aValue) {
        ini.WriteString(cLogSection, QLatin1String(aPrefix) + QString::number(aRun), aValue);
    };
    ini.WriteInteger(cLogSection, QStringLiteral("StartCount"), aRuns);
    for (int n = 1; n <= aRuns; ++n) {
        put("spl_", n - 1, cLogSeparator);
        put("StartTime_", n, LogTimeText(n * 80));
        put("AMD_CARDS_COUNT_", n, QStringLiteral("2"));
        put("NVIDIA_CARDS_COUNT_", n, QStringLiteral("6"));
        if (n < aRuns) {
            put("RebootReson_", n,
                QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU1. Code -3."));
            put("LastMinerLine_", n, QStringLiteral("1: 30.061 MH/s (6) 2: 0.000 MH/s (0)"));
            put("DurationOfWork_", n, LogTimeText(80));
        }
    }
    ini.Save();
}
