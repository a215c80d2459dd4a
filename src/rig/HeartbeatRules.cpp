/*
 * Works out the numbers the watchdog is sent, checks the values the owner sets, and words the
 * warning given on closing. ChooseDeviceValue settles which value is in force; the parameter
 * functions then turn a value into its 16-bit form without checking its range themselves. The
 * functions keep no state, and times are passed in.
 */
#include "rig/HeartbeatRules.h"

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
    // 65536 becomes 0 and -1 becomes 65535.
    return static_cast<quint16>(aValue & 0xFFFF);
}
} // namespace

int HeartbeatParameter(int aResetAfter) {
    // 4 gives 240 but 5 gives 5. Widening comes before the multiplication, so a large negative
    // value cannot overflow int.
    return wireValue(aResetAfter <= 4 ? qint64(aResetAfter) * 60 : aResetAfter);
}

int TestRebootParameter(int aResetAfter) {
    // 1092 gives 65520; 1093 would give 65580 and is held at 65535. Negative values are not held
    // and still wrap.
    return wireValue(std::min<qint64>(qint64(aResetAfter) * 60, 0xFFFF));
}

TDeviceValueChoice ChooseDeviceValue(int aWanted, int aInForce, const TDeviceValueRange& aRange) {
    const auto inRange = [&aRange](int aValue) {
        return aValue >= aRange.Min && aValue <= aRange.Max;
    };
    if (inRange(aWanted))
        return {aWanted, true};
    // For the reboot delay, a wanted 0 with 10 in force keeps 10; with 0 in force too it gives the
    // default 3. Both report Accepted as false.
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

QString CloseRebootWarning(const QDateTime& aLastFed, int aResetAfterCarried,
                           const QDateTime& aNow) {
    if (!aLastFed.isValid())
        return QString();
    // Takes minutes, not the result of HeartbeatParameter: 10 adds 600 seconds.
    const QDateTime reboot = aLastFed.addSecs(qint64(aResetAfterCarried) * 60);
    QString at = reboot.toString(QStringLiteral("HH:mm:ss"));
    // Fed at 23:58 with a delay of 3, the reboot falls at 00:01, so before midnight the date is
    // added.
    if (reboot.date() != aNow.date())
        at += reboot.toString(QStringLiteral(" dd.MM.yyyy"));
    if (reboot <= aNow)
        return QStringLiteral("Программа закрыта. WatchDog не получает сигнал жизни с %1 и "
                              "должен был перезагрузить ПК в %2.")
            .arg(aLastFed.toString(QStringLiteral("HH:mm:ss")), at);
    return QStringLiteral("Программа закрыта, а WatchDog продолжает отсчёт: ПК будет перезагружен "
                          "в %1, если до этого не запустить программу снова или не отключить "
                          "WatchDog.")
        .arg(at);
}
