// The journal as the window keeps it: a run opened at every start, closed
// with its duration at the next, and a new day file after midnight.
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "support/WindowFixture.h"

#include <QFile>
#include <gtest/gtest.h>

using testsupport::TWindowFixture;

namespace {

QString journalText(const TWindowFixture& f, const char* aFile) {
    return QString::fromUtf8(f.Dir.Read(aFile));
}

// A day file the program starts has the line breaks of the system's tools.
const QString n = QString::fromLatin1(testsupport::kEol);

TEST(JournalWindowTest, EachStartOpensARunAndClosesThePreviousOne) {
    TWindowFixture f;
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)));
    TfrmMainUSB& first = f.Start();
    EXPECT_EQ(first.Rig().StartsCount(), 0);
    EXPECT_TRUE(first.Rig().LogsList().empty());
    EXPECT_EQ(journalText(f, "13.12.2024.ini"), "[LOG_DATA]" + n + "StartCount=1" + n +
                                                    "spl_0=" + QString(47, '_') + n +
                                                    "StartTime_1=8:00:00" + n);

    // Killed, or the rig froze: no close path ran.
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(10, 20, 5)));
    TfrmMainUSB& second = f.RestartAfterKill();
    EXPECT_EQ(second.Rig().StartsCount(), 1);
    ASSERT_EQ(second.Rig().LogsList().size(), 1u);
    const TLogItem& run = second.Rig().LogsList().front();
    EXPECT_EQ(run.LogLineNum, 1);
    EXPECT_EQ(run.LogStartTime, "2024-12-13 10:20:05");
    EXPECT_EQ(run.LogDurationOfWork, "2:20:05");
    EXPECT_EQ(run.LogRebootReson, "OS was frozen. Зависла ОС.");

    // Every later call sees the current run as well.
    second.Rig().MakeLog(1, "Internet. Пропал доступ к Интернет.");
    ASSERT_EQ(second.Rig().LogsList().size(), 2u);
    EXPECT_EQ(second.Rig().LogsList().back().LogStartTime, "2024-12-13 0:00:00");
    EXPECT_EQ(second.Rig().LogsList().back().LogRebootReson, "Internet. Пропал доступ к Интернет.");
}

// Closing the window, SIGTERM, a log-off and taskkill all end in the close
// path: the next start marks the run as the owner's close, not a freeze, and
// a reason the run kept stays.
TEST(JournalWindowTest, ARunTheOwnerClosedIsNoFreeze) {
    TWindowFixture f;
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)));
    f.Start();
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(9, 0, 0)));
    TfrmMainUSB& second = f.Restart();
    ASSERT_EQ(second.Rig().LogsList().size(), 1u);
    EXPECT_EQ(second.Rig().LogsList()[0].LogRebootReson, cClosedByOwnerReson);
    EXPECT_TRUE(second.Rig().LogsList()[0].LogClosedByOwner);
    EXPECT_EQ(second.Rig().LogsList()[0].LogDurationOfWork, "1:00:00");
    const QString day = journalText(f, "13.12.2024.ini");
    EXPECT_TRUE(day.contains(n + "ClosedByOwner_1=9:00:00" + n)) << day.toStdString();
    EXPECT_TRUE(day.contains(n + "RebootReson_1=" + cClosedByOwnerReson + n));

    second.Rig().MakeLog(loRebootReson, "Internet. Пропал доступ к Интернет.");
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(9, 30, 0)));
    TfrmMainUSB& third = f.Restart();
    ASSERT_EQ(third.Rig().LogsList().size(), 2u);
    EXPECT_EQ(third.Rig().LogsList()[1].LogRebootReson, "Internet. Пропал доступ к Интернет.");
    EXPECT_TRUE(third.Rig().LogsList()[1].LogClosedByOwner);
    // The window closed twice (closeEvent, then the toolkit's quit) is one close.
    third.close();
    third.close();
    EXPECT_EQ(journalText(f, "13.12.2024.ini").count("ClosedByOwner_3="), 1);
}

TEST(JournalWindowTest, DayRollOverAndADeletedFileStartANewDay) {
    TWindowFixture f;
    f.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(23, 59, 30)));
    TfrmMainUSB& w = f.Start();
    w.Rig().MakeLog(1, "Phoenix. Stop responding. Code -2.");

    f.Clock.Set(QDateTime(QDate(2024, 12, 14), QTime(0, 0, 30)));
    w.Rig().tCheckLogFileTimer();
    EXPECT_EQ(w.Rig().StartsCount(), 0);
    const QString newDay = "[LOG_DATA]" + n + "StartCount=1" + n + "spl_0=" + QString(47, '_') + n +
                           "StartTime_1=0:00:01" + n;
    EXPECT_EQ(journalText(f, "14.12.2024.ini"), newDay);
    EXPECT_TRUE(
        journalText(f, "13.12.2024.ini").contains("RebootReson_1=Phoenix. Stop responding."));

    // The run goes on as run 1 of the new day.
    w.Rig().MakeLog(1, "Internet. Пропал доступ к Интернет.");
    EXPECT_TRUE(journalText(f, "14.12.2024.ini")
                    .endsWith("RebootReson_1=Internet. Пропал доступ к Интернет." + n));

    ASSERT_TRUE(QFile::remove(f.Dir.File("14.12.2024.ini")));
    f.Clock.Set(QDateTime(QDate(2024, 12, 14), QTime(15, 0, 0)));
    w.Rig().tCheckLogFileTimer();
    EXPECT_EQ(journalText(f, "14.12.2024.ini"), newDay);
    w.Rig().tCheckLogFileTimer(); // an existing file is left alone
    EXPECT_EQ(journalText(f, "14.12.2024.ini"), newDay);
}

} // namespace
