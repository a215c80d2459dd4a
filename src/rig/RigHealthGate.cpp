// The health gate as the rig applies it: the findings of each check run
// handed to the gate, the heartbeat paused or resumed as it decides, and the
// lines of a check that cannot run or runs again.
#include "core/Clock.h"

#include "rig/Rig.h"
#include <algorithm>

void TRig::ApplyHeartbeatAction(THeartbeatAction aAction) {
    // The gate decides from the heartbeat as it stands, so each action is a
    // real change: a running heartbeat is never stopped and restarted.
    if (aAction == THeartbeatAction::Pause && FHeartbeatOn)
        PauseHeartbeat();
    else if (aAction == THeartbeatAction::Resume && !FHeartbeatOn)
        ResumeHeartbeat();
    FPauseReason.clear();
}

void TRig::ClearCheck(THealthCheck aCheck) {
    ApplyHeartbeatAction(FHealthGate.Clear(aCheck, FHeartbeatOn));
}

namespace {

QString CheckTitle(THealthCheck aCheck) {
    return QString::fromUtf8(HealthCheckRow(aCheck).Title);
}

} // namespace

void TRig::ReportFindings(const std::vector<THealthFinding>& aFindings,
                          const std::function<QString(THealthCheck)>& aWhyCannotRun) {
    std::vector<bool> lCouldRun;
    for (const THealthFinding& lFinding : aFindings)
        lCouldRun.push_back(!FHealthGate.CannotRun(lFinding.Check));
    ApplyHeartbeatAction(FHealthGate.Report(aFindings, FHeartbeatOn));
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

bool TRig::GPUIsDown() const {
    const std::vector<THealthCheck> lChecks = ChecksOfCause(TRebootCause::Gpu);
    return std::any_of(lChecks.begin(), lChecks.end(),
                       [this](THealthCheck aCheck) { return FHealthGate.IsDown(aCheck); });
}

void TRig::SetGPUIsDown(bool aValue) {
    for (THealthCheck lCheck : ChecksOfCause(TRebootCause::Gpu))
        FHealthGate.Set(lCheck, aValue);
}
