#include "rig/Rig.h"

#include "core/Clock.h"
#include "core/ScopeExit.h"

#include <QTimer>
#include <cstdio>
#include <memory>

TRig::TRig(const TAppEnvironment& aEnv, QObject* aParent) : QObject(aParent), FEnv(aEnv) {
    static const TSystemClock systemClock;
    if (!FEnv.Clock)
        FEnv.Clock = &systemClock;
    if (FEnv.EchoLogToStdout && FEnv.LiveTimers) {
        // A run of repeats gets its count even when nothing else is logged.
        auto* consoleTick = new QTimer(this);
        consoleTick->setInterval(1000);
        connect(consoleTick, &QTimer::timeout, this,
                [this] { WriteConsoleLines(FConsoleFolder.Tick(FEnv.Clock->Now())); });
        consoleTick->start();
    }
}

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

void TRig::PauseHeartbeat() {
    ClearLog();
    SetHeartbeatOn(false);
    AddMessage(QStringLiteral("Пинг приостановлен!"), ekInfo);
    FPausedSinceSeconds = FEnv.Clock->Now().toSecsSinceEpoch();
    emit HeartbeatPaused();
}

void TRig::ResumeHeartbeat() {
    // No reboot came of what the run recorded: a freeze later in the run
    // must not be journalled as that.
    MakeLog(loWithdrawReson, QString());
    SetHeartbeatOn(true);
    AddMessage(QStringLiteral("Пинг возобновлён."), ekInfo);
    FPausedSinceSeconds = 0;
    emit HeartbeatResumed();
}

void TRig::SetHeartbeatOn(bool aOn) {
    if (FHeartbeatOn == aOn)
        return;
    FHeartbeatOn = aOn;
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

void TRig::MakeLog(int aOperId, const QString& aRebootReson) {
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
