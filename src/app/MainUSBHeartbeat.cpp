// The heartbeat, the power-hold tick, the test reboots, the pause toggle,
// and the heartbeat as the health gate decides it.
#include "app/MainUSB.h"
#include "core/Clock.h"
#include "device/ULibUSBWrap.h"
#include "rig/Heartbeat.h"

#include <QCheckBox>
#include <memory>

TLogsArray TfrmMainUSB::SendDeviceCommand(int aValue, int aIndex) {
    return FRig.SendDeviceCommand(FVID, FPID, aValue, aIndex);
}

void TfrmMainUSB::TPingWDTimer() {
    // No box is rewritten here: each switch's setter shows it in its box.
    const TLogsArray reports = SendDeviceCommand(cmdHeartbeat, HeartbeatParameter(FResetAfter));
    for (const TLogMessageInfo& m : reports) {
        const TJournalCall call = JournalCallForDeviceReport(m.ErrorCode);
        MakeLog(call.OperId, call.Reason);
    }
    NoteHeartbeatReports(reports);
}

void TfrmMainUSB::tSendPWRHoldTimer() {
    FRig.SendPowerHold(FVID, FPID, FPowerAfter, FIsMolexMonitorON);
}

void TfrmMainUSB::bSetRebootClick() {
    FRig.TestReboot(FVID, FPID, cmdRebootReset, FResetAfter);
}

void TfrmMainUSB::bTestPWRClick() {
    FRig.TestReboot(FVID, FPID, cmdRebootPower, FResetAfter);
}

void TfrmMainUSB::SetHeartbeatOn(bool aOn) {
    // TPingWD follows through the rig's HeartbeatChanged.
    FRig.SetHeartbeatOn(aOn);
}

void TfrmMainUSB::bPingPauseClick() {
    if (FRig.HeartbeatOn())
        PauseHeartbeat();
    else
        ResumeHeartbeat();
}

void TfrmMainUSB::PauseHeartbeat() {
    // The notification follows through the rig's HeartbeatPaused.
    FRig.PauseHeartbeat();
}

void TfrmMainUSB::ResumeHeartbeat() {
    FRig.ResumeHeartbeat();
}

void TfrmMainUSB::ApplyHeartbeatAction(THeartbeatAction aAction) {
    // The gate decides from the heartbeat as it stands, so each action is a
    // real change: a running heartbeat is never stopped and restarted.
    if (aAction == THeartbeatAction::Pause && FRig.HeartbeatOn())
        PauseHeartbeat();
    else if (aAction == THeartbeatAction::Resume && !FRig.HeartbeatOn())
        ResumeHeartbeat();
    FPauseReason.clear();
}

void TfrmMainUSB::ClearCheck(THealthCheck aCheck) {
    ApplyHeartbeatAction(FHealthGate.Clear(aCheck, FRig.HeartbeatOn()));
}

namespace {

// How the owner knows each check in the lines and notifications.
QString CheckTitle(THealthCheck aCheck) {
    switch (aCheck) {
    case THealthCheck::Internet:
        return QStringLiteral("Internet");
    case THealthCheck::Miner:
        return QStringLiteral("Phoenix");
    case THealthCheck::GpuAmdLoad:
        return QStringLiteral("Загруженность AMD GPU");
    case THealthCheck::GpuNvidiaLoad:
        return QStringLiteral("Загруженность NVIDIA GPU");
    case THealthCheck::GpuTemperature:
    case THealthCheck::Count_:
        break;
    }
    return QStringLiteral("Температура GPU");
}

} // namespace

void TfrmMainUSB::ReportFindings(const std::vector<THealthFinding>& aFindings,
                                 const std::function<QString(THealthCheck)>& aWhyCannotRun) {
    std::vector<bool> lCouldRun;
    for (const THealthFinding& lFinding : aFindings)
        lCouldRun.push_back(!FHealthGate.CannotRun(lFinding.Check));
    ApplyHeartbeatAction(FHealthGate.Report(aFindings, FRig.HeartbeatOn()));
    // After the action: a pause empties the log.
    const qint64 lNow = FEnv.Clock->Now().toSecsSinceEpoch();
    for (std::size_t i = 0; i < aFindings.size(); ++i) {
        const THealthCheck lCheck = aFindings[i].Check;
        qint64& lSaidAt = FCannotRunSaidAt[std::size_t(lCheck)];
        if (aFindings[i].CannotRun) {
            const QString lWhy = aWhyCannotRun(lCheck);
            if (CannotRunLineDue(lCouldRun[i], lSaidAt, lNow)) {
                AddMessage(lWhy, ekError);
                lSaidAt = lNow;
            }
            if (lCouldRun[i])
                NotifyEvent(TNotifyEvent::CheckError, lWhy);
        } else if (!lCouldRun[i]) {
            AddMessage(QStringLiteral("%1: проверка снова выполняется.").arg(CheckTitle(lCheck)),
                       ekInfo);
            NotifyEvent(TNotifyEvent::CheckOk, CheckTitle(lCheck));
        }
    }
}

bool TfrmMainUSB::GPUIsDown() const {
    return FHealthGate.IsDown(THealthCheck::GpuAmdLoad) ||
           FHealthGate.IsDown(THealthCheck::GpuNvidiaLoad) ||
           FHealthGate.IsDown(THealthCheck::GpuTemperature);
}

void TfrmMainUSB::SetGPUIsDown(bool aValue) {
    for (THealthCheck lCheck :
         {THealthCheck::GpuAmdLoad, THealthCheck::GpuNvidiaLoad, THealthCheck::GpuTemperature})
        FHealthGate.Set(lCheck, aValue);
}
