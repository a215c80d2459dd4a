#pragma once
// One internet reachability probe: runs the system ping utility once against
// an address and decides from its report whether the internet is reachable.
#include "platform/Ping.h"

#include <QString>
#include <functional>

class TPing {
  public:
    // True once the wait should be given up (the program is closing).
    using TCancelCheck = std::function<bool()>;

    explicit TPing(QString aIPAdress);
    // Tests and tuning: another ping program, other waits.
    TPing(QString aIPAdress, platform::TPingOptions aOptions, TCancelCheck aCancelled = {});

    // Runs one ping; keeps the application's event loop running while it
    // waits. Sets PingLog and IsPingOnPC; returns IsPingOnPC. A cancelled
    // probe ends at once with no verdict: false and an empty PingLog.
    bool TryPing();

    const QString& IPAdress() const { return FIPAdress; }
    // The verdict text of the latest TryPing; empty before.
    const QString& PingLog() const { return FPingLog; }
    bool IsPingOnPC() const { return FIsPingOnPC; }
    // The latest TryPing was given up before ping ended.
    bool WasCancelled() const { return FWasCancelled; }
    // The latest TryPing could not ping on this system: no verdict, and
    // PingLog says why.
    bool WasUnavailable() const { return FWasUnavailable; }

  private:
    bool RunAndClassify(const QString& aAddress);

    QString FIPAdress;
    platform::TPingOptions FOptions;
    TCancelCheck FCancelled;
    QString FPingLog;
    bool FIsPingOnPC = false;
    bool FWasCancelled = false;
    bool FWasUnavailable = false;
};
