// The window's side of the reboot journal: the rig keeps it; the window
// notes the reason a check journals on its way to pausing the heartbeat.
#include "app/MainUSB.h"

void TfrmMainUSB::MakeLog(int aOperId, const QString& aRebootReson) {
    if (aOperId == loRebootReson)
        FPauseReason = aRebootReson; // the notification of the pause that follows says it
    FRig.MakeLog(aOperId, aRebootReson);
}

void TfrmMainUSB::tCheckLogFileTimer() {
    FRig.tCheckLogFileTimer();
}
