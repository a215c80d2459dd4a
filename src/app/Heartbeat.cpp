#include "app/Heartbeat.h"

#include "journal/Journal.h"

#include <QtGlobal>

int iif(bool aCondition, int aRes1, int aRes2) {
    return aCondition ? aRes1 : aRes2;
}

namespace {
// wIndex is 16 bits on the wire; a hand-edited value outside that range goes
// out as its low 16 bits, worked out without overflowing.
int wireValue(qint64 aValue) {
    return static_cast<quint16>(aValue & 0xFFFF);
}
} // namespace

int HeartbeatParameter(int aResetAfter) {
    return wireValue(aResetAfter <= 4 ? qint64(aResetAfter) * 60 : aResetAfter);
}

int TestRebootParameter(int aResetAfter) {
    return wireValue(qint64(aResetAfter) * 60);
}

TResetAfterChoice ChooseResetAfter(int aWanted, int aInForce) {
    if (aWanted >= kMinResetAfter)
        return {aWanted, true};
    return {aInForce >= kMinResetAfter ? aInForce : kDefaultResetAfter, false};
}

int MolexParameter(int aIsMolexMonitorON) {
    return iif(aIsMolexMonitorON == 1, 2, 1);
}

TJournalCall JournalCallForDeviceReport(int aErrorCode) {
    if (aErrorCode < 0)
        return {loRebootReson, cUsbDriverReson};
    return {loClearUsbReson, QString()};
}
