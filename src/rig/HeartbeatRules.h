#pragma once
// The rules of the heartbeat and the reboot commands: which command carries
// which parameter, and what a device report means for the journal.
#include <QDateTime>
#include <QString>

// Command numbers the watchdog understands (wValue of the vendor request).
enum TWatchdogCommand : int {
    cmdHeartbeat = 0,   // carries the reboot delay
    cmdRebootReset = 1, // reboot now through the RESET line
    cmdRebootPower = 2, // reboot now through the POWER button
    cmdPowerHoldTime = 3,
    cmdMolexMode = 4,
};

int iif(bool aCondition, int aRes1, int aRes2);

// What the device takes of a value the owner sets: wIndex is 16 bits on
// the wire, and a value outside the range would arrive as another number.
struct TDeviceValueRange {
    int Min;
    int Max;
    int Default;
};
// Reboot delay, in minutes. Below one minute it would go out as 0 (or as the
// wire pattern of a negative number) and ask the device to reboot the rig at
// once; from 65536 on it would wrap to a short one.
inline constexpr TDeviceValueRange kResetAfterRange{1, 65535, 3};
// Seconds the device holds the POWER button: 0 would never press it.
inline constexpr TDeviceValueRange kPowerAfterRange{1, 65535, 5};
constexpr int kDefaultResetAfter = kResetAfterRange.Default;
constexpr int kMinResetAfter = kResetAfterRange.Min;

// A value typed into its box or read from config.ini, against the one in
// force: a wanted value outside the range is refused and the one in force
// stays (or the default, when that is outside too).
struct TDeviceValueChoice {
    int InForce = 0;
    bool Accepted = true;
};
using TResetAfterChoice = TDeviceValueChoice;
TDeviceValueChoice ChooseDeviceValue(int aWanted, int aInForce, const TDeviceValueRange& aRange);
TDeviceValueChoice ChooseResetAfter(int aWanted, int aInForce);
TDeviceValueChoice ChoosePowerAfter(int aWanted, int aInForce);

// The reboot delay the heartbeat carries: minutes x 60 up to four minutes,
// the bare number from five on (60, 120, 180, 240, 5, 6, ... 10). Both
// parameters are the 16-bit values that go on the wire.
int HeartbeatParameter(int aResetAfter);
// The delay the two test reboots carry: minutes x 60, held at the largest
// 16-bit value rather than wrapped to a short one.
int TestRebootParameter(int aResetAfter);
// Molex power-input check: 2 watches it, 1 does not.
int MolexParameter(int aIsMolexMonitorON);

// What the journal records for one device report of the heartbeat: a
// negative error code means the USB driver no longer responds (code 1 with
// that reason); anything else withdraws that reason (code 6).
struct TJournalCall {
    int OperId;
    QString Reason;
};
TJournalCall JournalCallForDeviceReport(int aErrorCode);

// The device has no command that disarms it: once nothing feeds it, it
// reboots the rig when the delay carried by the last heartbeat it took runs
// out. The line said when the program closes normally, with that moment;
// empty when the watchdog took no heartbeat this run (`aLastFed` invalid).
QString CloseRebootWarning(const QDateTime& aLastFed, int aResetAfterCarried,
                           const QDateTime& aNow);
