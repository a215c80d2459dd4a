#include "checks/HealthGate.h"

#include <algorithm>

THeartbeatAction THealthGate::Report(const std::vector<THealthFinding>& aFindings,
                                     bool aHeartbeatOn) {
    if (aFindings.empty())
        return THeartbeatAction::None;
    for (const THealthFinding& lFinding : aFindings) {
        Set(lFinding.Check, lFinding.Down && !lFinding.CannotRun);
        Source(lFinding.Check).CannotRun = lFinding.CannotRun;
    }
    // A check that could not run found nothing either way.
    const auto lFound = [&](bool aDown) {
        return std::any_of(aFindings.begin(), aFindings.end(),
                           [aDown](const THealthFinding& aFinding) {
                               return !aFinding.CannotRun && aFinding.Down == aDown;
                           });
    };
    if (Holds())
        return aHeartbeatOn && lFound(true) ? THeartbeatAction::Pause : THeartbeatAction::None;
    return !aHeartbeatOn && lFound(false) ? THeartbeatAction::Resume : THeartbeatAction::None;
}

THeartbeatAction THealthGate::Clear(THealthCheck aCheck, bool aHeartbeatOn) {
    const bool lWasHolding = HoldsHeartbeat(Source(aCheck));
    Set(aCheck, false);
    if (lWasHolding && !Holds() && !aHeartbeatOn)
        return THeartbeatAction::Resume;
    return THeartbeatAction::None;
}

void THealthGate::Set(THealthCheck aCheck, bool aDown) {
    Source(aCheck).Down = aDown;
    Source(aCheck).CannotRun = false;
}

bool THealthGate::IsDown(THealthCheck aCheck) const {
    return Source(aCheck).Down;
}

bool THealthGate::Holds() const {
    return std::any_of(FSources.begin(), FSources.end(), &THealthGate::HoldsHeartbeat);
}
