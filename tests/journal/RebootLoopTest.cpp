// The reboot-loop guard's rules over journalled runs, and the runs as the
// day files of yesterday and today tell them.
#include "journal/RebootLoop.h"

#include "core/IniFile.h"
#include "journal/Journal.h"
#include "journal/JournalTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kInternet = QStringLiteral("Internet. Пропал доступ к Интернет.");
const QString kMiner = QStringLiteral("Phoenix. Stop responding. Code -2.");
const QString kClaymore = QStringLiteral("Claymore. Stop responding.");
const QString kGpu = QStringLiteral("GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 64 C°");
const QString kFrozen = cFrozenReson;

TEST(RebootLoopTest, ReasonsNameTheirChecks) {
    const std::pair<QString, TRebootCause> kCases[] = {
        {kInternet, TRebootCause::Internet},
        {QStringLiteral("Internet. Интернет не подключён!"), TRebootCause::Internet},
        {kMiner, TRebootCause::Miner},
        {QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU1. Code -3."),
         TRebootCause::Miner},
        {kClaymore, TRebootCause::Miner},
        {QStringLiteral("Miner. lolMiner 1.98: GPU #2 (0000:03:00.0) 0.00 MH/s below 20 MH/s. "
                        "Code -3."),
         TRebootCause::Miner},
        {kGpu, TRebootCause::Gpu},
        {kFrozen, TRebootCause::Other},
        {cUsbDriverReson, TRebootCause::Other},
        {QString(), TRebootCause::Other},
        {QStringLiteral("internet. lower case is not ours"), TRebootCause::Other},
    };
    for (const auto& [lReason, lCause] : kCases)
        EXPECT_EQ(CauseOfReason(lReason), lCause) << lReason.toStdString();
}

const QDateTime kNow(QDate(2024, 12, 13), QTime(12, 0, 0));

// A run that ended aMinutesAgo for aReason.
TJournalledRun Ended(int aMinutesAgo, const QString& aReason, bool aByOwner = false) {
    return {kNow.addSecs(-60 * aMinutesAgo), aReason, aByOwner};
}

struct TLoopCase {
    const char* Name;
    std::vector<TJournalledRun> Runs;
    TRebootLoopPolicy Policy;
    TRebootCause Guarded; // Other: none
    int Reboots = 0;
};

TEST(RebootLoopTest, TheLastRunsDecide) {
    const TRebootLoopPolicy k3In6{3, 6};
    const TLoopCase kCases[] = {
        {"ThreeInternetReboots",
         {Ended(30, kInternet), Ended(20, kInternet), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Internet,
         3},
        {"FourCountAsFour",
         {Ended(40, kInternet), Ended(30, kInternet), Ended(20, kInternet), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Internet,
         4},
        {"TwoAreNotALoop",
         {Ended(20, kInternet), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Other},
        {"PhoenixAndClaymoreAreOneCheck",
         {Ended(30, kMiner), Ended(20, kClaymore), Ended(10, kMiner)},
         k3In6,
         TRebootCause::Miner,
         3},
        {"GpuCardsAreOneCheck",
         {Ended(30, kGpu), Ended(20, kGpu), Ended(10, kGpu)},
         k3In6,
         TRebootCause::Gpu,
         3},
        {"AnotherCheckBetweenResets",
         {Ended(40, kInternet), Ended(30, kInternet), Ended(20, kMiner), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Other},
        {"OnlyTheLatestStreakCounts",
         {Ended(40, kInternet), Ended(30, kInternet), Ended(20, kInternet), Ended(10, kMiner)},
         k3In6,
         TRebootCause::Other},
        {"TheOwnersCloseResets",
         {Ended(30, kInternet), Ended(20, kInternet, true), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Other},
        // A reason left from an outage that cleared, then closed by the owner.
        {"ClosedByTheOwnerLastIsNoReboot",
         {Ended(30, kInternet), Ended(20, kInternet), Ended(10, kInternet, true)},
         k3In6,
         TRebootCause::Other},
        {"AFrozenRunResets",
         {Ended(30, kInternet), Ended(20, kFrozen), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Other},
        {"AFrozenRunLast",
         {Ended(30, kInternet), Ended(20, kInternet), Ended(10, kFrozen)},
         k3In6,
         TRebootCause::Other},
        {"TheOldestOutsideTheHours",
         {Ended(6 * 60 + 1, kInternet), Ended(20, kInternet), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Other},
        {"TheOldestJustInside",
         {Ended(6 * 60, kInternet), Ended(20, kInternet), Ended(10, kInternet)},
         k3In6,
         TRebootCause::Internet,
         3},
        {"AnUnknownEndBreaksTheStreak",
         {Ended(30, kInternet), {QDateTime(), kInternet, false}, Ended(10, kInternet)},
         k3In6,
         TRebootCause::Other},
        {"LimitZeroIsOff",
         {Ended(30, kInternet), Ended(20, kInternet), Ended(10, kInternet)},
         {0, 6},
         TRebootCause::Other},
        {"LimitOne", {Ended(10, kGpu)}, {1, 6}, TRebootCause::Gpu, 1},
        {"NoRuns", {}, k3In6, TRebootCause::Other},
    };
    for (const TLoopCase& c : kCases) {
        const std::optional<TRebootLoop> lLoop = DecideRebootLoop(c.Runs, kNow, c.Policy);
        EXPECT_EQ(lLoop ? lLoop->Cause : TRebootCause::Other, c.Guarded) << c.Name;
        if (lLoop) {
            EXPECT_EQ(lLoop->Reboots, c.Reboots) << c.Name;
        }
    }
}

// Day files as the program leaves them: each run's start, and the reason
// and duration once a later start closed it.
struct TDayRun {
    const char* Start;
    QString Reason;
    const char* Duration = "1:00:00";
    bool ByOwner = false;
};

void WriteDay(const testsupport::TTempDir& aDir, const QDate& aDate,
              const std::vector<TDayRun>& aRuns) {
    TIniFile lDay(aDir.File(LogFileName(aDate)));
    lDay.WriteInteger(cLogSection, "StartCount", int(aRuns.size()));
    for (std::size_t i = 0; i < aRuns.size(); ++i) {
        const QString n = QString::number(i + 1);
        lDay.WriteString(cLogSection, "StartTime_" + n, aRuns[i].Start);
        if (!aRuns[i].Reason.isEmpty())
            lDay.WriteString(cLogSection, "RebootReson_" + n, aRuns[i].Reason);
        if (*aRuns[i].Duration)
            lDay.WriteString(cLogSection, "DurationOfWork_" + n, aRuns[i].Duration);
        if (aRuns[i].ByOwner)
            lDay.WriteString(cLogSection, cClosedByOwnerKey + n, "11:00:00");
    }
    ASSERT_TRUE(lDay.Save());
}

const QDate kToday(2024, 12, 13);

TEST(RebootLoopTest, ALoopAcrossMidnightCounts) {
    testsupport::TTempDir lDir;
    WriteDay(lDir, kToday.addDays(-1),
             {{"20:00:00", kFrozen}, {"23:40:00", kInternet, ""}, {"23:50:00", kInternet, ""}});
    // The last run of yesterday ended with the reboot before midnight; the
    // start after it is today's first.
    WriteDay(lDir, kToday, {{"0:00:10", kInternet}, {"0:10:00", QString(), ""}});
    const std::vector<TJournalledRun> lRuns = ReadJournalledRuns(lDir.Path(), kToday);
    ASSERT_EQ(lRuns.size(), 4u);
    EXPECT_EQ(lRuns[1].End, QDateTime(kToday.addDays(-1), QTime(23, 50)));
    EXPECT_EQ(lRuns[2].End, QDateTime(kToday, QTime(0, 0, 10)));
    EXPECT_EQ(lRuns[3].End, QDateTime(kToday, QTime(0, 10)));
    const auto lLoop = DecideRebootLoop(lRuns, QDateTime(kToday, QTime(0, 10)), {3, 6});
    ASSERT_TRUE(lLoop);
    EXPECT_EQ(lLoop->Cause, TRebootCause::Internet);
    EXPECT_EQ(lLoop->Reboots, 3);
}

TEST(RebootLoopTest, ARunCarriedOverMidnightIsOneRun) {
    testsupport::TTempDir lDir;
    // Yesterday's last run went on past midnight: the roll-over carried it
    // into today's file as run 1, where its reason went.
    WriteDay(lDir, kToday.addDays(-1),
             {{"22:00:00", kInternet}, {"23:00:00", kInternet}, {"23:30:00", QString(), ""}});
    WriteDay(lDir, kToday, {{"0:00:01", kInternet, "0:40:00"}, {"0:40:00", QString(), ""}});
    const std::vector<TJournalledRun> lRuns = ReadJournalledRuns(lDir.Path(), kToday);
    ASSERT_EQ(lRuns.size(), 3u);
    EXPECT_EQ(lRuns[2].End, QDateTime(kToday, QTime(0, 40)));
    const auto lLoop = DecideRebootLoop(lRuns, QDateTime(kToday, QTime(0, 40)), {3, 6});
    ASSERT_TRUE(lLoop);
    EXPECT_EQ(lLoop->Reboots, 3);
}

TEST(RebootLoopTest, NoFilesNoRunsAndTheRunUnderWayIsLeftOut) {
    testsupport::TTempDir lDir;
    EXPECT_TRUE(ReadJournalledRuns(lDir.Path(), kToday).empty());
    WriteDay(lDir, kToday, {{"8:00:00", QString(), ""}});
    EXPECT_TRUE(ReadJournalledRuns(lDir.Path(), kToday).empty());
    WriteDay(lDir, kToday, {{"8:00:00", kGpu}, {"9:00:00", QString(), ""}});
    const std::vector<TJournalledRun> lRuns = ReadJournalledRuns(lDir.Path(), kToday);
    ASSERT_EQ(lRuns.size(), 1u);
    EXPECT_EQ(lRuns[0].Reason, kGpu);
    EXPECT_FALSE(lRuns[0].ClosedByOwner);
}

TEST(RebootLoopTest, TheJournalTableShowsTheNotesOfItsRuns) {
    testsupport::TTempDir lDir;
    WriteDay(lDir, kToday, {{"8:00:00", kMiner, "1:00:00", true}, {"9:00:00", QString(), ""}});
    TIniFile lDay(lDir.File(LogFileName(kToday)));
    ASSERT_TRUE(lDay.Load());
    lDay.WriteString(cLogSection, cMinerRestartKey + "2", "9:10:00 Phoenix: exit code 0.");
    lDay.WriteString(cLogSection, cRebootLoopKey + "2", "Internet. 3 reboots\x1b[2J in a row");
    lDay.WriteString(cLogSection, cWithdrawnResonKey + "1",
                     "8:30:00 Internet. Пропал доступ к Интернет. | 8:40:00 GPU #0");
    const QString lText = JournalTableText(lDay, "Журнал");
    EXPECT_TRUE(lText.endsWith("\nЗаметки:\n"
                               "1  закрыта владельцем: 11:00:00\n"
                               "1  сняты после возобновления пинга: 8:30:00 Internet. Пропал "
                               "доступ к Интернет. | 8:40:00 GPU #0\n"
                               "2  перезапуск майнера: 9:10:00 Phoenix: exit code 0.\n"
                               "2  защита от циклических перезагрузок: Internet. 3 reboots?[2J in "
                               "a row\n"))
        << lText.toStdString();
}

} // namespace
