// The rig's reboot journal in a temporary program folder against a clock the
// test sets, without a window: the runs it keeps, a run opened at every start
// and closed with its duration at the next, a new day file after midnight, a
// journal that cannot be written said once in red until a write goes
// through, and the pause toggle with what it leaves in the journal.
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "rig/Rig.h"
#include "support/RigFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <gtest/gtest.h>

namespace {

struct TJournalRig {
    explicit TJournalRig(const QString& aDir) {
        TRigEnvironment env;
        env.ProgramDir = aDir;
        env.Clock = &Clock;
        Rig = std::make_unique<TRig>(env);
        QObject::connect(Rig.get(), &TRig::LogLine, Rig.get(),
                         [this](const QString& aMsg, int aKind) {
                             Lines.append({aMsg, aKind});
                         });
        const auto mark = [this](const char* aWhat) {
            return [this, aWhat] { Lines.append({QString::fromLatin1(aWhat), -1}); };
        };
        QObject::connect(Rig.get(), &TRig::LogCleared, Rig.get(), mark("<cleared>"));
        QObject::connect(Rig.get(), &TRig::HeartbeatPaused, Rig.get(), mark("<paused>"));
        QObject::connect(Rig.get(), &TRig::HeartbeatResumed, Rig.get(), mark("<resumed>"));
    }
    testsupport::TManualClock Clock;
    std::unique_ptr<TRig> Rig;
    QList<QPair<QString, int>> Lines;
};

TEST(RigJournalTest, EachStartOpensARunAndTheListFollowsTheDayFile) {
    testsupport::TTempDir dir;
    {
        TJournalRig r(dir.Path());
        r.Rig->MakeLog(loNewRun, QString());
        r.Rig->MakeLog(loRebootReson, QStringLiteral("Internet. Пропал доступ к Интернет."));
        EXPECT_EQ(r.Rig->StartsCount(), 1);
        ASSERT_EQ(r.Rig->LogsList().size(), 1u);
        EXPECT_EQ(r.Rig->LogsList()[0].LogRebootReson, "Internet. Пропал доступ к Интернет.");
        EXPECT_TRUE(r.Lines.isEmpty());
    }
    TJournalRig next(dir.Path());
    next.Clock.AdvanceSecs(3600);
    next.Rig->MakeLog(loNewRun, QString());
    // Each call gives the count as it read it: the new run shows from the
    // next one on (the heartbeat's code 6 every second).
    EXPECT_EQ(next.Rig->StartsCount(), 1);
    next.Rig->MakeLog(loClearUsbReson, QString());
    EXPECT_EQ(next.Rig->StartsCount(), 2);
    ASSERT_EQ(next.Rig->LogsList().size(), 2u);
    EXPECT_EQ(next.Rig->LogsList()[0].LogRebootReson, "Internet. Пропал доступ к Интернет.");
    EXPECT_TRUE(dir.Exists(QStringLiteral("13.12.2024.ini")));
}

TEST(RigJournalTest, AJournalThatCannotBeWrittenIsSaidOnceUntilAWriteGoesThrough) {
    testsupport::TTempDir dir;
    const QString gone = dir.File(QStringLiteral("gone")); // nobody can create files there
    TJournalRig r(gone);
    r.Rig->MakeLog(loNewRun, QString());
    r.Rig->MakeLog(loRebootReson, QStringLiteral("Internet. Пропал доступ к Интернет."));
    r.Rig->tCheckLogFileTimer();
    ASSERT_EQ(r.Lines.size(), 1);
    EXPECT_TRUE(r.Lines[0].first.startsWith("Не удалось записать журнал перезагрузок ("));
    EXPECT_EQ(r.Lines[0].second, ekError);

    // The folder comes: the next write ends the streak, a later failure is
    // said again.
    ASSERT_TRUE(QDir().mkpath(gone));
    r.Rig->MakeLog(loNewRun, QString());
    EXPECT_EQ(r.Lines.size(), 1);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    r.Rig->MakeLog(loNewRun, QString());
    EXPECT_EQ(r.Lines.size(), 2);
}

// A pause empties the log before it says so; a resume withdraws the reason
// the run recorded (no reboot came of it) and says so below what is there.
TEST(RigJournalTest, ThePauseToggleSaysEachWayAndAResumeWithdrawsTheReason) {
    testsupport::TTempDir dir;
    TJournalRig r(dir.Path());
    r.Rig->MakeLog(loNewRun, QString());
    r.Rig->MakeLog(loRebootReson, QStringLiteral("Internet. Пропал доступ к Интернет."));
    using TLine = QPair<QString, int>;
    r.Rig->PauseHeartbeat();
    EXPECT_FALSE(r.Rig->HeartbeatOn());
    EXPECT_EQ(r.Rig->PausedSinceSeconds(), r.Clock.Now().toSecsSinceEpoch());
    r.Clock.AdvanceSecs(90);
    r.Rig->ResumeHeartbeat();
    EXPECT_TRUE(r.Rig->HeartbeatOn());
    EXPECT_EQ(r.Rig->PausedSinceSeconds(), 0);
    EXPECT_EQ(r.Lines, (QList<TLine>{{"<cleared>", -1},
                                     {"Пинг приостановлен!", ekInfo},
                                     {"<paused>", -1},
                                     {"Пинг возобновлён.", ekInfo},
                                     {"<resumed>", -1}}));
    ASSERT_EQ(r.Rig->LogsList().size(), 1u);
    EXPECT_EQ(r.Rig->LogsList()[0].LogRebootReson, "");
    EXPECT_TRUE(QString::fromUtf8(dir.Read(QStringLiteral("13.12.2024.ini")))
                    .contains("Internet. Пропал доступ к Интернет."));
}

QString journalText(const testsupport::TRigFixture& f, const char* aFile) {
    return QString::fromUtf8(f.Dir.Read(aFile));
}

// A day file the program starts has the line breaks of the system's tools.
const QString n = QString::fromLatin1(testsupport::kEol);

TEST(JournalTest, EachStartOpensARunAndClosesThePreviousOne) {
    testsupport::TRigFixture f;
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)));
    TRig& first = f.Start();
    EXPECT_EQ(first.StartsCount(), 0);
    EXPECT_TRUE(first.LogsList().empty());
    EXPECT_EQ(journalText(f, "13.12.2024.ini"), "[LOG_DATA]" + n + "StartCount=1" + n +
                                                    "spl_0=" + QString(47, '_') + n +
                                                    "StartTime_1=8:00:00" + n);

    // Killed, or the rig froze: no close path ran.
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(10, 20, 5)));
    TRig& second = f.RestartAfterKill();
    EXPECT_EQ(second.StartsCount(), 1);
    ASSERT_EQ(second.LogsList().size(), 1u);
    const TLogItem& run = second.LogsList().front();
    EXPECT_EQ(run.LogLineNum, 1);
    EXPECT_EQ(run.LogStartTime, "2024-12-13 10:20:05");
    EXPECT_EQ(run.LogDurationOfWork, "2:20:05");
    EXPECT_EQ(run.LogRebootReson, "OS was frozen. Зависла ОС.");

    // Every later call sees the current run as well.
    second.MakeLog(1, "Internet. Пропал доступ к Интернет.");
    ASSERT_EQ(second.LogsList().size(), 2u);
    EXPECT_EQ(second.LogsList().back().LogStartTime, "2024-12-13 0:00:00");
    EXPECT_EQ(second.LogsList().back().LogRebootReson, "Internet. Пропал доступ к Интернет.");
}

// Closing the window, SIGTERM, a log-off and taskkill all end in the close
// path: the next start marks the run as the owner's close, not a freeze, and
// a reason the run kept stays.
TEST(JournalTest, ARunTheOwnerClosedIsNoFreeze) {
    testsupport::TRigFixture f;
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)));
    f.Start();
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(9, 0, 0)));
    TRig& second = f.Restart();
    ASSERT_EQ(second.LogsList().size(), 1u);
    EXPECT_EQ(second.LogsList()[0].LogRebootReson, cClosedByOwnerReson);
    EXPECT_TRUE(second.LogsList()[0].LogClosedByOwner);
    EXPECT_EQ(second.LogsList()[0].LogDurationOfWork, "1:00:00");
    const QString day = journalText(f, "13.12.2024.ini");
    EXPECT_TRUE(day.contains(n + "ClosedByOwner_1=9:00:00" + n)) << day.toStdString();
    EXPECT_TRUE(day.contains(n + "RebootReson_1=" + cClosedByOwnerReson + n));

    second.MakeLog(loRebootReson, "Internet. Пропал доступ к Интернет.");
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(9, 30, 0)));
    TRig& third = f.Restart();
    ASSERT_EQ(third.LogsList().size(), 2u);
    EXPECT_EQ(third.LogsList()[1].LogRebootReson, "Internet. Пропал доступ к Интернет.");
    EXPECT_TRUE(third.LogsList()[1].LogClosedByOwner);
    // Closed twice (a window's close, then the toolkit's quit) is one close.
    third.Close();
    third.Close();
    EXPECT_EQ(journalText(f, "13.12.2024.ini").count("ClosedByOwner_3="), 1);
}

TEST(JournalTest, DayRollOverAndADeletedFileStartANewDay) {
    testsupport::TRigFixture f;
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(23, 59, 30)));
    TRig& rig = f.Start();
    rig.MakeLog(1, "Phoenix. Stop responding. Code -2.");

    f.Clock.Set(QDateTime(QDate(2024, 12, 14), QTime(0, 0, 30)));
    rig.tCheckLogFileTimer();
    EXPECT_EQ(rig.StartsCount(), 0);
    const QString newDay = "[LOG_DATA]" + n + "StartCount=1" + n + "spl_0=" + QString(47, '_') + n +
                           "StartTime_1=0:00:01" + n;
    EXPECT_EQ(journalText(f, "14.12.2024.ini"), newDay);
    EXPECT_TRUE(
        journalText(f, "13.12.2024.ini").contains("RebootReson_1=Phoenix. Stop responding."));

    // The run goes on as run 1 of the new day.
    rig.MakeLog(1, "Internet. Пропал доступ к Интернет.");
    EXPECT_TRUE(journalText(f, "14.12.2024.ini")
                    .endsWith("RebootReson_1=Internet. Пропал доступ к Интернет." + n));

    ASSERT_TRUE(QFile::remove(f.Dir.File("14.12.2024.ini")));
    f.Clock.Set(QDateTime(QDate(2024, 12, 14), QTime(15, 0, 0)));
    rig.tCheckLogFileTimer();
    EXPECT_EQ(journalText(f, "14.12.2024.ini"), newDay);
    rig.tCheckLogFileTimer(); // an existing file is left alone
    EXPECT_EQ(journalText(f, "14.12.2024.ini"), newDay);
}

} // namespace
