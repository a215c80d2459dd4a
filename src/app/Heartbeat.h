#pragma once
// The rules of the heartbeat and the reboot commands: which command carries
// which parameter, and what a device report means for the journal.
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

// Reboot delay, in minutes: the default, and the least the device may be
// given. A delay below one minute would go out as 0 (or as the wire pattern
// of a negative number) and ask the device to reboot the rig at once.
constexpr int kDefaultResetAfter = 3;
constexpr int kMinResetAfter = 1;

// A reboot delay typed into the box or read from config.ini, against the
// one in force: a wanted value below the least is refused and the one in
// force stays.
struct TResetAfterChoice {
    int InForce = kDefaultResetAfter;
    bool Accepted = true;
};
TResetAfterChoice ChooseResetAfter(int aWanted, int aInForce);

// The reboot delay the heartbeat carries: minutes x 60 up to four minutes,
// the bare number from five on (60, 120, 180, 240, 5, 6, ... 10). Both
// parameters are the 16-bit values that go on the wire.
int HeartbeatParameter(int aResetAfter);
// The delay the two test reboots carry: always minutes x 60.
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
