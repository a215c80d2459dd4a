#include "journal/Journal.h"

#include "core/IniFile.h"
#include "journal/JournalFixture.h"
#include "platform/FileSystem.h"
#include "support/FileSystemProbe.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using journaltest::cMinerLine;
using journaltest::cPhoenixReson;
using journaltest::JournalTest;

// What identifies one version of a file on disk: a save always replaces
// the file by a new one, so an unchanged identity means no save happened.
struct TFileStamp {
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
    long long ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp stampOf(const QString& aPath) {
    const std::optional<platform::FileStamp> s = platform::fileStamp(aPath.toStdString());
    EXPECT_TRUE(s) << aPath.toStdString();
    return s ? TFileStamp{s->device, s->inode, s->modifiedNs} : TFileStamp{};
}

TEST(JournalFormat, FileNameAndJournalDate) {
    EXPECT_EQ(LogFileName(QDate(2024, 12, 13)), QStringLiteral("13.12.2024.ini"));
    EXPECT_EQ(LogFileName(QDate(2025, 1, 2)), QStringLiteral("02.01.2025.ini"));

    // Only the exact form with two-digit day and month and four-digit year is accepted. Anything
    // else gives 1899-12-31, so "2.1.2025" is refused although it names a real day.
    const struct {
        const char* Text;
        const char* Date;
    } cases[] = {
        {"13.12.2024", "2024-12-13"},  {"02.01.2025", "2025-01-02"}, {"2.1.2025", "1899-12-31"},
        {"13.12.20245", "1899-12-31"}, {"", "1899-12-31"},           {"13.12.24", "1899-12-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalDate(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Date)) << c.Text;
}

TEST(JournalFormat, TimesAreHoursWithoutLeadingZero) {
    // Seconds outside the day are clamped: -5 reads as 0 and 90000 as 86399. Inside it, 8105 is 2
    // * 3600 + 15 * 60 + 5, giving "2:15:05".
    const struct {
        int Secs;
        const char* Text;
    } cases[] = {{0, "0:00:00"},     {1, "0:00:01"},      {9 * 3600 + 5 * 60 + 7, "9:05:07"},
                 {8105, "2:15:05"},  {86399, "23:59:59"}, {-5, "0:00:00"},
                 {90000, "23:59:59"}};
    for (const auto& c : cases)
        EXPECT_EQ(LogTimeText(c.Secs), QString::fromUtf8(c.Text)) << c.Secs;

    // Parsing is looser than formatting: leading zeros and outer spaces are optional, so three
    // spellings give 9 * 3600 + 5 * 60 + 7 = 32707. Missing seconds, fields out of range and
    // trailing text give -1, which cannot be mistaken for a time of day.
    const struct {
        const char* Text;
        int Secs;
    } parses[] = {{"9:05:07", 32707}, {"09:05:07", 32707}, {" 9:5:7 ", 32707},
                  {"0:00:01", 1},     {"23:59:59", 86399}, {"24:00:00", -1},
                  {"9:60:00", -1},    {"9:05", -1},        {"", -1},
                  {"garbage", -1},    {"9:05:07 PM", -1}};
    for (const auto& p : parses)
        EXPECT_EQ(ParseLogTime(QString::fromUtf8(p.Text)), p.Secs) << p.Text;
}

TEST_F(JournalTest, FirstStartOfTheDayOpensRunOne) {
    // The result of loNewRun covers the runs before the new one, hence a count of 0 and an empty
    // list although the file already says StartCount=1.
    const TMakeLogResult first = Log(QTime(8, 0, 0), loNewRun);
    EXPECT_EQ(first.StartsCount, 0);
    EXPECT_TRUE(first.LogsList.empty());
    EXPECT_FALSE(first.SaveFailed);
    EXPECT_EQ(Text(), FileText({"StartCount=1", "spl_0=" + cLogSeparator, "StartTime_1=8:00:00"}));

    // Any later code counts the open run too, so the same file now gives one entry.
    const TMakeLogResult next = Log(QTime(8, 0, 1), loClearUsbReson);
    EXPECT_EQ(next.StartsCount, 1);
    ASSERT_EQ(next.LogsList.size(), 1u);
    const TLogItem& run = next.LogsList[0];
    EXPECT_EQ(run.LogLineNum, 1);
    // LogStartTime of a run is the moment the following run began, not its own start. With no
    // following run it stays at midnight, and the duration at zero.
    EXPECT_EQ(run.LogStartTime, QStringLiteral("2024-12-13 0:00:00"));
    EXPECT_EQ(run.LogDurationOfWork, QStringLiteral("0:00:00"));
    EXPECT_EQ(run.LogRebootReson, QString());
    EXPECT_EQ(run.LogLastMinerLine, QString());
}

// Run 1 starts at 9:05:07 and run 2 at 11:20:12, so closing run 1 must record 2:15:05. A run that
// ends without a reason, or with an empty one, is put down as a freeze.
TEST_F(JournalTest, NextStartClosesTheRunWithDurationAndReason) {
    const struct {
        const char* Name;
        QString Reson;    // recorded by run 1, empty for none
        QString Expected; // RebootReson_1 after the next start
    } cases[] = {
        {"no reason: freeze", QString(), cFrozenReson},
        {"reason kept", cPhoenixReson, cPhoenixReson},
        {"withdrawn USB reason: freeze", cUsbDriverReson, cFrozenReson},
    };
    for (const auto& c : cases) {
        // All cases use the same date and so the same file name. A directory per case keeps one
        // case's runs out of the next.
        testsupport::TTempDir dir;
        const auto log = [&](const QTime& aTime, int aOperId, const QString& aReson = {}) {
            return MakeLog(dir.Path(), QDateTime(FDay, aTime), aOperId, aReson);
        };
        log(QTime(9, 5, 7), loNewRun);
        if (!c.Reson.isEmpty())
            log(QTime(10, 0, 0), loRebootReson, c.Reson);
        // Sent in every case: it must empty the USB reason, leave the other reason alone and do
        // nothing when there is none.
        log(QTime(10, 0, 1), loClearUsbReson);
        const TMakeLogResult r = log(QTime(11, 20, 12), loNewRun);

        TIniFile ini(dir.File(LogFileName(FDay)));
        ini.Load();
        EXPECT_EQ(ini.ReadString(cLogSection, "DurationOfWork_1", {}), "2:15:05") << c.Name;
        EXPECT_EQ(ini.ReadString(cLogSection, "RebootReson_1", {}), c.Expected) << c.Name;
        EXPECT_EQ(ini.ReadString(cLogSection, "StartTime_2", {}), "11:20:12") << c.Name;
        EXPECT_EQ(ini.ReadInteger(cLogSection, "StartCount", 0), 2) << c.Name;
        EXPECT_EQ(ini.ReadString(cLogSection, "spl_1", {}), cLogSeparator) << c.Name;
        // After code 0 the list ends with the run just closed, dated by the
        // start of the new one.
        EXPECT_EQ(r.StartsCount, 1) << c.Name;
        ASSERT_EQ(r.LogsList.size(), 1u) << c.Name;
        EXPECT_EQ(r.LogsList[0].LogStartTime, "2024-12-13 11:20:12") << c.Name;
        EXPECT_EQ(r.LogsList[0].LogDurationOfWork, "2:15:05") << c.Name;
        EXPECT_EQ(r.LogsList[0].LogRebootReson, c.Expected) << c.Name;
    }
}

TEST_F(JournalTest, CodesWriteNothingBeforeTheFirstRunOfTheDay) {
    // Leaves out 0, which opens a run, and 3, which is unknown. The rest need a current run, and
    // having none is not an error: no file appears and SaveFailed stays false.
    for (const int code : {1, 2, 4, 5, 6}) {
        const TMakeLogResult r = Log(QTime(0, 0, 30), code, cUsbDriverReson);
        EXPECT_EQ(r.StartsCount, 0) << code;
        EXPECT_TRUE(r.LogsList.empty()) << code;
        EXPECT_FALSE(r.SaveFailed) << code;
        EXPECT_TRUE(r.Error.isEmpty()) << code;
        EXPECT_FALSE(FDir.Exists(LogFileName(FDay))) << code;
    }
}

TEST_F(JournalTest, UnknownCodeOnlyReadsTheJournal) {
    Start(QTime(8, 0, 0));
    const TFileStamp before = stampOf(Path());
    // Code 3 has no meaning to the journal, so its text must not reach the file, yet the list is
    // still built.
    const TMakeLogResult r = Log(QTime(9, 0, 0), 3, QStringLiteral("x"));
    EXPECT_EQ(r.StartsCount, 1);
    EXPECT_EQ(r.LogsList.size(), 1u);
    EXPECT_EQ(stampOf(Path()), before);
}

TEST_F(JournalTest, CodesFillTheCurrentRun) {
    Start(QTime(8, 0, 0));
    Log(QTime(9, 0, 0), loRebootReson, QStringLiteral("Internet is down"));
    Log(QTime(9, 0, 1), loRebootReson, cPhoenixReson); // the later reason stands
    Log(QTime(9, 0, 1), loLastMinerLine, cMinerLine);
    const TMakeLogResult r = Log(QTime(9, 0, 2), loClearUsbReson); // not the USB text: kept

    EXPECT_EQ(Value("RebootReson_1"), cPhoenixReson);
    EXPECT_EQ(Value("LastMinerLine_1"), cMinerLine);
    EXPECT_EQ(Value("AMD_CARDS_COUNT_1"), "2");
    EXPECT_EQ(Value("NVIDIA_CARDS_COUNT_1"), "0");
    // After any code but 0 the list ends with the run under way.
    ASSERT_EQ(r.LogsList.size(), 1u);
    EXPECT_EQ(r.LogsList[0].LogStartTime, "2024-12-13 0:00:00");
    EXPECT_EQ(r.LogsList[0].LogDurationOfWork, "0:00:00");
    EXPECT_EQ(r.LogsList[0].LogRebootReson, cPhoenixReson);
    EXPECT_EQ(r.LogsList[0].LogLastMinerLine, cMinerLine);
}

TEST_F(JournalTest, CodeSixWithdrawsOnlyTheUsbDriverReason) {
    Start(QTime(8, 0, 0));
    Log(QTime(9, 0, 0), loRebootReson, cUsbDriverReson);
    Log(QTime(9, 0, 1), loClearUsbReson);
    EXPECT_TRUE(Text().contains(journaltest::Eol() + "RebootReson_1=" + journaltest::Eol()))
        << Text().toStdString();
    EXPECT_EQ(Value("RebootReson_1"), QString());

    // The USB reason comes back and goes again with the heartbeat.
    Log(QTime(9, 0, 2), loRebootReson, cUsbDriverReson);
    EXPECT_EQ(Value("RebootReson_1"), cUsbDriverReson);
    Log(QTime(9, 0, 3), loClearUsbReson);
    EXPECT_EQ(Value("RebootReson_1"), QString());
}

// A check failed, the heartbeat stopped, the check passed again before the
// watchdog's delay ran out and the heartbeat resumed: that reason rebooted
// nothing. It moves into the run's note; how the run then ends decides its
// reason at the next start.
TEST_F(JournalTest, AReasonWithdrawnOnResumeGoesToTheNote) {
    const QString internet = QStringLiteral("Internet. Пропал доступ к Интернет.");
    const struct {
        const char* Name;
        std::function<void()> After; // what the run did after the resume
        QString Expected;            // RebootReson_1 at the next start
    } cases[] = {
        {"then killed: a freeze", [] {}, cFrozenReson},
        {"then closed: the owner's close",
         [this] { Log(QTime(9, 30, 0), loClosedByOwner, "9:30:00"); }, cClosedByOwnerReson},
        {"then a check failed for good: that reason",
         [&] { Log(QTime(9, 40, 0), loRebootReson, internet); }, internet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FDay = FDay.addDays(1); // a day file of its own
        Start(QTime(8, 0, 0));
        Log(QTime(9, 0, 0), loRebootReson, cPhoenixReson);
        Log(QTime(9, 0, 0), loLastMinerLine, cMinerLine);
        const TMakeLogResult resumed = Log(QTime(9, 2, 30), loWithdrawReson);
        EXPECT_TRUE(resumed.Saved);
        // The day file has this system's line breaks.
        const QString n = QString::fromLatin1(platform::nativeLineBreak());
        EXPECT_TRUE(Text().contains(n + "RebootReson_1=" + n)) << Text().toStdString();
        EXPECT_TRUE(Text().contains(n + "LastMinerLine_1=" + n));
        EXPECT_EQ(Value("WithdrawnReson_1"), "9:02:30 " + cPhoenixReson + " (" + cMinerLine + ")");
        ASSERT_EQ(resumed.LogsList.size(), 1u);
        EXPECT_EQ(resumed.LogsList[0].LogRebootReson, QString());
        EXPECT_EQ(resumed.LogsList[0].LogLastMinerLine, QString());
        // A resume with nothing recorded writes nothing.
        const TFileStamp before = stampOf(Path());
        EXPECT_FALSE(Log(QTime(9, 3, 0), loWithdrawReson).Saved);
        EXPECT_EQ(stampOf(Path()), before);

        c.After();
        Start(QTime(10, 0, 0));
        EXPECT_EQ(Value("RebootReson_1"), c.Expected);
        EXPECT_TRUE(Value("WithdrawnReson_1").startsWith("9:02:30 Phoenix."));
        EXPECT_EQ(Value("WithdrawnReson_2"), "<absent>");
    }
}

// Every withdrawal of a run is kept, oldest first, up to a bound; a check
// that flaps all day leaves a count of the older ones, not a file that grows
// without end. An entry never holds the separator.
TEST(JournalWithdrawnReson, EntriesAccumulateUpToTheBound) {
    const struct {
        const char* Name;
        QString Note;
        QString Reson;
        QString Line;
        QString Expected;
    } cases[] = {
        {"first", "", "Internet. Пропал доступ к Интернет.", "",
         "8:00:05 Internet. Пропал доступ к Интернет."},
        {"second", "7:00:00 A", "B", "", "7:00:00 A | 8:00:05 B"},
        {"miner line", "", "P", "1: 0.000 MH/s (0)", "8:00:05 P (1: 0.000 MH/s (0))"},
        {"separator in a page's line", "", "P", "1: 0 | 2: 0\n", "8:00:05 P (1: 0 / 2: 0)"},
        {"counted ones keep counting", "(+4) 7:00:00 A", "B", "", "(+4) 7:00:00 A | 8:00:05 B"},
        {"a hand-edited prefix is an entry", "(+x) A", "B", "", "(+x) A | 8:00:05 B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddWithdrawnReson(c.Note, 8 * 3600 + 5, c.Reson, c.Line), c.Expected) << c.Name;

    QString note;
    for (int i = 0; i < cMaxWithdrawnEntries + 3; ++i)
        note = AddWithdrawnReson(note, 3600 + i, QStringLiteral("R%1").arg(i), QString());
    const QStringList kept = note.split(QStringLiteral(" | "));
    ASSERT_EQ(kept.size(), cMaxWithdrawnEntries);
    EXPECT_EQ(kept.front(), "(+3) 1:00:03 R3");
    EXPECT_EQ(kept.back(), QStringLiteral("1:00:%1 R%2")
                               .arg(cMaxWithdrawnEntries + 2, 2, 10, QLatin1Char('0'))
                               .arg(cMaxWithdrawnEntries + 2));
}

// The close path marks the run; the next start then gives it the owner's
// reason instead of the freeze, and keeps a reason the run recorded.
TEST_F(JournalTest, NextStartMarksARunTheOwnerClosed) {
    Start(QTime(8, 0, 0));
    Log(QTime(9, 0, 0), loClosedByOwner, "9:00:00");
    Start(QTime(9, 0, 4));
    Log(QTime(9, 30, 0), loRebootReson, cPhoenixReson);
    Log(QTime(9, 31, 0), loClosedByOwner, "9:31:00");
    Start(QTime(9, 31, 5));
    const TMakeLogResult r = Log(QTime(9, 31, 6), loClearUsbReson);

    EXPECT_EQ(Value("RebootReson_1"), cClosedByOwnerReson);
    EXPECT_EQ(Value("DurationOfWork_1"), "1:00:04");
    EXPECT_EQ(Value("RebootReson_2"), cPhoenixReson);
    ASSERT_EQ(r.LogsList.size(), 3u);
    EXPECT_TRUE(r.LogsList[0].LogClosedByOwner);
    EXPECT_TRUE(r.LogsList[1].LogClosedByOwner);
    EXPECT_FALSE(r.LogsList[2].LogClosedByOwner);
    EXPECT_EQ(r.LogsList[0].LogRebootReson, cClosedByOwnerReson);
}

// The same codes arrive again and again while the program runs, so a save is made only when the
// content changes. Each stamp is taken after a change and must survive the repeats that follow it.
TEST_F(JournalTest, UnchangedContentIsNotWrittenAgain) {
    Start(QTime(8, 0, 0));
    const TFileStamp fresh = stampOf(Path());
    Log(QTime(8, 0, 1), loClearUsbReson); // no reason to withdraw
    EXPECT_EQ(stampOf(Path()), fresh);

    Log(QTime(8, 0, 2), loRebootReson, cUsbDriverReson);
    const TFileStamp withReason = stampOf(Path());
    EXPECT_FALSE(withReason == fresh);
    Log(QTime(8, 0, 3), loRebootReson, cUsbDriverReson); // the same reason every tick
    // Start already recorded 2 for this run, so the value is not new.
    Log(QTime(8, 0, 4), loAmdCardsCount, QStringLiteral("2"));
    EXPECT_EQ(stampOf(Path()), withReason);

    Log(QTime(8, 0, 5), loClearUsbReson);
    const TFileStamp withdrawn = stampOf(Path());
    EXPECT_FALSE(withdrawn == withReason);
    Log(QTime(8, 0, 6), loClearUsbReson); // nothing left to withdraw
    EXPECT_EQ(stampOf(Path()), withdrawn);
    // Saves go through a temporary file. Hidden names are listed too, so one left behind would
    // raise the count above 1.
    EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The day file as the program leaves it after three starts, run 1 ended by
// a zero hash rate on the second card, run 2 by a freeze, run 3 under way.
TEST_F(JournalTest, DayOfThreeStartsReadsInTheOrderOfEvents) {
    Start(QTime(8, 0, 0));
    Log(QTime(8, 0, 1), loClearUsbReson);
    Log(QTime(10, 10, 0), loRebootReson, cPhoenixReson);
    Log(QTime(10, 10, 0), loLastMinerLine, cMinerLine);
    Start(QTime(10, 20, 5));
    Log(QTime(10, 20, 6), loClearUsbReson);
    Start(QTime(12, 30, 0));
    const TMakeLogResult r = Log(QTime(12, 30, 1), loClearUsbReson);

    const QStringList expected{
        "StartCount=3",
        "spl_0=" + cLogSeparator,
        "StartTime_1=8:00:00",
        "AMD_CARDS_COUNT_1=2",
        "NVIDIA_CARDS_COUNT_1=0",
        "RebootReson_1=" + cPhoenixReson,
        "LastMinerLine_1=" + cMinerLine,
        "DurationOfWork_1=2:20:05",
        "spl_1=" + cLogSeparator,
        "StartTime_2=10:20:05",
        "AMD_CARDS_COUNT_2=2",
        "NVIDIA_CARDS_COUNT_2=0",
        "DurationOfWork_2=2:09:55",
        "RebootReson_2=" + cFrozenReson,
        "spl_2=" + cLogSeparator,
        "StartTime_3=12:30:00",
        "AMD_CARDS_COUNT_3=2",
        "NVIDIA_CARDS_COUNT_3=0",
    };
    const QStringList lines = Text().split(journaltest::Eol());
    ASSERT_EQ(lines.size(), expected.size() + 2); // header, keys, final line break
    EXPECT_EQ(lines.front(), "[LOG_DATA]");
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 2;
    EXPECT_EQ(lines.back(), QString());

    ASSERT_EQ(r.LogsList.size(), 3u);
    const char* starts[] = {"2024-12-13 10:20:05", "2024-12-13 12:30:00", "2024-12-13 0:00:00"};
    const char* durations[] = {"2:20:05", "2:09:55", "0:00:00"};
    const QString resons[] = {cPhoenixReson, cFrozenReson, QString()};
    const QString lastLines[] = {cMinerLine, QString(), QString()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.LogsList[i].LogLineNum, i + 1);
        EXPECT_EQ(r.LogsList[i].LogStartTime, starts[i]) << i;
        EXPECT_EQ(r.LogsList[i].LogDurationOfWork, durations[i]) << i;
        EXPECT_EQ(r.LogsList[i].LogRebootReson, resons[i]) << i;
        EXPECT_EQ(r.LogsList[i].LogLastMinerLine, lastLines[i]) << i;
    }
}

TEST_F(JournalTest, DayRollOverStartsTheNewFileWithTheRunUnderWay) {
    Start(QTime(22, 0, 0));
    EXPECT_FALSE(CheckLogFile(FDir.Path(), FDay).Created); // today's file exists
    const QString yesterday = Text();

    // From here on Path, Text, Value and Log all refer to the new day.
    FDay = FDay.addDays(1);
    const TCheckLogFileResult rolled = CheckLogFile(FDir.Path(), FDay);
    EXPECT_TRUE(rolled.Created);
    EXPECT_FALSE(rolled.SaveFailed);
    // The run carried over is given the start 0:00:01 and no card counts, as CheckLogFile writes
    // only what opening a run writes.
    EXPECT_EQ(Text(), FileText({"StartCount=1", "spl_0=" + cLogSeparator, "StartTime_1=0:00:01"}));
    EXPECT_FALSE(CheckLogFile(FDir.Path(), FDay).Created);

    // The run goes on as run 1 of the new day; yesterday's file is left as
    // it was, its last run without a duration.
    Log(QTime(6, 0, 0), loRebootReson, cPhoenixReson);
    // Measured from 0:00:01, a start at 7:00:01 gives exactly 7:00:00. The hours before midnight
    // are not included.
    Log(QTime(7, 0, 1), loNewRun);
    EXPECT_EQ(Value("DurationOfWork_1"), "7:00:00");
    EXPECT_EQ(Value("RebootReson_1"), cPhoenixReson);
    // FDay has moved on, so yesterday's file is named by going one day back.
    EXPECT_EQ(QString::fromUtf8(FDir.Read(LogFileName(FDay.addDays(-1)))), yesterday);
}

// A file deleted during the day is handled like a new day: the two earlier runs are gone and
// counting starts again at 1, with the assumed start 0:00:01 and not the time of the check.
TEST_F(JournalTest, DeletedDayFileIsStartedAgainAtOneSecondPastMidnight) {
    Start(QTime(8, 0, 0));
    Start(QTime(9, 0, 0));
    ASSERT_TRUE(QFile::remove(Path()));

    EXPECT_TRUE(CheckLogFile(FDir.Path(), FDay).Created);
    EXPECT_EQ(Text(), FileText({"StartCount=1", "spl_0=" + cLogSeparator, "StartTime_1=0:00:01"}));
    const TMakeLogResult r = Log(QTime(15, 0, 0), loClearUsbReson);
    EXPECT_EQ(r.StartsCount, 1);
    ASSERT_EQ(r.LogsList.size(), 1u);
}

TEST_F(JournalTest, DurationIsZeroWhenTheStartCannotBeTrusted) {
    // With the start at 10:00:00 and the new run at 9:30:00 the difference would be minus half an
    // hour, and text that does not parse gives no start at all. Both must record zero, and neither
    // may keep the new run from opening.
    const struct {
        const char* Name;
        const char* StartTime; // StartTime_1 as found in the file
    } cases[] = {
        {"clock went back since the start", "10:00:00"},
        {"unparsable start time", "10 o'clock"},
    };
    for (const auto& c : cases) {
        const QStringList lines{"StartCount=1", "spl_0=" + cLogSeparator,
                                QStringLiteral("StartTime_1=") + c.StartTime};
        // Replaces whatever the previous case left, including its run 2.
        FDir.Write(LogFileName(FDay), FileText(lines).toUtf8());
        const TMakeLogResult r = Log(QTime(9, 30, 0), loNewRun);
        EXPECT_EQ(Value("DurationOfWork_1"), "0:00:00") << c.Name;
        EXPECT_EQ(Value("StartTime_2"), "9:30:00") << c.Name;
        ASSERT_EQ(r.LogsList.size(), 1u) << c.Name;
        EXPECT_EQ(r.LogsList[0].LogDurationOfWork, "0:00:00") << c.Name;
    }
}

// The count is bounded by what the file holds: entries only for runs with
// their start time, and a count beyond the last of them reads as that run.
TEST_F(JournalTest, StartCountIsBoundedByTheRecordedRuns) {
    // Run 3 has no reason, which the last part of the test relies on to see it closed as a freeze.
    const QStringList threeRuns{"StartTime_1=8:00:00", "RebootReson_1=A", "StartTime_2=9:00:00",
                                "RebootReson_2=B", "StartTime_3=10:00:00"};
    const struct {
        const char* Name;
        const char* Count;
        QStringList Lines;
        // The run numbers expected in the list, not how many there are. A gap is kept: with starts
        // for runs 1 and 3 only, a count of 5 yields entries 1 and 3.
        std::vector<int> Entries;
    } cases[] = {
        {"as written", "3", threeRuns, {1, 2, 3}},
        {"edited near the cap", "86399", threeRuns, {1, 2, 3}},
        {"edited beyond any day", "2147483647", threeRuns, {1, 2, 3}},
        {"hexadecimal", "0x2", threeRuns, {1, 2}},
        {"not a number", "abc", threeRuns, {}},
        {"negative", "-3", threeRuns, {}},
        {"no start times at all", "86400", {"RebootReson_1=A"}, {}},
        {"a run lost its start time", "5", {"StartTime_1=8:00:00", "StartTime_3=10:00:00"}, {1, 3}},
        {"names as Windows compares them",
         "9",
         {"starttime_1=8:00:00", "StartTime_02=9:00:00"},
         {1}},
    };
    // The bound works both ways. A count of 2147483647 is cut to the last recorded run, 3, while
    // "0x2" is read as 2 and hides run 3. Key names match in any letter case, but "StartTime_02"
    // is not taken for run 2.
    for (const auto& c : cases) {
        FDir.Write(
            LogFileName(FDay),
            FileText(QStringList{QStringLiteral("StartCount=") + c.Count} + c.Lines).toUtf8());
        const TMakeLogResult r = Log(QTime(11, 0, 0), loClearUsbReson);
        std::vector<int> entries;
        for (const TLogItem& item : r.LogsList)
            entries.push_back(item.LogLineNum);
        EXPECT_EQ(entries, c.Entries) << c.Name;
        // StartsCount is the number of the last run, so it may exceed the size of the list: in the
        // gap case it is 3 for two entries.
        EXPECT_EQ(r.StartsCount, c.Entries.empty() ? 0 : c.Entries.back()) << c.Name;
    }

    // The next start follows the last recorded run.
    FDir.Write(LogFileName(FDay), FileText(QStringList{"StartCount=86399"} + threeRuns).toUtf8());
    // The stored 86399 is read as 3, so run 3 is closed after one hour, from 10:00:00 to 11:00:00,
    // and the new run becomes 4. Trusting the stored count would have put it far beyond the real
    // runs.
    const TMakeLogResult r = Log(QTime(11, 0, 0), loNewRun);
    EXPECT_EQ(r.StartsCount, 3);
    EXPECT_EQ(Value("StartCount"), "4");
    EXPECT_EQ(Value("DurationOfWork_3"), "1:00:00");
    EXPECT_EQ(Value("RebootReson_3"), cFrozenReson);
    EXPECT_EQ(Value("StartTime_4"), "11:00:00");
    EXPECT_EQ(Value("RebootReson_2"), "B");
}

// A day file written by the Windows program is in Windows-1251: its runs
// read back as text, and a new start leaves their lines byte for byte.
TEST_F(JournalTest, ADayFileFromWindowsKeepsItsBytes) {
    // Kept as raw bytes, since a UTF-8 literal would not show whether the old encoding survives
    // the save.
    const QByteArray frozen = "OS was frozen. \xC7\xE0\xE2\xE8\xF1\xEB\xE0 \xCE\xD1.";
    const QByteArray before = "[LOG_DATA]\r\nStartCount=1\r\nspl_0=" + cLogSeparator.toLatin1() +
                              "\r\nStartTime_1=8:00:00\r\nRebootReson_1=" + frozen + "\r\n";
    FDir.Write(LogFileName(FDay), before);
    const TMakeLogResult r = Log(QTime(9, 0, 0), loNewRun);
    ASSERT_EQ(r.LogsList.size(), 1u);
    // The bytes are decoded on reading, so they compare equal to the program's own text.
    EXPECT_EQ(r.LogsList[0].LogRebootReson, cFrozenReson);
    const QByteArray after = FDir.Read(LogFileName(FDay));
    // Only the count changes in the existing part, and the lines keep their CR LF endings.
    EXPECT_TRUE(after.startsWith("[LOG_DATA]\r\nStartCount=2\r\nspl_0=")) << after.toStdString();
    EXPECT_TRUE(after.contains("\r\nStartTime_1=8:00:00\r\nRebootReson_1=" + frozen + "\r\n"))
        << after.toStdString();
    // Lines added by the new run take on the file's CR LF too, so the file does not end up with
    // mixed endings.
    EXPECT_TRUE(after.endsWith("\r\nStartTime_2=9:00:00\r\n")) << after.toStdString();
}

// A day file with LF breaks (written on Linux, or by an editor) keeps them
// on Windows too; a new day's file takes the system's own (the test above:
// CRLF on Windows).
TEST_F(JournalTest, ADayFileWithLfBreaksKeepsThem) {
    FDir.Write(LogFileName(FDay), "[LOG_DATA]\nStartCount=1\nspl_0=_\nStartTime_1=8:00:00\n");
    Log(QTime(9, 0, 0), loNewRun);
    Log(QTime(9, 0, 0), loAmdCardsCount, QStringLiteral("2"));
    const QByteArray after = FDir.Read(LogFileName(FDay));
    EXPECT_FALSE(after.contains('\r')) << after.toStdString();
    EXPECT_TRUE(after.endsWith("\nStartTime_2=9:00:00\nAMD_CARDS_COUNT_2=2\n"))
        << after.toStdString();
    ASSERT_TRUE(CheckLogFile(FDir.Path(), FDay.addDays(1)).Created);
    EXPECT_EQ(FDir.Read(LogFileName(FDay.addDays(1))),
              FileText({"StartCount=1", "spl_0=" + cLogSeparator, "StartTime_1=0:00:01"}).toUtf8());
}

TEST_F(JournalTest, LineBreaksInAValueStayOnItsLine) {
    Start(QTime(8, 0, 0));
    // Written as it stands, this value would add a second StartCount line and a new section. Each
    // CR and each LF becomes one space, so the CR LF pair leaves two.
    Log(QTime(8, 1, 0), loLastMinerLine, QStringLiteral("1: 0.000 MH/s\r\nStartCount=99\n[X]"));
    EXPECT_EQ(Value("StartCount"), "1");
    EXPECT_EQ(Value("LastMinerLine_1"), "1: 0.000 MH/s  StartCount=99 [X]");
    // Seven lines: the header, StartCount, the separator, the start time, two card counts and the
    // miner line.
    EXPECT_EQ(Text().count(u'\n'), 7);
}

TEST_F(JournalTest, UnreadableDayFileIsNeverReplaced) {
    // A directory under the day file's name cannot be read as a file even by root, whereas removed
    // permissions would not stop root.
    ASSERT_TRUE(QDir(FDir.Path()).mkdir(LogFileName(FDay)));
    const TMakeLogResult r = Log(QTime(8, 0, 0), loNewRun);
    // Content that cannot be read must not be taken for an empty day, or the new run would
    // overwrite the runs already recorded.
    EXPECT_TRUE(r.SaveFailed);
    EXPECT_TRUE(r.Error.contains(LogFileName(FDay) + " не читается (")) << r.Error.toStdString();
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// ------------------------------------------------ the day kept in memory

TEST(JournalDayFile, UnchangedOnlyWhenTheWholeStampIsAndTheFileHadSettled) {
    constexpr long long second = 1'000'000'000LL;
    const platform::FileStamp read{8,
                                   1234,
                                   310,
                                   1000 * second + 5,
                                   1000 * second + 7,
                                   1000 * second + 7 + cDayFileSettleNs + 1};
    const auto with = [&](const std::function<void(platform::FileStamp&)>& aChange) {
        platform::FileStamp s = read;
        aChange(s);
        return s;
    };
    const struct {
        const char* Name;
        std::optional<platform::FileStamp> Read;
        std::optional<platform::FileStamp> Now;
        bool Unchanged;
    } cases[] = {
        {"same stamp, settled", read, read, true},
        {"stamped again later", read, with([](auto& s) { s.takenNs += 60 * second; }), true},
        {"replaced by rename", read, with([](auto& s) { s.inode = 1235; }), false},
        {"another file system", read, with([](auto& s) { s.device = 9; }), false},
        {"grew", read, with([](auto& s) { s.size = 311; }), false},
        {"written a nanosecond later", read, with([](auto& s) { s.modifiedNs += 1; }), false},
        {"times put back after a write", read, with([](auto& s) { s.changedNs += 1; }), false},
        {"read just after a write", with([](auto& s) { s.takenNs = s.changedNs + second; }),
         with([](auto& s) { s.takenNs = s.changedNs + second; }), false},
        {"read before the clock was set back",
         with([](auto& s) { s.takenNs = s.modifiedNs - 3600 * second; }),
         with([](auto& s) { s.takenNs = s.modifiedNs - 3600 * second; }), false},
        {"gone", read, std::nullopt, false},
        {"missing then", std::nullopt, read, false},
        {"missing both times", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayFileUnchanged(c.Read, c.Now), c.Unchanged) << c.Name;
}

// Stamps as a rig takes them, long after the last write: once a file has
// settled, only its stamp can tell a change.
std::optional<platform::FileStamp> settledStampOf(const std::string& aPath) {
    std::optional<platform::FileStamp> s = platform::fileStamp(aPath);
    if (s)
        s->takenNs += 3600'000'000'000LL;
    return s;
}

// Everything a call gives back, as text, to compare a kept day with one read
// afresh.
QStringList rows(const TMakeLogResult& aResult) {
    QStringList rows{QString::number(aResult.StartsCount)};
    for (const TLogItem& i : aResult.LogsList)
        rows << QStringList{QString::number(i.LogLineNum), i.LogStartTime, i.LogDurationOfWork,
                            i.LogRebootReson, i.LogLastMinerLine}
                    .join(u'|');
    return rows;
}

// A day folder and the journal kept over it, as the window holds it.
struct TKeptDay {
    TMakeLogResult Kept(const QDateTime& aNow, int aOperId, const QString& aReson = {}) {
        return Journal.MakeLog(Dir.Path(), aNow, aOperId, aReson);
    }
    TMakeLogResult Kept(const QTime& aTime, int aOperId, const QString& aReson = {}) {
        return Kept(QDateTime(Day, aTime), aOperId, aReson);
    }
    // The day as a call that only reads finds it on disk; and a write by
    // another program.
    TMakeLogResult Fresh(const QDateTime& aNow, int aOperId = -1,
                         const QString& aReson = {}) const {
        return MakeLog(Dir.Path(), aNow, aOperId, aReson);
    }
    // A start with a reason recorded, then heartbeats until the day is kept.
    void StartWithReason(const QTime& aTime, const QString& aReson) {
        Kept(aTime, loNewRun);
        Kept(aTime, loRebootReson, aReson);
        Kept(aTime, loClearUsbReson);
        Kept(aTime, loClearUsbReson);
    }
    QString Path() const { return Dir.File(LogFileName(Day)); }
    QString Text() const { return QString::fromUtf8(Dir.Read(LogFileName(Day))); }

    testsupport::TTempDir Dir;
    QDate Day{2024, 12, 13};
    TJournalDay Journal{settledStampOf};
};

TEST(JournalDayTest, AnUnchangedDayFileIsReadOnceAndGivesWhatAFreshReadGives) {
    TKeptDay d;
    const auto at = [&](int aHour, int aMinute) { return QDateTime(d.Day, QTime(aHour, aMinute)); };
    d.Fresh(at(8, 0), loNewRun);
    d.Fresh(at(9, 0), loRebootReson, cPhoenixReson);
    d.Fresh(at(9, 0), loLastMinerLine, cMinerLine);
    d.Fresh(at(9, 30), loNewRun);
    const QDateTime now = at(9, 31);
    EXPECT_EQ(rows(d.Kept(now, loClearUsbReson)), rows(d.Fresh(now)));
    const int reads = d.Journal.FileReads();
    for (int tick = 0; tick < 10; ++tick)
        EXPECT_EQ(rows(d.Kept(now, loClearUsbReson)), rows(d.Fresh(now))) << tick;
    EXPECT_EQ(d.Journal.FileReads(), reads);
    EXPECT_EQ(d.Kept(now, loClearUsbReson).LogsList.size(), 2u);
}

// Between two heartbeats the file may change in every way a rig sees; the
// next call gives what a fresh read gives.
TEST(JournalDayTest, EveryChangeOnDiskIsSeenAtTheNextCall) {
    const QString handReson = QStringLiteral("Edited by hand.");
    const QString sameLength = QString(cPhoenixReson.size(), u'x');
    const auto replaceReson = [](const TKeptDay& aDay, const QString& aReson) {
        return aDay.Text().replace(cPhoenixReson, aReson).toUtf8();
    };
    const struct {
        const char* Name;
        std::function<void(TKeptDay&)> Change;
        QString Reson; // RebootReson_1 after it, "<none>" for no run at all
    } cases[] = {
        {"edited in place",
         [&](TKeptDay& d) { d.Dir.Write(LogFileName(d.Day), replaceReson(d, handReson)); },
         handReson},
        {"replaced by rename with the old size and times",
         [&](TKeptDay& d) {
             ASSERT_TRUE(testsupport::ReplaceKeepingTimes(d.Path(), replaceReson(d, sameLength)));
         },
         sameLength},
        {"saved by another program",
         [&](TKeptDay& d) { d.Fresh(QDateTime(d.Day, QTime(8, 30)), loRebootReson, handReson); },
         handReson},
        {"saved by this journal",
         [&](TKeptDay& d) { d.Kept(QTime(8, 30), loRebootReson, handReson); }, handReson},
        {"deleted", [](TKeptDay& d) { ASSERT_TRUE(QFile::remove(d.Path())); }, "<none>"},
    };
    for (const auto& c : cases) {
        TKeptDay d;
        d.StartWithReason(QTime(8, 0), cPhoenixReson);
        const int reads = d.Journal.FileReads();
        c.Change(d);
        const QDateTime now(d.Day, QTime(8, 45));
        const TMakeLogResult r = d.Kept(now, loClearUsbReson);
        EXPECT_EQ(rows(r), rows(d.Fresh(now))) << c.Name;
        EXPECT_EQ(r.LogsList.empty() ? QStringLiteral("<none>") : r.LogsList[0].LogRebootReson,
                  c.Reson)
            << c.Name;
        EXPECT_GT(d.Journal.FileReads(), reads) << c.Name;
    }
}

// Two heartbeats within the same tick of the file clock: the edit between
// them may leave the stamp exactly as it was.
TEST(JournalDayTest, AnEditOfTheSameSizeRightAfterAWriteIsSeen) {
    TKeptDay d;
    TJournalDay kept; // stamps as the program takes them
    const QDateTime now(d.Day, QTime(8, 0, 1));
    kept.MakeLog(d.Dir.Path(), QDateTime(d.Day, QTime(8, 0)), loNewRun, {});
    kept.MakeLog(d.Dir.Path(), now, loRebootReson, cPhoenixReson);
    kept.MakeLog(d.Dir.Path(), now, loClearUsbReson, {});
    const QString sameLength = QString(cPhoenixReson.size(), u'x');
    d.Dir.Write(LogFileName(d.Day), d.Text().replace(cPhoenixReson, sameLength).toUtf8());
    const TMakeLogResult r = kept.MakeLog(d.Dir.Path(), now, loClearUsbReson, {});
    ASSERT_EQ(r.LogsList.size(), 1u);
    EXPECT_EQ(r.LogsList[0].LogRebootReson, sameLength);
}

TEST(JournalDayTest, DayRollOverMovesToTheNewDaysFile) {
    TKeptDay d;
    d.StartWithReason(QTime(23, 59, 30), cPhoenixReson);
    const QDate next = d.Day.addDays(1);
    ASSERT_TRUE(CheckLogFile(d.Dir.Path(), next).Created);
    const QDateTime now(next, QTime(0, 0, 30));
    const TMakeLogResult r = d.Kept(now, loClearUsbReson);
    EXPECT_EQ(rows(r), rows(d.Fresh(now)));
    EXPECT_EQ(rows(r), QStringList({"1", "1|2024-12-14 0:00:00|0:00:00||"}));

    d.Kept(now, loRebootReson, cUsbDriverReson);
    const QString nextFile = QString::fromUtf8(d.Dir.Read(LogFileName(next)));
    EXPECT_TRUE(nextFile.endsWith("RebootReson_1=" + cUsbDriverReson + journaltest::Eol()))
        << nextFile.toStdString();
    // the old day's run
    EXPECT_TRUE(d.Text().contains("RebootReson_1=" + cPhoenixReson + journaltest::Eol()));
}

} // namespace
