#pragma once
// One internet reachability probe: runs the system ping utility against an
// address and decides from its report whether the internet is reachable.
// Ping runs on a thread of its own; the verdict comes back on the thread
// that started the probe, through its event loop, so that thread is never
// held up or inside the probe while ping works.
#include "platform/Ping.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

class TPing {
  public:
    using TDone = std::function<void()>;

    explicit TPing(QString aIPAdress);
    // Tests and tuning: another ping program, other waits.
    TPing(QString aIPAdress, platform::TPingOptions aOptions);
    // A ping still under way is killed at once; aDone is not called.
    ~TPing();
    TPing(const TPing&) = delete;
    TPing& operator=(const TPing&) = delete;

    // Starts one probe. aDone is called on this thread once PingLog,
    // IsPingOnPC and WasCancelled hold its verdict: at once when no ping is
    // started (no address), otherwise later, from the event loop. False, and
    // nothing started, while a probe is under way.
    bool Start(TDone aDone = {});
    // From Start until aDone has been called.
    bool Busy() const { return FBusy; }
    // Gives the probe under way up: ping is killed at once and the probe
    // ends with no verdict (IsPingOnPC false, PingLog empty, WasCancelled),
    // even when its report was already in. aDone still comes, later.
    void Cancel();

    const QString& IPAdress() const { return FIPAdress; }
    // The verdict text of the latest probe; empty before.
    const QString& PingLog() const { return FPingLog; }
    bool IsPingOnPC() const { return FIsPingOnPC; }
    // The latest probe was given up before its verdict.
    bool WasCancelled() const { return FWasCancelled; }
    // The latest probe could not run at all (no address, one ping must not
    // be given, no ping program): no verdict, and PingLog says why.
    bool WasUnavailable() const { return FWasUnavailable; }

  private:
    struct TRun;
    void Delivered(const std::shared_ptr<TRun>& aRun);
    void Conclude(const platform::TPingRun& aRun, bool aThrew);
    void Finish();

    QString FIPAdress;
    platform::TPingOptions FOptions;
    QString FPingLog;
    bool FIsPingOnPC = false;
    bool FWasCancelled = false;
    bool FWasUnavailable = false;
    bool FBusy = false;
    bool FCancelRequested = false;
    TDone FDone;
    std::shared_ptr<TRun> FRun; // the ping under way on FWorker
    std::thread FWorker;
    // The verdict is delivered through this object's thread; pending
    // deliveries go with it.
    QObject FReceiver;
};
