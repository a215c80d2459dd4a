#include "app/Heartbeat.h"

#include "journal/Journal.h"

#include <QtGlobal>
#include <algorithm>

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
    return wireValue(std::min<qint64>(qint64(aResetAfter) * 60, 0xFFFF));
}

TDeviceValueChoice ChooseDeviceValue(int aWanted, int aInForce, const TDeviceValueRange& aRange) {
    const auto inRange = [&aRange](int aValue) {
        return aValue >= aRange.Min && aValue <= aRange.Max;
    };
    if (inRange(aWanted))
        return {aWanted, true};
    return {inRange(aInForce) ? aInForce : aRange.Default, false};
}

TDeviceValueChoice ChooseResetAfter(int aWanted, int aInForce) {
    return ChooseDeviceValue(aWanted, aInForce, kResetAfterRange);
}

TDeviceValueChoice ChoosePowerAfter(int aWanted, int aInForce) {
    return ChooseDeviceValue(aWanted, aInForce, kPowerAfterRange);
}

int MolexParameter(int aIsMolexMonitorON) {
    return iif(aIsMolexMonitorON == 1, 2, 1);
}

TJournalCall JournalCallForDeviceReport(int aErrorCode) {
    if (aErrorCode < 0)
        return {loRebootReson, cUsbDriverReson};
    return {loClearUsbReson, QString()};
}
