// A reset can cut a journal save at any instant: each cut must leave the day
// file complete, as it was before the save or after it.
#include "journal/Journal.h"

#include "core/IniFile.h"
#include "support/SaveCrashHarness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using testsupport::cStressDate;

TMakeLogResult logAt(const QString& aDir, const QTime& aTime, int aOperId, const QString& aReson) {
    return MakeLog(aDir, QDateTime(cStressDate, aTime), aOperId, aReson);
}

// The day file with run 3's reason and miner line set to the given counters.
QString expectedText(const QString& aBase, int aReson, int aLine) {
    TIniFile ini(QString{});
    ini.LoadFromText(aBase);
    ini.WriteString(cLogSection, QStringLiteral("RebootReson_3"), testsupport::StressReson(aReson));
    ini.WriteString(cLogSection, QStringLiteral("LastMinerLine_3"),
                    testsupport::StressMinerLine(aLine));
    return ini.ToText();
}

TEST(JournalCrash, KilledSavesLeaveACompleteDayFile) {
    testsupport::TTempDir dir;
    for (const QTime& start : {QTime(8, 0, 0), QTime(9, 0, 0), QTime(10, 0, 0)}) {
        logAt(dir.Path(), start, loNewRun, {});
        logAt(dir.Path(), start, loAmdCardsCount, QStringLiteral("2"));
        logAt(dir.Path(), start, loNvidiaCardsCount, QStringLiteral("1"));
    }
    logAt(dir.Path(), QTime(11, 0, 0), loRebootReson, testsupport::StressReson(0));
    logAt(dir.Path(), QTime(11, 0, 0), loLastMinerLine, testsupport::StressMinerLine(0));
    const QString name = LogFileName(cStressDate);
    const QString base = QString::fromUtf8(dir.Read(name));

    int lastReson = 0;
    const auto check = [&]() -> QString {
        const QString text = QString::fromUtf8(dir.Read(name));
        TIniFile ini(QString{});
        ini.LoadFromText(text);
        const int reson =
            testsupport::StressCounterOf(ini.ReadString(cLogSection, "RebootReson_3", {}));
        const int line =
            testsupport::StressCounterOf(ini.ReadString(cLogSection, "LastMinerLine_3", {}));
        if (reson < lastReson || (line != reson && line != reson - 1) ||
            text != expectedText(base, reson, line))
            return QStringLiteral("after reason %1 the file reads:\n%2").arg(lastReson).arg(text);
        lastReson = reson;
        return {};
    };
    const QString fault =
        testsupport::KillDuringSaves({QStringLiteral("journal"), dir.Path()}, 200, check);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
    // At least some kills must have come after saves had begun.
    EXPECT_GT(lastReson, 0);
    RecordProperty("saves", lastReson);
}

} // namespace
