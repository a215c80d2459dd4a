#pragma once
// One rule for the heartbeat: every health check reports its own finding
// here, and the heartbeat is held while any check that is switched on finds
// the rig sick. The checks never stop or start the heartbeat themselves;
// the rig (rig/RigHealthGate.cpp) applies the action the gate returns.
#include <array>
#include <cstddef>
#include <vector>

// The checks that can hold the heartbeat. Each GPU section stands on its
// own, so that unticking one box clears only what that box found.
enum class THealthCheck : std::size_t {
    Internet,
    Miner,
    GpuAmdLoad,
    GpuNvidiaLoad,
    GpuTemperature,
    Count_ // keep last
};

enum class THeartbeatAction { None, Pause, Resume };

struct THealthFinding {
    THealthCheck Check = THealthCheck::Internet;
    bool Down = false;
    // The check could not run at all (its tool or library is missing, or a
    // setting is refused): a reboot mends none of that, so it gives no
    // verdict. It holds nothing and resumes nothing; Down is ignored.
    bool CannotRun = false;
};

// A check that cannot run is said in red when that begins, and again once
// an hour while it lasts, so that an owner who looks later still sees it
// without a line a minute for months.
inline constexpr long long kCannotRunReminderSecs = 3600;
// Whether that red line is due now. aSaidAt: when it was last said.
inline bool CannotRunLineDue(bool aCouldRunBefore, long long aSaidAt, long long aNow) {
    return aCouldRunBefore || aNow < aSaidAt || aNow - aSaidAt >= kCannotRunReminderSecs;
}

class THealthGate {
  public:
    // The findings of one run of a check (a GPU pass gives one per section
    // that had cards to judge; a section without cards reports nothing).
    // A finding that cannot run replaces what its check found before and
    // counts neither as down nor as passing.
    // aHeartbeatOn is the heartbeat as it runs now. Returns:
    //  - Pause when this run found something down, some check holds the
    //    heartbeat, and it still runs (also when the owner restarted it by
    //    hand: a sick rig is not kept fed);
    //  - Resume when nothing holds it any more, it is stopped, and this run
    //    found something healthy: a passing check restarts a heartbeat that
    //    was stopped by a check, the pause button or a test reboot;
    //  - None otherwise: a state that does not change does nothing.
    THeartbeatAction Report(const std::vector<THealthFinding>& aFindings, bool aHeartbeatOn);
    THeartbeatAction Report(THealthCheck aCheck, bool aDown, bool aHeartbeatOn) {
        return Report({{aCheck, aDown}}, aHeartbeatOn);
    }

    // The check was switched off: whatever it found no longer holds the
    // heartbeat. Resume when it was the last check holding a stopped
    // heartbeat; a heartbeat the owner stopped stays stopped.
    THeartbeatAction Clear(THealthCheck aCheck, bool aHeartbeatOn);

    // Sets a finding without deciding anything (start-up, tests); the check
    // counts as one that runs.
    void Set(THealthCheck aCheck, bool aDown);

    // The safety net: a finding held back (the miner gets its wait after a
    // restart) or a check exempted (it keeps rebooting the rig for nothing)
    // is recorded as usual but holds nothing.
    void HoldBack(THealthCheck aCheck, bool aHeld) { Source(aCheck).HeldBack = aHeld; }
    void Exempt(THealthCheck aCheck, bool aExempt) { Source(aCheck).Exempt = aExempt; }
    bool IsHeldBack(THealthCheck aCheck) const { return Source(aCheck).HeldBack; }
    bool IsExempt(THealthCheck aCheck) const { return Source(aCheck).Exempt; }

    bool IsDown(THealthCheck aCheck) const;
    // The check's last finding was that it cannot run.
    bool CannotRun(THealthCheck aCheck) const { return Source(aCheck).CannotRun; }
    // True while some check holds the heartbeat.
    bool Holds() const;

  private:
    struct TSource {
        bool Down = false;
        bool CannotRun = false;
        bool HeldBack = false;
        bool Exempt = false;
    };
    // Whether a source's finding holds the heartbeat. The one place where a
    // finding is held back for a while or a check exempted.
    static bool HoldsHeartbeat(const TSource& aSource) {
        return aSource.Down && !aSource.HeldBack && !aSource.Exempt;
    }
    TSource& Source(THealthCheck aCheck) { return FSources[static_cast<std::size_t>(aCheck)]; }
    const TSource& Source(THealthCheck aCheck) const {
        return FSources[static_cast<std::size_t>(aCheck)];
    }

    std::array<TSource, static_cast<std::size_t>(THealthCheck::Count_)> FSources{};
};
