// The rig object's core: its timers, the settings, switches and device
// values as the owner changes them, the event log as it goes out, the
// heartbeat with the pause toggle, the test reboots and the power-hold tick,
// the watchdog link, the journal, the start-up shortcut, the start-up
// sequence and the close path.
#include "rig/Rig.h"

#include "core/Clock.h"
#include "core/ScopeExit.h"
#include "platform/Session.h"
#include "rig/StartupShortcut.h"
#include "stats/MetricsServer.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

const TDeviceValueText kResetAfterText{"Время перезагрузки должно быть", "Время перезагрузки",
                                       "мин.", kResetAfterRange};
const TDeviceValueText kPowerAfterText{"Время удержания кнопки питания должно быть",
                                       "Время удержания кнопки питания", "сек.", kPowerAfterRange};

const std::array<int TConfigFields::*, 10> TRig::kSwitches{{
    &TConfigFields::FIsSendToServer,
    &TConfigFields::FIsPingInternet,
    &TConfigFields::FIsPingClaymore,
    &TConfigFields::FIsCheckGPUDegrices,
    &TConfigFields::FIsIgnorClamorError,
    &TConfigFields::FIsSetInStartUp,
    &TConfigFields::FIsCollapsToTray,
    &TConfigFields::FIsGPUMonitoringAMD,
    &TConfigFields::FIsGPUMonitoringNVIDIA,
    &TConfigFields::FIsMolexMonitorON,
}};

namespace {

// A timer interval from minutes, held within what a timer takes; the
// setting comes from a file anyone can edit.
int MinutesToMs(int aMinutes) {
    return static_cast<int>(std::clamp<qint64>(qint64(aMinutes) * 60000, INT_MIN, INT_MAX));
}

} // namespace

TRig::TRig(const TRigEnvironment& aEnv, QObject* aParent)
    : QObject(aParent), TPingWD(this, 1000, true, aEnv.LiveTimers),
      tSendPWRHold(this, 3000, true, aEnv.LiveTimers),
      tPingInet(this, 30000, true, aEnv.LiveTimers),
      tPingPhoenix(this, 60000, true, aEnv.LiveTimers),
      tCheckLogFile(this, 60000, true, aEnv.LiveTimers),
      TSendWDInfo(this, 60000, true, aEnv.LiveTimers),
      tWaitGPUScan(this, 0, false, aEnv.LiveTimers),
      tMonitorongGPU(this, 60000, false, aEnv.LiveTimers),
      tMinerRestartWait(this, 0, false, aEnv.LiveTimers),
      tGpuRestartWait(this, 0, false, aEnv.LiveTimers),
      tMetricsRetry(this, kMetricsBindRetryMs, false, aEnv.LiveTimers), FEnv(aEnv),
      FConfig(ConfigFilePath(aEnv.ProgramDir)), FGpuReader(std::make_unique<TGpuWatchReader>()) {
    static const TSystemClock systemClock;
    if (!FEnv.Clock)
        FEnv.Clock = &systemClock;
    TPingWD.OnTimer = [this] { TPingWDTimer(); };
    tSendPWRHold.OnTimer = [this] { tSendPWRHoldTimer(); };
    tCheckLogFile.OnTimer = [this] { tCheckLogFileTimer(); };
    tPingInet.OnTimer = [this] { tPingInetTimer(); };
    tPingPhoenix.OnTimer = [this] { tPingPhoenixTimer(); };
    tWaitGPUScan.OnTimer = [this] { tWaitGPUScanTimer(); };
    tMonitorongGPU.OnTimer = [this] { tMonitorongGPUTimer(); };
    TSendWDInfo.OnTimer = [this] { TSendWDInfoTimer(); };
    tMinerRestartWait.OnTimer = [this] { RestartWaitOver(TRebootCause::Miner); };
    tGpuRestartWait.OnTimer = [this] { RestartWaitOver(TRebootCause::Gpu); };
    tMetricsRetry.OnTimer = [this] { tMetricsRetryTimer(); };
    if (FEnv.EchoLogToStdout && FEnv.LiveTimers) {
        // A run of repeats gets its count even when nothing else is logged.
        auto* consoleTick = new QTimer(this);
        consoleTick->setInterval(1000);
        connect(consoleTick, &QTimer::timeout, this,
                [this] { WriteConsoleLines(FConsoleFolder.Tick(FEnv.Clock->Now())); });
        consoleTick->start();
    }
}

TRig::~TRig() {
    FlushConsole();
    // Closing has ended every post; their threads are gone within
    // milliseconds, and none may outlive the application.
    ReleaseThreadCollection(FThreadCollection, QDeadlineTimer(1000));
}

// ---------------------------------------------------------------- start and close

void TRig::Start() {
    for (const QString& line : FEnv.MissingFacilities)
        AddMessage(line, ekError);

    if (const std::optional<QString> unread = FConfig.Load(*this))
        AddMessage(*unread, ekError);
    FResetAfterAtStart.Stored = FResetAfter;
    FResetAfterAtStart.Choice = ChooseResetAfter(FResetAfter, kDefaultResetAfter);
    FResetAfter = FResetAfterAtStart.Choice.InForce;
    FPowerAfterAtStart.Stored = FPowerAfter;
    FPowerAfterAtStart.Choice = ChoosePowerAfter(FPowerAfter, kPowerAfterRange.Default);
    FPowerAfter = FPowerAfterAtStart.Choice.InForce;
    ApplyServicePass();
    NoteDeviceValueChoice(kResetAfterText, FResetAfterRefused, FResetAfterAtStart.Stored,
                          FResetAfterAtStart.Choice);
    NoteDeviceValueChoice(kPowerAfterText, FPowerAfterRefused, FPowerAfterAtStart.Stored,
                          FPowerAfterAtStart.Choice);

    if (FWDHash.isEmpty())
        SetSetting(&TConfigFields::FWDHash, NewInstallationId());

    // A switch that is on acts as the owner's turning it on would.
    for (int TConfigFields::*lField : kSwitches)
        if (this->*lField == 1)
            SetSwitch(lField, 1);
    MakeLog(loNewRun, QString());
    FPreviousRun = PreviousRun(FLogsList);
    StartSafetyNet();
    CreateLink();
    VideoListInit();
    LogVideoList();
    ApplyGpuExclude();
    emit GpuCardsChanged();
    GPUusageInitializeAtStart();
    // The GPU watch starts one reboot delay after the start.
    tWaitGPUScan.SetInterval(MinutesToMs(FResetAfter));
    ShortenGpuWatchForTests();
    ShortenStatsForTests();
    ShortenInternetProbeForTests();
    tWaitGPUScan.SetEnabled(true);
    StartMonitoring();
    FStarted = true;
}

void TRig::Close() {
    CancelThreadCollection(FThreadCollection);
    // A ping or a page under way ends at once and comes back with no verdict.
    if (FPing)
        FPing->Cancel();
    FMinerFetch.Cancel();
    StopMonitoring();
    if (!FClosed)
        NoteOwnerClose();
    FlushConsole();
    if (FClosed)
        return;
    FClosed = true;
    emit Closed();
}

// ---------------------------------------------------------------- event log

void TRig::AddMessage(const QString& msg, int typepaint) {
    emit LogLine(msg, typepaint);
    if (FEnv.EchoLogToStdout)
        WriteConsoleLines(FConsoleFolder.Add(FEnv.Clock->Now(), msg, typepaint));
}

void TRig::WriteConsoleLines(const QStringList& aLines) {
    for (const QString& line : aLines) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
    }
    if (!aLines.isEmpty())
        std::fflush(stdout);
}

void TRig::FlushConsole() {
    if (FEnv.EchoLogToStdout)
        WriteConsoleLines(FConsoleFolder.Flush(FEnv.Clock->Now()));
}

void TRig::ClearLog() {
    emit LogCleared();
}

// ---------------------------------------------------------------- settings

void TRig::SetSetting(int TConfigFields::*aField, int aValue) {
    this->*aField = aValue;
    SaveSetting(aField);
}

void TRig::SetSetting(QString TConfigFields::*aField, const QString& aValue) {
    this->*aField = aValue;
    SaveSetting(aField);
}

void TRig::SaveSetting(TSettingField aField) {
    if (const std::optional<QString> failed = FConfig.Save(*this, aField, FStarted))
        AddMessage(*failed, ekError);
}

void TRig::SetSwitch(int TConfigFields::*aField, int aValue) {
    SetSetting(aField, aValue);
    ActOnSwitch(aField);
    emit SwitchChanged(aField);
}

void TRig::ActOnSwitch(int TConfigFields::*aField) {
    if (aField == &TConfigFields::FIsSetInStartUp)
        CreateLink();
    else if (aField == &TConfigFields::FIsGPUMonitoringAMD)
        AddMessage(FIsGPUMonitoringAMD == 1 ? QStringLiteral("Включено отслеживание AMD GPUs")
                                            : QStringLiteral("Выключено отслеживание AMD GPUs"),
                   ekInfo);
    else if (aField == &TConfigFields::FIsGPUMonitoringNVIDIA)
        AddMessage(FIsGPUMonitoringNVIDIA == 1
                       ? QStringLiteral("Включено отслеживание NVIDIA GPUs")
                       : QStringLiteral("Выключено отслеживание NVIDIA GPUs"),
                   ekInfo);
    // A check switched off: what it found holds nothing more.
    for (const THealthCheckRow& lRow : HealthCheckTable())
        if (lRow.Switch == aField && this->*aField != 1)
            ClearCheck(lRow.Check);
}

void TRig::SetMetricsEnabled(int aValue) {
    SetSetting(&TConfigFields::FMetricsEnabled, aValue);
    ApplyMetricsEndpoint();
}

TDeviceValueChoice TRig::OfferResetAfter(int aWanted) {
    return OfferDeviceValue(kResetAfterText, FResetAfterRefused, aWanted,
                            ChooseResetAfter(aWanted, FResetAfter));
}

TDeviceValueChoice TRig::OfferPowerAfter(int aWanted) {
    return OfferDeviceValue(kPowerAfterText, FPowerAfterRefused, aWanted,
                            ChoosePowerAfter(aWanted, FPowerAfter));
}

TDeviceValueChoice TRig::OfferDeviceValue(const TDeviceValueText& aText, bool& aRefused,
                                          int aWanted, const TDeviceValueChoice& aChoice) {
    NoteDeviceValueChoice(aText, aRefused, aWanted, aChoice);
    if (aChoice.Accepted)
        SetSetting(&aText == &kResetAfterText ? &TConfigFields::FResetAfter
                                              : &TConfigFields::FPowerAfter,
                   aChoice.InForce);
    return aChoice;
}

void TRig::NoteDeviceValueChoice(const TDeviceValueText& aText, bool& aRefused, int aWanted,
                                 const TDeviceValueChoice& aChoice) {
    // Said once until a valid value is given.
    const QString unit = QString::fromUtf8(aText.Unit);
    const QString range =
        QStringLiteral("от %1 до %2 %3").arg(aText.Range.Min).arg(aText.Range.Max).arg(unit);
    if (!aChoice.Accepted && !aRefused)
        AddMessage(QStringLiteral("%1 %2 %3 недопустимо: нужно %4 Используется %5 %6")
                       .arg(QString::fromUtf8(aText.WhatLog))
                       .arg(aWanted)
                       .arg(unit, range)
                       .arg(aChoice.InForce)
                       .arg(unit),
                   ekError);
    aRefused = !aChoice.Accepted;
}

// ---------------------------------------------------------------- heartbeat

void TRig::TPingWDTimer() {
    // After the close path nothing more goes to the watchdog: the time it
    // said the rig reboots at stays true.
    if (FClosed)
        return;
    const TLogsArray reports =
        SendDeviceCommand(FVID, FPID, cmdHeartbeat, HeartbeatParameter(FResetAfter));
    for (const TLogMessageInfo& m : reports) {
        const TJournalCall call = JournalCallForDeviceReport(m.ErrorCode);
        MakeLog(call.OperId, call.Reason);
    }
    NoteHeartbeatReports(reports);
}

void TRig::tSendPWRHoldTimer() {
    if (FClosed)
        return;
    SendPowerHold(FVID, FPID, FPowerAfter, FIsMolexMonitorON);
}

void TRig::SendPowerHold(const QString& aVID, const QString& aPID, int aPowerAfter,
                         int aIsMolexMonitorON) {
    if (!FHeartbeatOn)
        return;
    SendDeviceCommand(aVID, aPID, cmdPowerHoldTime, aPowerAfter);
    SendDeviceCommand(aVID, aPID, cmdMolexMode, MolexParameter(aIsMolexMonitorON));
}

void TRig::TestReboot(const QString& aVID, const QString& aPID, TWatchdogCommand aCommand,
                      int aResetAfter) {
    ClearLog();
    SetHeartbeatOn(false);
    AddMessage(aCommand == cmdRebootPower
                   ? QStringLiteral("Отправляем команду перезагрузки по POWER!")
                   : QStringLiteral("Отправляем команду перезагрузки по RESET!"),
               ekInfo);
    SendDeviceCommand(aVID, aPID, aCommand, TestRebootParameter(aResetAfter));
}

void TRig::TogglePause() {
    if (FHeartbeatOn)
        PauseHeartbeat();
    else
        ResumeHeartbeat();
}

void TRig::PauseHeartbeat() {
    ClearLog();
    SetHeartbeatOn(false);
    AddMessage(QStringLiteral("Пинг приостановлен!"), ekInfo);
    FPausedSinceSeconds = FEnv.Clock->Now().toSecsSinceEpoch();
    NotifyEvent(TNotifyEvent::Paused, FPauseReason);
    emit HeartbeatPaused();
}

void TRig::ResumeHeartbeat() {
    // No reboot came of what the run recorded: a freeze later in the run
    // must not be journalled as that.
    MakeLog(loWithdrawReson, QString());
    SetHeartbeatOn(true);
    AddMessage(QStringLiteral("Пинг возобновлён."), ekInfo);
    FPausedSinceSeconds = 0;
    NotifyEvent(TNotifyEvent::Resumed, QString());
    emit HeartbeatResumed();
}

void TRig::SetHeartbeatOn(bool aOn) {
    if (FHeartbeatOn == aOn)
        return;
    FHeartbeatOn = aOn;
    TPingWD.SetEnabled(aOn);
    emit HeartbeatChanged(aOn);
}

TLogsArray TRig::SendDeviceCommand(const QString& aVID, const QString& aPID, int aValue,
                                   int aIndex) {
    // One device object per command, looked up afresh, so an unplugged and
    // replugged watchdog needs nothing from us.
    TLogsArray messages;
    {
        auto device = std::make_unique<TUSBDeviceItem>(aVID, aPID);
        FCurrentUSBDev = device.get();
        // Declared after the device, so the pointer is cleared before the
        // object goes, on every way out of this block.
        const TScopeExit clearCurrent([this] { FCurrentUSBDev = nullptr; });
        device->SetClaim([this](const TFindedDevInfo& aDevice) {
            const TWatchdogClaimOutcome claim =
                FWatchdogClaims.Claim(aDevice.DirName, aDevice.FileName);
            if (!claim.Note.isEmpty())
                AddMessage(claim.Note, claim.NoteKind);
            return claim.Refusal;
        });
        device->SendComand(0, aValue, aIndex);
        messages = device->LogsArray();
    }
    for (const TLogMessageInfo& m : messages)
        AddMessage(m.LogMessage, m.LogStatus);
    return messages;
}

// ---------------------------------------------------------------- journal

void TRig::MakeLog(int aOperId, const QString& aRebootReson) {
    if (aOperId == loRebootReson)
        FPauseReason = aRebootReson; // the notification of the pause that follows says it
    TMakeLogResult result =
        FJournalDay.MakeLog(FEnv.ProgramDir, FEnv.Clock->Now(), aOperId, aRebootReson);
    FStartsCount = result.StartsCount;
    FLogsList = std::move(result.LogsList);
    NoteJournalSave(result.SaveFailed, result.Saved, result.Error);
}

void TRig::tCheckLogFileTimer() {
    const TCheckLogFileResult result = CheckLogFile(FEnv.ProgramDir, FEnv.Clock->Now().date());
    if (result.Created)
        FStartsCount = 0;
    NoteJournalSave(result.SaveFailed, result.Created, result.Error);
}

void TRig::NoteJournalSave(bool aFailed, bool aSaved, const QString& aError) {
    // Most calls write nothing (the heartbeat's code 6 every second): only a
    // write that went through ends a reported failure.
    if (aFailed && !FJournalSaveFailed)
        AddMessage(QStringLiteral("Не удалось записать журнал перезагрузок (%1).").arg(aError),
                   ekError);
    if (aFailed)
        FJournalSaveFailed = true;
    else if (aSaved)
        FJournalSaveFailed = false;
}

// ---------------------------------------------------------------- shortcut

bool TRig::CreateLink() {
    // Settings that could not be read must not decide anything on disk: the
    // owner's stored choice may be the opposite of the default.
    if (FConfig.Unreadable() && !FStarted)
        return false;
    if (!FEnv.StartupShortcutAvailable)
        return false;
    if (!FEnv.DesktopAutostart) {
        if (!FServiceAutostartReported)
            AddMessage(QStringLiteral("Программа запущена как служба: ярлык автозагрузки не "
                                      "создаётся и не удаляется."),
                       ekInfo);
        FServiceAutostartReported = true;
        return false;
    }
    const std::string folder =
        FEnv.StartupFolder ? FEnv.StartupFolder() : platform::startupFolder();
    const TStartupShortcutOutcome outcome =
        ApplyStartupShortcut(FIsSetInStartUp, QString::fromStdString(folder), FEnv.ExecutablePath);
    if (!outcome.Message.isEmpty())
        AddMessage(outcome.Message, outcome.Kind);
    return outcome.Result;
}
