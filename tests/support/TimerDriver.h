#pragma once
// Fires the program's timers (the rig's and the window's, each a TTimer of
// rig/Timer.h) the way a running message loop would, on simulated time: an
// enabled timer with an interval above 0 fires every interval from the
// moment it was (re)armed, and a handler that arms, stops or changes a timer
// is taken into account at once. The manual clock moves with it, so a
// test runs minutes of the program's life without waiting for them.
#include "rig/Timer.h"
#include "support/TestSupport.h"

#include <functional>
#include <vector>

namespace testsupport {

class TTimerDriver {
  public:
    TTimerDriver(TManualClock& aClock, std::vector<TTimer*> aTimers);

    // Runs after each handler, e.g. to wait for work the handler started.
    std::function<void(TTimer&)> AfterFire;

    // Moves time on by aMs, firing every timer that falls due on the way,
    // earliest first.
    void Advance(qint64 aMs);
    // Simulated milliseconds since the driver was made.
    qint64 Elapsed() const { return FNow; }

  private:
    struct TEntry {
        TTimer* Timer = nullptr;
        bool Armed = false;
        int Interval = 0;
        qint64 DueAt = 0;
    };
    void NoteChanges();

    TManualClock& FClock;
    QDateTime FStart;
    qint64 FNow = 0;
    std::vector<TEntry> FEntries;
};

} // namespace testsupport
