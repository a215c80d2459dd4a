#pragma once
// The rig without its window, the object the window is a view of. So far it
// holds the heartbeat's on/off state and the link to the watchdog: one
// device object per command, looked up afresh, the watchdog held against any
// other program by its claim. Its log lines and state changes are signals;
// the window binds to them with direct connections, so that each line is
// shown, in order, before the call that said it returns.
#include "device/ULibUSBWrap.h"
#include "rig/WatchdogClaim.h"

#include <QObject>
#include <QString>

class TRig final : public QObject {
    Q_OBJECT
  public:
    explicit TRig(QObject* aParent = nullptr) : QObject(aParent) {}

    // --- heartbeat: on from the start; the pause toggle, the test reboots
    // and the health gate switch it.
    bool HeartbeatOn() const { return FHeartbeatOn; }
    void SetHeartbeatOn(bool aOn);

    // --- watchdog link
    // Sends one command to the first watchdog with these ids, says its
    // report (and any word of the claim before it) and returns the report.
    TLogsArray SendDeviceCommand(const QString& aVID, const QString& aPID, int aValue, int aIndex);
    // The device object of the command under way; empty between commands.
    TUSBDeviceItem* CurrentUSBDev() const { return FCurrentUSBDev; }

  signals:
    // An event-log line (kinds of core/EventKind.h).
    void LogLine(const QString& aMsg, int aKind);
    // The heartbeat went on or off.
    void HeartbeatChanged(bool aOn);

  private:
    bool FHeartbeatOn = true;
    TUSBDeviceItem* FCurrentUSBDev = nullptr;
    // The watchdogs this program commands, held against any other program.
    TWatchdogClaims FWatchdogClaims;
};
