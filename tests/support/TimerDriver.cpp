#include "support/TimerDriver.h"

namespace testsupport {

TTimerDriver::TTimerDriver(TManualClock& aClock, std::vector<TTimer*> aTimers)
    : FClock(aClock), FStart(aClock.Now()) {
    for (TTimer* lTimer : aTimers)
        FEntries.push_back({lTimer});
    NoteChanges();
}

void TTimerDriver::NoteChanges() {
    for (TEntry& e : FEntries) {
        const bool lArmed = e.Timer->Enabled() && e.Timer->Interval() > 0;
        if (lArmed && (!e.Armed || e.Interval != e.Timer->Interval()))
            e.DueAt = FNow + e.Timer->Interval();
        e.Armed = lArmed;
        e.Interval = e.Timer->Interval();
    }
}

void TTimerDriver::Advance(qint64 aMs) {
    const qint64 lEnd = FNow + aMs;
    for (;;) {
        TEntry* lNext = nullptr;
        for (TEntry& e : FEntries)
            if (e.Armed && e.DueAt <= lEnd && (!lNext || e.DueAt < lNext->DueAt))
                lNext = &e;
        if (!lNext)
            break;
        FNow = lNext->DueAt;
        FClock.Set(FStart.addMSecs(FNow));
        lNext->DueAt += lNext->Interval; // a periodic timer goes on from here
        if (lNext->Timer->OnTimer)
            lNext->Timer->OnTimer();
        if (AfterFire)
            AfterFire(*lNext->Timer);
        NoteChanges();
    }
    FNow = lEnd;
    FClock.Set(FStart.addMSecs(FNow));
}

} // namespace testsupport
