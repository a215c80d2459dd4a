#include "app/Heartbeat.h"

#include "journal/Journal.h"

int iif(bool aCondition, int aRes1, int aRes2) {
    return aCondition ? aRes1 : aRes2;
}

int HeartbeatParameter(int aResetAfter) {
    return aResetAfter <= 4 ? aResetAfter * 60 : aResetAfter;
}

int TestRebootParameter(int aResetAfter) {
    return aResetAfter * 60;
}

int MolexParameter(int aIsMolexMonitorON) {
    return iif(aIsMolexMonitorON == 1, 2, 1);
}

TJournalCall JournalCallForDeviceReport(int aErrorCode) {
    if (aErrorCode < 0)
        return {loRebootReson, cUsbDriverReson};
    return {loClearUsbReson, QString()};
}
