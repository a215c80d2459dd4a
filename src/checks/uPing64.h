#pragma once
// One internet reachability probe: runs the system ping utility once against
// an address and decides from its report whether the internet is reachable.
#include "platform/Ping.h"

#include <QString>

class TPing {
  public:
    explicit TPing(QString aIPAdress);
    // Tests and tuning: another ping program, other deadlines.
    TPing(QString aIPAdress, platform::TPingOptions aOptions);

    // Runs one ping; keeps the application's event loop running while it
    // waits. Sets PingLog and IsPingOnPC; returns IsPingOnPC.
    bool TryPing();

    const QString& IPAdress() const { return FIPAdress; }
    // The verdict text of the latest TryPing; empty before.
    const QString& PingLog() const { return FPingLog; }
    bool IsPingOnPC() const { return FIsPingOnPC; }

  private:
    bool RunAndClassify(const QString& aAddress);

    QString FIPAdress;
    platform::TPingOptions FOptions;
    QString FPingLog;
    bool FIsPingOnPC = false;
};
