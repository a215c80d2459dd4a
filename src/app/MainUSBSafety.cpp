// The safety net as the window runs it: the owner's restart command gets a
// stalled miner going again before the watchdog reboots the rig, and the
// reboot-loop guard stops a check from rebooting the rig over and over for
// a fault that a reboot does not mend.
#include "app/MainUSB.h"
#include "core/Clock.h"
#include "rig/Heartbeat.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <climits>

namespace {

// Lowest and highest value, both allowed. The spin boxes and the check of the stored values in
// StartSafetyNet share these pairs, so the two cannot drift apart.
constexpr int kWaitMinRange[] = {1, 60};
constexpr int kLoopLimitRange[] = {0, 100};
constexpr int kLoopHoursRange[] = {1, 168};
// Lines of the command's output shown in the event log.
constexpr int kRestartOutputLines = 10;

// Index into FMinerRestarts: the GPU checks and the miner check each keep a wait of their own.
// RestartWaitTimer has to split the causes the same way, or a timer would end the wait of the
// other.
std::size_t RestartSlot(TRebootCause aCause) {
    return aCause == TRebootCause::Gpu ? 1 : 0;
}

// The health gate works by single checks, the journal and the restarts by cause. The GPU cause
// stands for three checks, which are therefore held back, exempted and released together.
std::vector<THealthCheck> ChecksOf(TRebootCause aCause) {
    switch (aCause) {
    case TRebootCause::Internet:
        return {THealthCheck::Internet};
    case TRebootCause::Miner:
        return {THealthCheck::Miner};
    case TRebootCause::Gpu:
        return {THealthCheck::GpuAmdLoad, THealthCheck::GpuNvidiaLoad,
                THealthCheck::GpuTemperature};
    // Gives an empty list, so loops over the checks of this cause do nothing.
    case TRebootCause::Other:
        break;
    }
    return {};
}

// "проверки интернета" and the like, for the event log.
QString CheckOfCause(TRebootCause aCause) {
    // These phrases are in the genitive, to follow "из-за" in the log lines; CheckNamed derives
    // the nominative from them.
    switch (aCause) {
    case TRebootCause::Internet:
        return QStringLiteral("проверки интернета");
    case TRebootCause::Miner:
        return QStringLiteral("проверки майнера");
    case TRebootCause::Gpu:
        return QStringLiteral("проверки видеокарт");
    case TRebootCause::Other:
        break;
    }
    return QString();
}

// "проверка интернета" and the like.
QString CheckNamed(TRebootCause aCause) {
    // "проверки майнера" becomes "проверка майнера". This works only while each phrase of
    // CheckOfCause contains "проверки"; the empty one for Other stays empty.
    return CheckOfCause(aCause).replace(QStringLiteral("проверки"), QStringLiteral("проверка"));
}

QSpinBox* safetySpin(QWidget* aPage, const char* aName, const int (&aRange)[2], int y) {
    auto* se = new QSpinBox(aPage);
    se->setObjectName(QLatin1String(aName));
    se->setRange(aRange[0], aRange[1]);
    se->setGeometry(246, y, 52, 21);
    return se;
}

// Takes the same y as the box beside it and moves the lower label down to the middle of the box:
// 52 puts the text at 55.
void safetyLabel(QWidget* aPage, const QString& aText, int y) {
    auto* l = new QLabel(aText, aPage);
    l->setGeometry(8, y + 3, 236, 16);
}

// A stored value outside what the box takes: said in red, the default used.
int InRangeOrDefault(int aValue, const int (&aRange)[2], int aDefault, const char* aKey,
                     QStringList& aComplaints) {
    // An outside value gives the default, not the nearest limit: a RebootLoopLimit of 150 becomes
    // 0, which switches the guard off, and not 100.
    if (aValue >= aRange[0] && aValue <= aRange[1])
        return aValue;
    aComplaints << QStringLiteral("%1=%2 вне пределов %3-%4, используется %5.")
                       .arg(QLatin1String(aKey))
                       .arg(aValue)
                       .arg(aRange[0])
                       .arg(aRange[1])
                       .arg(aDefault);
    return aDefault;
}

} // namespace

// ---------------------------------------------------------------- page

void TfrmMainUSB::BuildSafetyPage(QWidget* aPage) {
    safetyLabel(aPage, QStringLiteral("Команда перезапуска майнера:"), 6);
    eMinerRestartCommand = new QLineEdit(aPage);
    eMinerRestartCommand->setObjectName(QStringLiteral("eMinerRestartCommand"));
    eMinerRestartCommand->setGeometry(8, 28, 290, 20);
    eMinerRestartCommand->setPlaceholderText(QStringLiteral("пусто - выключено"));
    eMinerRestartCommand->setToolTip(
        QStringLiteral("Команда запускается без оболочки; кавычки и \\ работают как в оболочке. "
                       "Через 60 с она завершается вместе с дочерними процессами."));
    safetyLabel(aPage, QStringLiteral("Ждать майнер после перезапуска, мин.:"), 52);
    seMinerRestartWaitMin = safetySpin(aPage, "seMinerRestartWaitMin", kWaitMinRange, 52);
    safetyLabel(aPage, QStringLiteral("Перезагрузок подряд по одной причине:"), 88);
    seRebootLoopLimit = safetySpin(aPage, "seRebootLoopLimit", kLoopLimitRange, 88);
    seRebootLoopLimit->setToolTip(
        QStringLiteral("0 - выключено. После стольких перезагрузок подряд из-за одной проверки "
                       "она не останавливает сигнал жизни, пока не пройдёт."));
    safetyLabel(aPage, QStringLiteral("...за часов:"), 114);
    seRebootLoopHours = safetySpin(aPage, "seRebootLoopHours", kLoopHoursRange, 114);
}

// Uses the boxes, so BuildSafetyPage has to run first.
void TfrmMainUSB::ConnectSafetyHandlers() {
    connect(eMinerRestartCommand, &QLineEdit::textChanged, this,
            [this] { eMinerRestartCommandChange(); });
    connect(seMinerRestartWaitMin, &QSpinBox::valueChanged, this,
            [this] { seMinerRestartWaitMinChange(); });
    connect(seRebootLoopLimit, &QSpinBox::valueChanged, this,
            [this] { seRebootLoopLimitChange(); });
    connect(seRebootLoopHours, &QSpinBox::valueChanged, this,
            [this] { seRebootLoopHoursChange(); });
    // Each wait has its own timer, since both causes can be waiting at the same time with
    // different ends.
    tMinerRestartWait.OnTimer = [this] { RestartWaitOver(TRebootCause::Miner); };
    tGpuRestartWait.OnTimer = [this] { RestartWaitOver(TRebootCause::Gpu); };
}

void TfrmMainUSB::eMinerRestartCommandChange() {
    // Stored as typed, without parsing. MinerRestartTakes splits the text anew for each finding,
    // so an edit counts without a restart of the program.
    SetSetting(&TfrmMainUSB::FMinerRestartCommand, eMinerRestartCommand->text());
}

void TfrmMainUSB::seMinerRestartWaitMinChange() {
    SetSetting(&TfrmMainUSB::FMinerRestartWaitMin, seMinerRestartWaitMin->value());
}

void TfrmMainUSB::seRebootLoopLimitChange() {
    SetSetting(&TfrmMainUSB::FRebootLoopLimit, seRebootLoopLimit->value());
}

void TfrmMainUSB::seRebootLoopHoursChange() {
    SetSetting(&TfrmMainUSB::FRebootLoopHours, seRebootLoopHours->value());
}

bool TfrmMainUSB::MinerRestartRunning() const {
    // The command object does not exist until the first restart.
    return FRestartCommand && FRestartCommand->Running();
}

TRebootCause TfrmMainUSB::RebootLoopGuarded() const {
    // Other stands for no guard. A lifted guard keeps its FRebootLoop, because the note about the
    // lifting still needs the cause and the count.
    return FRebootLoop && !FRebootLoopLifted ? FRebootLoop->Cause : TRebootCause::Other;
}

// ---------------------------------------------------------------- start

void TfrmMainUSB::StartSafetyNet() {
    // The order matters: the values are brought into range first, since the boxes, the log lines
    // and the guard's decision below all use the corrected ones. Corrected later, an outside value
    // would be clamped by its box and shown differently from the one in use.
    QStringList lComplaints;
    FMinerRestartWaitMin = InRangeOrDefault(FMinerRestartWaitMin, kWaitMinRange, 3,
                                            "MinerRestartWaitMin", lComplaints);
    FRebootLoopLimit =
        InRangeOrDefault(FRebootLoopLimit, kLoopLimitRange, 0, "RebootLoopLimit", lComplaints);
    FRebootLoopHours =
        InRangeOrDefault(FRebootLoopHours, kLoopHoursRange, 6, "RebootLoopHours", lComplaints);
    for (const QString& lComplaint : lComplaints)
        AddMessage(lComplaint, ekError);
    {
        // Putting the stored values in the boxes saves nothing.
        const QSignalBlocker lBlockCommand(eMinerRestartCommand);
        const QSignalBlocker lBlockWait(seMinerRestartWaitMin);
        const QSignalBlocker lBlockLimit(seRebootLoopLimit);
        const QSignalBlocker lBlockHours(seRebootLoopHours);
        eMinerRestartCommand->setText(FMinerRestartCommand);
        seMinerRestartWaitMin->setValue(FMinerRestartWaitMin);
        seRebootLoopLimit->setValue(FRebootLoopLimit);
        seRebootLoopHours->setValue(FRebootLoopHours);
    }
    // Split here only to tell the owner at start whether the command can be used; the result is
    // not kept.
    const TSplitCommand lCommand = SplitCommandLine(FMinerRestartCommand);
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

    // Memory does not survive a reboot, so reboots in a row are counted from the journal. This is
    // decided once per start, with the limits checked above.
    FRebootLoop = DecideRebootLoop(ReadJournalledRuns(FEnv.ProgramDir, FEnv.Clock->Now().date()),
                                   FEnv.Clock->Now(), {FRebootLoopLimit, FRebootLoopHours});
    if (!FRebootLoop)
        return;
    // An exempt check goes on running; SafetyNetTakes lifts the exemption when it passes.
    for (THealthCheck lCheck : ChecksOf(FRebootLoop->Cause))
        FHealthGate.Exempt(lCheck, true);
    AddMessage(QStringLiteral("Защита от циклических перезагрузок: %1 перезагрузки подряд за %2 "
                              "ч. из-за %3. Эта проверка не останавливает сигнал жизни, пока не "
                              "пройдёт.")
                   .arg(FRebootLoop->Reboots)
                   .arg(FRebootLoopHours)
                   .arg(CheckOfCause(FRebootLoop->Cause)),
               ekError);
    // The empty text means that the check has not passed yet.
    WriteRebootLoopNote(QString());
}

void TfrmMainUSB::ShortenSafetyNetForTests() {
    if (FEnv.MinerCheckIntervalMs > 0) {
        tPingPhoenix.SetInterval(FEnv.MinerCheckIntervalMs);
        AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_MINER_MS: майнер проверяется "
                                  "каждые %1 мс.")
                       .arg(FEnv.MinerCheckIntervalMs),
                   ekError);
    }
    // Only announced here: MinerRestartTakes reads this value itself each time it works out the
    // wait.
    if (FEnv.MinerRestartWaitMs > 0)
        AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_MINER_RESTART_WAIT_MS: после "
                                  "перезапуска майнера ждём %1 мс.")
                       .arg(FEnv.MinerRestartWaitMs),
                   ekError);
}

// Reads FRebootLoop without testing it, so it may be called only once a loop has been found. The
// second call, when the guard is lifted, writes the same text with the time of the pass added.
void TfrmMainUSB::WriteRebootLoopNote(const QString& aLifted) {
    QString lNote = QStringLiteral("%1. %2 reboots in a row within %3 h: the check does not stop "
                                   "the heartbeat until it passes.")
                        .arg(CauseName(FRebootLoop->Cause))
                        .arg(FRebootLoop->Reboots)
                        .arg(FRebootLoopHours);
    if (!aLifted.isEmpty())
        lNote += QStringLiteral(" Passed at %1.").arg(aLifted);
    MakeLog(loRebootLoop, lNote);
}

// A run that never got as far as starting leaves no mark in the journal.
void TfrmMainUSB::NoteOwnerClose() {
    if (!FStarted)
        return;
    // Read once, so that the journal, the warning and the console line carry the same moment.
    const QDateTime lNow = FEnv.Clock->Now();
    // The next start then marks the run as closed, not frozen, and the guard
    // does not count it.
    MakeLog(loClosedByOwner, LogTimeText(lNow.time().msecsSinceStartOfDay() / 1000));
    // Zero means that no heartbeat has succeeded in this run. An invalid time says so; converting
    // the zero would give a date in 1970.
    const QDateTime lLastFed = FLastHeartbeatSeconds > 0
                                   ? QDateTime::fromSecsSinceEpoch(FLastHeartbeatSeconds)
                                   : QDateTime();
    // Judged by the delay sent with the last good heartbeat, not by the current setting, which the
    // device may not have received yet.
    const QString lWarning = CloseRebootWarning(lLastFed, FLastFedResetAfter, lNow);
    if (lWarning.isEmpty())
        return;
    AddMessage(lWarning, ekError);
    // The window goes with the program: standard output keeps the line.
    if (!FEnv.EchoLogToStdout)
        FRig.WriteConsoleLines(TConsoleFolder().Add(lNow, lWarning, ekError));
}

// ---------------------------------------------------------------- findings

bool TfrmMainUSB::SafetyNetTakes(TRebootCause aCause, bool aDown) {
    // Decides whether a finding is kept from stopping the heartbeat. The answer is true only for a
    // failing check, and only while a miner restart is being waited out or the loop guard covers
    // its cause.
    bool lExempt = RebootLoopGuarded() == aCause;
    if (lExempt && !aDown) {
        // The first pass ends the guard: RebootLoopGuarded answers Other from here on, so a later
        // failure of the same check counts in full again.
        FRebootLoopLifted = true;
        lExempt = false;
        for (THealthCheck lCheck : ChecksOf(aCause))
            FHealthGate.Exempt(lCheck, false);
        AddMessage(QStringLiteral("Защита от циклических перезагрузок снята: %1 снова "
                                  "останавливает сигнал жизни.")
                       .arg(CheckNamed(aCause)),
                   ekInfo);
        WriteRebootLoopNote(LogTimeText(FEnv.Clock->Now().time().msecsSinceStartOfDay() / 1000));
    }
    // Asked for passing checks too, because that is how a wait learns of the recovery. It is also
    // asked under the loop guard, so an exempt check still gets the miner restarted. An internet
    // failure never does.
    const bool lHeld = aCause != TRebootCause::Internet && MinerRestartTakes(aCause, aDown);
    return aDown && (lHeld || lExempt);
}

bool TfrmMainUSB::MinerRestartTakes(TRebootCause aCause, bool aDown) {
    const std::vector<THealthCheck> lChecks = ChecksOf(aCause);
    // The state the gate holds at this moment, before this finding. For the GPU cause, one check
    // already down is enough.
    const bool lWasDown = std::any_of(lChecks.begin(), lChecks.end(),
                                      [this](THealthCheck c) { return FHealthGate.IsDown(c); });
    // A command that splits into no arguments switches the restarts off.
    const bool lEnabled = !SplitCommandLine(FMinerRestartCommand).Args.isEmpty();
    // The test value, when set, replaces the minutes. Otherwise 3 minutes give 180000 ms, widened
    // before the multiplication.
    const qint64 lWaitMs = FEnv.MinerRestartWaitMs > 0 ? FEnv.MinerRestartWaitMs
                                                       : qint64(FMinerRestartWaitMin) * 60000;
    TRestartState& lState = FMinerRestarts[RestartSlot(aCause)];
    const TRestartDecision lDecision =
        DecideMinerRestart(lState, {lEnabled, aDown, lWasDown, FEnv.Clock->Now(), lWaitMs});
    // Stored at once through the reference: the Hold line below reads the end of the wait from it,
    // and the next finding starts from it.
    lState = lDecision.Next;
    // The check is run again the moment the wait ends: its own next tick
    // may fall a moment before the end and leave the rig fed a whole
    // interval longer.
    TTimer& lWaitTimer = RestartWaitTimer(aCause);
    if (lDecision.Step == TRestartStep::Restart) {
        // The timer takes an int, hence the cap. The longest wait the box allows, 60 minutes, is
        // 3600000 ms and far below it.
        lWaitTimer.SetInterval(int(std::min<qint64>(lWaitMs, INT_MAX)));
        lWaitTimer.SetEnabled(true);
    } else if (lDecision.Step != TRestartStep::Hold) {
        // The steps that end up here have no wait left to time. Hold is left out on purpose:
        // setting the timer again at each finding would keep putting off the end.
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
        // Held back before the command starts, so the checks are already covered while it runs.
        // Hold need not repeat this, as the mark stays until one of the other steps removes it.
        lHoldBack(true);
        StartMinerRestart(aCause);
        return true;
    case TRestartStep::Hold:
        // Rounded up to whole seconds, so that 1 ms left still reads as 1 s and not as 0.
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
    // The failure now goes through as an ordinary one, unless the loop guard still exempts the
    // cause, in which case SafetyNetTakes answers true all the same.
    case TRestartStep::WaitOver:
        lHoldBack(false);
        AddMessage(QStringLiteral("Перезапуск майнера не помог: %1 останавливает сигнал жизни.")
                       .arg(CheckNamed(aCause)),
                   ekError);
        return false;
    }
    return false;
}

TTimer& TfrmMainUSB::RestartWaitTimer(TRebootCause aCause) {
    // Returned by reference, so callers switch the window's own timer.
    return aCause == TRebootCause::Gpu ? tGpuRestartWait : tMinerRestartWait;
}

void TfrmMainUSB::RestartWaitOver(TRebootCause aCause) {
    // The timer would tick again, while a wait ends once. It goes off before the check runs,
    // because that check may begin a new wait and need it.
    RestartWaitTimer(aCause).SetEnabled(false);
    // The wait may have been ended by a finding before the timer came; then there is nothing left
    // to do.
    TRestartState& lState = FMinerRestarts[RestartSlot(aCause)];
    if (FClosed || !lState.WaitUntil.isValid())
        return;
    // Done before the check is run below, so that its finding is judged with the wait already
    // over.
    lState = EndMinerRestartWait(lState, FEnv.Clock->Now());
    // A check under way when the wait ends is judged when it comes back.
    if (aCause == TRebootCause::Gpu) {
        // tMonitorongGPUTimer takes a busy reader for a hung driver and gives the pass up, so
        // calling it during a normal pass would fail cards that are merely still being read. The
        // timer being off means that the start delay is not over.
        if (tMonitorongGPU.Enabled() && !FGpuReader->Busy())
            tMonitorongGPUTimer();
    } else {
        tPingPhoenixTimer();
    }
}

void TfrmMainUSB::StartMinerRestart(TRebootCause aCause) {
    // LogTimeText is given whole seconds since midnight: 01:01:01.500 is 3661500 ms and becomes
    // 3661.
    const QString lAt = LogTimeText(FEnv.Clock->Now().time().msecsSinceStartOfDay() / 1000);
    const QString lWho = QStringLiteral("%1 %2").arg(lAt, CauseName(aCause));
    if (!FRestartCommand)
        FRestartCommand = std::make_unique<TRestartCommand>(FEnv.RestartCommandBoundMs);
    // The second cause still has its own wait, set up by MinerRestartTakes before this call. Only
    // the command and its journal entries are not repeated.
    if (FRestartCommand->Running()) {
        // One restart serves both checks: the miner is being restarted.
        AddMessage(QStringLiteral("Майнер уже перезапускается: ждём."), ekInfo);
        return;
    }
    AddMessage(QStringLiteral("Перезапускаем майнер из-за %1: %2")
                   .arg(CheckOfCause(aCause), FMinerRestartCommand),
               ekInfo);
    // Kept in a member because the command ends later: the closing entry then carries the time and
    // cause of its start, and the two entries can be matched.
    FRestartCommandNote = lWho;
    // Written before the launch, so that the journal has the start ahead of the end even if the
    // launch fails at once.
    MakeLog(loMinerRestart, lWho + QStringLiteral(": started."));
    FRestartCommand->Start(
        SplitCommandLine(FMinerRestartCommand).Args, FEnv.ProgramDir,
        [this](const TRestartCommandOutcome& aOutcome) {
            QString lEnd;
            // The order of the tests matters: the other fields say nothing about a command that
            // never started, and one stopped at the time limit is to be journalled as killed even
            // if it also counts as crashed.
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
                // The exit code only colours the line. Whether the restart helped is left to the
                // check itself, so a code other than 0 does not cut the wait short.
                lEnd = QStringLiteral("exit code %1.").arg(aOutcome.ExitCode);
                AddMessage(QStringLiteral("Команда перезапуска майнера завершилась с кодом %1.")
                               .arg(aOutcome.ExitCode),
                           aOutcome.ExitCode == 0 ? ekInfo : ekError);
            }
            // Blank lines are dropped before counting, so they do not use up the limit.
            const QStringList lAll = aOutcome.Output.split(u'\n', Qt::SkipEmptyParts);
            QStringList lLines = lAll.mid(0, kRestartOutputLines);
            // Marks output that is not shown in full: 12 lines give the first 10 and the mark,
            // while exactly 10 get it only if the output had already been cut.
            if (aOutcome.OutputCut || lAll.size() > kRestartOutputLines)
                lLines << QStringLiteral("[...]");
            for (const QString& lLine : lLines)
                AddMessage(lLine.trimmed(), ekListing);
            // Each outcome reaches this entry, so a "started." in the journal is followed by how
            // it ended, provided the program still runs at that time.
            MakeLog(loMinerRestart, FRestartCommandNote + QStringLiteral(": ") + lEnd);
        });
}
