// The safety net as the rig runs it: the owner's restart command gets a
// stalled miner going again before the watchdog reboots the rig, and the
// reboot-loop guard stops a check from rebooting the rig over and over for
// a fault that a reboot does not mend.
#include "core/Clock.h"
#include "core/SettingRange.h"
#include "rig/HealthChecks.h"
#include "rig/HeartbeatRules.h"
#include "rig/Rig.h"

#include <algorithm>
#include <climits>

namespace {

// Lines of the command's output shown in the event log.
constexpr int kRestartOutputLines = 10;

// "проверка интернета" and the like.
QString CheckNamed(TRebootCause aCause) {
    // Turns the noun that CauseNoun gives for "из-за ..." into the subject form, so that it fits
    // lines such as "%1 прошла" or "%1 снова останавливает".
    return CauseNoun(aCause).replace(QStringLiteral("проверки"), QStringLiteral("проверка"));
}

} // namespace

// False until the first restart too: StartMinerRestart creates the command object only when it is
// first needed.
bool TRig::MinerRestartRunning() const {
    return FRestartCommand && FRestartCommand->Running();
}

// Other stands for "no check is guarded", both when no loop was found and once the guard is
// lifted. FRebootLoop itself stays set after the lifting, because the closing note still reads its
// cause and count.
TRebootCause TRig::RebootLoopGuarded() const {
    return FRebootLoop && !FRebootLoopLifted ? FRebootLoop->Cause : TRebootCause::Other;
}

// ---------------------------------------------------------------- start

void TRig::StartSafetyNet() {
    QStringList lComplaints;
    // The three settings are put in order before anything uses them: the announcement below quotes
    // the wait, and the loop decision takes the limit and the hours. Complaints are gathered first
    // and logged together.
    FMinerRestartWaitMin = InRangeOrDefault(FMinerRestartWaitMin, kMinerRestartWaitMinRange, 3,
                                            "MinerRestartWaitMin", lComplaints);
    FRebootLoopLimit = InRangeOrDefault(FRebootLoopLimit, kRebootLoopLimitRange, 0,
                                        "RebootLoopLimit", lComplaints);
    FRebootLoopHours = InRangeOrDefault(FRebootLoopHours, kRebootLoopHoursRange, 6,
                                        "RebootLoopHours", lComplaints);
    for (const QString& lComplaint : lComplaints)
        AddMessage(lComplaint, ekError);
    const TSplitCommand lCommand = SplitCommandLine(FMinerRestartCommand);
    // An empty command with no error logs nothing here: restarts are simply off, and
    // MinerRestartTakes sees the same empty argument list.
    if (!lCommand.Error.isEmpty())
        AddMessage(QStringLiteral("MinerRestartCommand не разобрана (%1): майнер не "
                                  "перезапускается.")
                       .arg(lCommand.Error),
                   ekError);
    else if (!lCommand.Args.isEmpty())
        AddMessage(QStringLiteral("Перед перезагрузкой перезапускаем майнер: %1 (ждём %2 мин.).")
                       .arg(FMinerRestartCommand)
                       .arg(FMinerRestartWaitMin),
                   ekInfo);
    ShortenSafetyNetForTests();

    FRebootLoop = DecideRebootLoop(ReadJournalledRuns(FEnv.ProgramDir, FEnv.Clock->Now().date()),
                                   FEnv.Clock->Now(), {FRebootLoopLimit, FRebootLoopHours});
    if (!FRebootLoop)
        return;
    // One cause can cover several checks, as the GPU sections do, so each of them is exempted.
    // SafetyNetTakes undoes this at the first passing finding of that cause.
    for (THealthCheck lCheck : ChecksOfCause(FRebootLoop->Cause))
        FHealthGate.Exempt(lCheck, true);
    AddMessage(QStringLiteral("Защита от циклических перезагрузок: %1 перезагрузки подряд за %2 "
                              "ч. из-за %3. Эта проверка не останавливает сигнал жизни, пока не "
                              "пройдёт.")
                   .arg(FRebootLoop->Reboots)
                   .arg(FRebootLoopHours)
                   .arg(CauseNoun(FRebootLoop->Cause)),
               ekError);
    WriteRebootLoopNote(QString());
}

void TRig::ShortenSafetyNetForTests() {
    if (FEnv.MinerCheckIntervalMs > 0) {
        tPingPhoenix.SetInterval(FEnv.MinerCheckIntervalMs);
        AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_MINER_MS: майнер проверяется "
                                  "каждые %1 мс.")
                       .arg(FEnv.MinerCheckIntervalMs),
                   ekError);
    }
    // This only announces the shortened wait. MinerRestartTakes reads the value itself each time,
    // in place of the minutes from the settings.
    if (FEnv.MinerRestartWaitMs > 0)
        AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_MINER_RESTART_WAIT_MS: после "
                                  "перезапуска майнера ждём %1 мс.")
                       .arg(FEnv.MinerRestartWaitMs),
                   ekError);
}

// Needs FRebootLoop to be set. An empty aLifted writes the note of a guard still in force;
// otherwise it is the time at which the check passed and is added at the end.
void TRig::WriteRebootLoopNote(const QString& aLifted) {
    QString lNote = QStringLiteral("%1. %2 reboots in a row within %3 h: the check does not stop "
                                   "the heartbeat until it passes.")
                        .arg(CauseName(FRebootLoop->Cause))
                        .arg(FRebootLoop->Reboots)
                        .arg(FRebootLoopHours);
    if (!aLifted.isEmpty())
        lNote += QStringLiteral(" Passed at %1.").arg(aLifted);
    MakeLog(loRebootLoop, lNote);
}

void TRig::NoteOwnerClose() {
    if (!FStarted)
        return;
    const QDateTime lNow = FEnv.Clock->Now();
    // The next start then marks the run as closed, not frozen, and the guard
    // does not count it.
    MakeLog(loClosedByOwner, LogTimeText(lNow.time().msecsSinceStartOfDay() / 1000));
    // Zero seconds means that no heartbeat is on record; it becomes an invalid time instead of a
    // date in 1970.
    const QDateTime lLastFed = FLastHeartbeatSeconds > 0
                                   ? QDateTime::fromSecsSinceEpoch(FLastHeartbeatSeconds)
                                   : QDateTime();
    const QString lWarning = CloseRebootWarning(lLastFed, FLastFedResetAfter, lNow);
    if (lWarning.isEmpty())
        return;
    AddMessage(lWarning, ekError);
    // A window goes with the program: standard output keeps the line.
    if (!FEnv.EchoLogToStdout)
        WriteConsoleLines(TConsoleFolder().Add(lNow, lWarning, ekError));
}

// ---------------------------------------------------------------- findings

bool TRig::SafetyNetTakes(TRebootCause aCause, bool aDown) {
    // Called with each judged finding before ReportFindings, because the restart decision compares
    // the new finding with what the gate still holds. True means that the failure is held or
    // exempt, so the caller writes no reboot reason for it.
    bool lExempt = RebootLoopGuarded() == aCause;
    // The first pass of the guarded check ends the guard. The flag is set at once, so
    // RebootLoopGuarded returns Other from here on and the lifting is announced once.
    if (lExempt && !aDown) {
        FRebootLoopLifted = true;
        lExempt = false;
        for (THealthCheck lCheck : ChecksOfCause(aCause))
            FHealthGate.Exempt(lCheck, false);
        AddMessage(QStringLiteral("Защита от циклических перезагрузок снята: %1 снова "
                                  "останавливает сигнал жизни.")
                       .arg(CheckNamed(aCause)),
                   ekInfo);
        WriteRebootLoopNote(LogTimeText(FEnv.Clock->Now().time().msecsSinceStartOfDay() / 1000));
    }
    // A negative slot marks a cause that a miner restart does not serve; the test comes first
    // because the slot also indexes FMinerRestarts. Passing findings go through as well, so that a
    // recovery can end the wait.
    const bool lHeld = RestartSlotOfCause(aCause) >= 0 && MinerRestartTakes(aCause, aDown);
    return aDown && (lHeld || lExempt);
}

bool TRig::MinerRestartTakes(TRebootCause aCause, bool aDown) {
    const std::vector<THealthCheck> lChecks = ChecksOfCause(aCause);
    // The gate has not yet been given the present finding, so this is the state before it. It lets
    // the decision tell a new failure from one already standing.
    const bool lWasDown = std::any_of(lChecks.begin(), lChecks.end(),
                                      [this](THealthCheck c) { return FHealthGate.IsDown(c); });
    const bool lEnabled = !SplitCommandLine(FMinerRestartCommand).Args.isEmpty();
    // The cast comes before the multiplication, so the product is worked out in 64 bits: 3 minutes
    // give 180000 ms.
    const qint64 lWaitMs = FEnv.MinerRestartWaitMs > 0 ? FEnv.MinerRestartWaitMs
                                                       : qint64(FMinerRestartWaitMin) * 60000;
    TRestartState& lState = FMinerRestarts[std::size_t(RestartSlotOfCause(aCause))];
    const TRestartDecision lDecision =
        DecideMinerRestart(lState, {lEnabled, aDown, lWasDown, FEnv.Clock->Now(), lWaitMs});
    // Stored before the switch, because the Hold step reads the end of the wait from lState.
    lState = lDecision.Next;
    // The check is run again the moment the wait ends: its own next tick
    // may fall a moment before the end and leave the rig fed a whole
    // interval longer.
    TTimer& lWaitTimer = RestartWaitTimer(aCause);
    // Only a restart arms the timer, and Hold leaves it running, so further failures during the
    // wait do not postpone its end. The interval is an int, hence the cap at INT_MAX.
    if (lDecision.Step == TRestartStep::Restart) {
        lWaitTimer.SetInterval(int(std::min<qint64>(lWaitMs, INT_MAX)));
        lWaitTimer.SetEnabled(true);
    } else if (lDecision.Step != TRestartStep::Hold) {
        lWaitTimer.SetEnabled(false);
    }
    const auto lHoldBack = [&](bool aHeld) {
        for (THealthCheck lCheck : lChecks)
            FHealthGate.HoldBack(lCheck, aHeld);
    };
    switch (lDecision.Step) {
    case TRestartStep::Pass:
        lHoldBack(false);
        return false;
    case TRestartStep::Restart:
        // Set before the caller reports the finding, so the gate already knows that this failure
        // is held back. Hold does not repeat it; the other steps clear it.
        lHoldBack(true);
        StartMinerRestart(aCause);
        return true;
    case TRestartStep::Hold:
        // Adding 999 rounds up to whole seconds: 1500 ms left shows as 2 s, and 1 ms as 1 s, not
        // 0.
        AddMessage(QStringLiteral("Ждём майнер после перезапуска ещё %1 с.")
                       .arg((FEnv.Clock->Now().msecsTo(lState.WaitUntil) + 999) / 1000),
                   ekInfo);
        return true;
    case TRestartStep::Recovered:
        lHoldBack(false);
        AddMessage(QStringLiteral("После перезапуска майнера %1 прошла: перезагрузка не нужна.")
                       .arg(CheckNamed(aCause)),
                   ekInfo);
        return false;
    // False lets the failure through: the caller writes the reboot reason and the gate, no longer
    // holding the checks back, gets the finding.
    case TRestartStep::WaitOver:
        lHoldBack(false);
        AddMessage(QStringLiteral("Перезапуск майнера не помог: %1 останавливает сигнал жизни.")
                       .arg(CheckNamed(aCause)),
                   ekError);
        return false;
    }
    return false;
}

// Slot 1 has the GPU timer, any other the miner timer. Each cause has its own wait, although both
// share one restart command.
TTimer& TRig::RestartWaitTimer(TRebootCause aCause) {
    return RestartSlotOfCause(aCause) == 1 ? tGpuRestartWait : tMinerRestartWait;
}

void TRig::RestartWaitOver(TRebootCause aCause) {
    RestartWaitTimer(aCause).SetEnabled(false);
    TRestartState& lState = FMinerRestarts[std::size_t(RestartSlotOfCause(aCause))];
    // Without a valid end time no wait is under way, so there is nothing to end.
    if (FClosed || !lState.WaitUntil.isValid())
        return;
    // The wait is closed before the check runs again: a miner check that finds no console comes
    // back to MinerRestartTakes within this very call and must see the new state.
    lState = EndMinerRestartWait(lState, FEnv.Clock->Now());
    RunCheckAgain(aCause);
}

void TRig::RunCheckAgain(TRebootCause aCause) {
    // A check under way when the wait ends is judged when it comes back.
    switch (aCause) {
    // A disabled GPU timer means that the watch has not begun or is off, so no pass is forced. The
    // miner and internet ticks below test for a check under way themselves.
    case TRebootCause::Gpu:
        if (tMonitorongGPU.Enabled() && !FGpuReader->Busy())
            tMonitorongGPUTimer();
        return;
    case TRebootCause::Miner:
        tPingPhoenixTimer();
        return;
    case TRebootCause::Internet:
        tPingInetTimer();
        return;
    case TRebootCause::Other:
        return;
    }
}

void TRig::StartMinerRestart(TRebootCause aCause) {
    const QString lAt = LogTimeText(FEnv.Clock->Now().time().msecsSinceStartOfDay() / 1000);
    const QString lWho = QStringLiteral("%1 %2").arg(lAt, CauseName(aCause));
    if (!FRestartCommand)
        FRestartCommand = std::make_unique<TRestartCommand>(FEnv.RestartCommandBoundMs);
    if (FRestartCommand->Running()) {
        // One restart serves both checks: the miner is being restarted.
        AddMessage(QStringLiteral("Майнер уже перезапускается: ждём."), ekInfo);
        // The second check starts no command and writes no journal entry, but its own wait and
        // hold were already set by MinerRestartTakes.
        return;
    }
    AddMessage(QStringLiteral("Перезапускаем майнер из-за %1: %2")
                   .arg(CauseNoun(aCause), FMinerRestartCommand),
               ekInfo);
    // Kept in a member because the command ends after this function has returned; the closing
    // entry then begins with the same time and cause as the "started" one.
    FRestartCommandNote = lWho;
    MakeLog(loMinerRestart, lWho + QStringLiteral(": started."));
    FRestartCommand->Start(
        SplitCommandLine(FMinerRestartCommand).Args, FEnv.ProgramDir,
        [this](const TRestartCommandOutcome& aOutcome) {
            QString lEnd;
            // The outcome is only reported. A command that fails to start, is killed or returns a
            // non-zero code does not shorten the wait: the next check decides whether the miner is
            // back.
            if (!aOutcome.Started) {
                lEnd = QStringLiteral("not started.");
                AddMessage(QStringLiteral("Команда перезапуска майнера не запустилась: %1")
                               .arg(aOutcome.Error),
                           ekError);
            } else if (aOutcome.Killed) {
                lEnd = QStringLiteral("killed after %1 s.").arg(FEnv.RestartCommandBoundMs / 1000);
                AddMessage(QStringLiteral("Команда перезапуска майнера не завершилась за %1 с и "
                                          "остановлена вместе с дочерними процессами.")
                               .arg(FEnv.RestartCommandBoundMs / 1000),
                           ekError);
            } else if (aOutcome.Crashed) {
                lEnd = QStringLiteral("crashed.");
                AddMessage(
                    QStringLiteral("Команда перезапуска майнера прервана: %1").arg(aOutcome.Error),
                    ekError);
            } else {
                lEnd = QStringLiteral("exit code %1.").arg(aOutcome.ExitCode);
                AddMessage(QStringLiteral("Команда перезапуска майнера завершилась с кодом %1.")
                               .arg(aOutcome.ExitCode),
                           aOutcome.ExitCode == 0 ? ekInfo : ekError);
            }
            const QStringList lAll = aOutcome.Output.split(u'\n', Qt::SkipEmptyParts);
            QStringList lLines = lAll.mid(0, kRestartOutputLines);
            // The mark shows that something was left out, either here or by the command runner.
            // Twelve non-empty lines give the first ten and then "[...]".
            if (aOutcome.OutputCut || lAll.size() > kRestartOutputLines)
                lLines << QStringLiteral("[...]");
            for (const QString& lLine : lLines)
                AddMessage(lLine.trimmed(), ekListing);
            MakeLog(loMinerRestart, FRestartCommandNote + QStringLiteral(": ") + lEnd);
        });
}
