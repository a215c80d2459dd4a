// The miner restart's rules: how the owner's command line is split, and
// when a sick check gets a restart and a wait, as tables of steps.
#include "checks/SafetyNet.h"
#include "checks/HealthGate.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase {
    const char* Line;
    QStringList Args;
    bool Fails = false;
};

TEST(SplitCommandLineTest, SplitsLikeAShellWithoutExpandingAnything) {
    const TSplitCase kCases[] = {
        {"", {}},
        {"   \t ", {}},
        {"systemctl restart miner", {"systemctl", "restart", "miner"}},
        {"  a   b  ", {"a", "b"}},
        {"'/opt/my miner/start.sh' --pool x", {"/opt/my miner/start.sh", "--pool", "x"}},
        {"\"/opt/my miner/start.sh\"", {"/opt/my miner/start.sh"}},
        {"/opt/my\\ miner/start.sh", {"/opt/my miner/start.sh"}},
        // Nothing a shell would expand or run is special here.
        {"echo $HOME; rm -rf / | cat `id` && x",
         {"echo", "$HOME;", "rm", "-rf", "/", "|", "cat", "`id`", "&&", "x"}},
        {"'it''s' \"a\"'b'c", {"its", "abc"}},
        {"\"say \\\"hi\\\" \\\\ \\$x \\n\"", {"say \"hi\" \\ $x \\n"}},
        {"'back\\slash'", {"back\\slash"}},
        {"''", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\\nb", {"ab"}},
        // A continuation between words is no empty word.
        {"systemctl restart \\\n miner", {"systemctl", "restart", "miner"}},
        {"a\\\n", {"a"}},
        {"\\\n", {}},
        {"'unclosed", {}, true},
        {"\"unclosed", {}, true},
        {"trailing\\", {}, true},
    };
    for (const TSplitCase& c : kCases) {
        const TSplitCommand lSplit = SplitCommandLine(QString::fromUtf8(c.Line));
        EXPECT_EQ(lSplit.Args, c.Args) << c.Line;
        EXPECT_EQ(!lSplit.Error.isEmpty(), c.Fails) << c.Line;
    }
}

using S = TRestartStep;

const QDateTime kT0(QDate(2024, 12, 13), QTime(10, 0, 0));
constexpr qint64 kWaitMs = 3 * 60 * 1000;

// A check's findings over time and the step each must give.
struct TFinding {
    qint64 AtSecs; // after kT0
    bool Down;
    S Expected;
};

struct TRestartScenario {
    const char* Name;
    bool Enabled;
    std::vector<TFinding> Findings;
};

TEST(MinerRestartDecisionTest, RestartsOnceThenWaitsThenLetsTheFindingThrough) {
    const TRestartScenario kScenarios[] = {
        {"OffChangesNothing",
         false,
         {{0, true, S::Pass}, {60, true, S::Pass}, {120, false, S::Pass}}},
        {"HealthyWithinTheWait",
         true,
         {{0, false, S::Pass},
          {60, true, S::Restart},
          {120, true, S::Hold},
          {180, false, S::Recovered},
          {240, false, S::Pass}}},
        {"StillSickAfterTheWait",
         true,
         {{0, true, S::Restart},
          {60, true, S::Hold},
          {179, true, S::Hold},
          {180, true, S::WaitOver},
          {240, true, S::Pass},
          {300, false, S::Pass}}},
        {"SecondFailureWithinTheHourGoesStraightThrough",
         true,
         {{0, true, S::Restart},
          {60, false, S::Recovered},
          {1200, true, S::Pass},
          {1260, false, S::Pass}}},
        {"AnHourLaterItRestartsAgain",
         true,
         {{0, true, S::Restart},
          {60, false, S::Recovered},
          {3599, true, S::Pass},
          {3600, false, S::Pass},
          {3660, true, S::Restart}}},
        // Paused after the wait and still sick an hour on: no restart while
        // the reboot is under way.
        {"ASickStreakGetsOneRestart",
         true,
         {{0, true, S::Restart},
          {180, true, S::WaitOver},
          {3600, true, S::Pass},
          {7200, true, S::Pass}}},
    };
    for (const TRestartScenario& sc : kScenarios) {
        TRestartState lState;
        bool lWasDown = false;
        for (const TFinding& f : sc.Findings) {
            const TRestartDecision lDecision = DecideMinerRestart(
                lState, {sc.Enabled, f.Down, lWasDown, kT0.addSecs(f.AtSecs), kWaitMs});
            EXPECT_EQ(lDecision.Step, f.Expected) << sc.Name << " at " << f.AtSecs << " s";
            lState = lDecision.Next;
            lWasDown = f.Down;
        }
    }
}

TEST(MinerRestartDecisionTest, AClockSetBackDoesNotBlockTheNextRestart) {
    TRestartState lState;
    lState.LastRestart = kT0.addDays(1); // restarted "tomorrow", then the clock was mended
    EXPECT_EQ(DecideMinerRestart(lState, {true, true, false, kT0, kWaitMs}).Step, S::Restart);
}

TEST(MinerRestartDecisionTest, CommandRemovedDuringTheWaitEndsTheWait) {
    TRestartState lState = DecideMinerRestart({}, {true, true, false, kT0, kWaitMs}).Next;
    const TRestartDecision lOff = DecideMinerRestart(lState, {false, true, true, kT0, kWaitMs});
    EXPECT_EQ(lOff.Step, S::Pass);
    EXPECT_FALSE(lOff.Next.WaitUntil.isValid());
}

// What the gate does with a finding the safety net holds back or exempts.
// The wait's timer ends it: a check started then lets a finding through
// even with the wall clock a moment behind the timer; a healthy one still
// counts as recovered; and without a wait under way nothing changes.
TEST(MinerRestartDecisionTest, TheWaitsTimerEndsTheWait) {
    const TRestartState lWaiting = DecideMinerRestart({}, {true, true, false, kT0, kWaitMs}).Next;
    const QDateTime lEnd = kT0.addMSecs(kWaitMs);
    const struct {
        const char* Name;
        qint64 TimerAtMs; // when the timer fired, on the wall clock, from the restart
        bool Down;
        S Expected;
    } cases[] = {
        {"on time, still sick", kWaitMs, true, S::WaitOver},
        {"wall clock 2 s behind, still sick", kWaitMs - 2000, true, S::WaitOver},
        {"wall clock 2 s behind, healthy", kWaitMs - 2000, false, S::Recovered},
        {"late, still sick", kWaitMs + 500, true, S::WaitOver},
    };
    for (const auto& c : cases) {
        const QDateTime lAt = kT0.addMSecs(c.TimerAtMs);
        const TRestartState lEnded = EndMinerRestartWait(lWaiting, lAt);
        EXPECT_EQ(lEnded.WaitUntil, std::min(lAt, lEnd)) << c.Name;
        EXPECT_EQ(lEnded.LastRestart, lWaiting.LastRestart) << c.Name;
        EXPECT_EQ(DecideMinerRestart(lEnded, {true, c.Down, true, lAt, kWaitMs}).Step, c.Expected)
            << c.Name;
        // Without the timer, a check at that moment still holds.
        if (c.TimerAtMs < kWaitMs) {
            EXPECT_EQ(DecideMinerRestart(lWaiting, {true, true, true, lAt, kWaitMs}).Step, S::Hold)
                << c.Name;
        }
    }
    const TRestartState lNone;
    EXPECT_EQ(EndMinerRestartWait(lNone, kT0), lNone);
    TRestartState lOver = lWaiting;
    lOver.WaitUntil = QDateTime();
    EXPECT_EQ(EndMinerRestartWait(lOver, kT0.addSecs(10)), lOver);
}

TEST(HealthGateSafetyNetTest, HeldBackAndExemptFindingsHoldNothingUntilReleased) {
    THealthGate lGate;
    lGate.HoldBack(THealthCheck::Miner, true);
    EXPECT_EQ(lGate.Report(THealthCheck::Miner, true, true), THeartbeatAction::None);
    EXPECT_TRUE(lGate.IsDown(THealthCheck::Miner));
    EXPECT_FALSE(lGate.Holds());
    // Another check still pauses while the miner waits.
    EXPECT_EQ(lGate.Report(THealthCheck::GpuAmdLoad, true, true), THeartbeatAction::Pause);
    EXPECT_EQ(lGate.Report(THealthCheck::GpuAmdLoad, false, false), THeartbeatAction::Resume);
    // The wait is over and the miner still sick.
    lGate.HoldBack(THealthCheck::Miner, false);
    EXPECT_EQ(lGate.Report(THealthCheck::Miner, true, true), THeartbeatAction::Pause);

    THealthGate lGuarded;
    lGuarded.Exempt(THealthCheck::Internet, true);
    EXPECT_EQ(lGuarded.Report(THealthCheck::Internet, true, true), THeartbeatAction::None);
    EXPECT_EQ(lGuarded.Report(THealthCheck::Miner, false, false), THeartbeatAction::Resume);
    lGuarded.Exempt(THealthCheck::Internet, false);
    EXPECT_EQ(lGuarded.Report(THealthCheck::Internet, true, true), THeartbeatAction::Pause);
}

} // namespace
