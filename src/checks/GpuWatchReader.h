#pragma once
// The watch's readings, each vendor's library on a telemetry thread of its
// own: a library stuck in a call holds up only its own cards. Besides
// starting passes the reader keeps what a pass has read so far, so that a
// library stuck in a call is judged on what did come back and the card
// that did not.
#include "checks/GpuWatch.h"
#include "gpu/GpuTelemetryRunner.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TGpuWatchReader {
  public:
    using TVendor = TGpuReadRequest::TVendor;

    // A vendor library that had not come back when a pass needed it.
    struct TStuckDriver {
        TVendor Vendor = TVendor::AMD;
        // The adapter whose reading it is stuck in; -1 when it is stuck in
        // something else (loading, a name lookup, an earlier pass given up).
        int Position = -1;
        bool operator==(const TStuckDriver&) const = default;
    };
    struct TPassResult {
        // By list position; empty where a card was not read in this pass.
        TGpuPassReadings Readings;
        std::vector<TStuckDriver> Stuck;
    };
    using TDone = std::function<void(TPassResult)>;

    explicit TGpuWatchReader(TGpuTelemetryRunner::TReader aReader = ReadGpu);
    ~TGpuWatchReader();

    // Reads the planned adapters of a list of aCount, each vendor's on its
    // thread. A vendor still inside an earlier call is given up: its cards
    // keep what that call had read of them in an earlier pass, the rest
    // have no reading, and the result names it. aDone gets the result on
    // this thread once every vendor started is back: at once when none
    // was started. A pass not done when the next one starts goes nowhere.
    void StartPass(const TGpuPassPlan& aPlan, int aCount, TDone aDone);
    // Any other use of one vendor's library (loading, a name lookup). False,
    // and nothing started, while that vendor's thread is busy.
    bool StartJob(TVendor aVendor, std::function<void()> aJob, std::function<void()> aDone);

    bool Busy() const;
    bool Busy(TVendor aVendor) const;

    // For tests and start-up: waits up to aTimeoutMs for the calls under
    // way (of every vendor, or of one) and delivers their results at once.
    // True when nothing is left running.
    bool WaitForPass(int aTimeoutMs);
    bool WaitForJob(TVendor aVendor, int aTimeoutMs);

  private:
    struct TLane;
    struct TPass;
    TLane& Lane(TVendor aVendor);
    // Gives the lane's job up; a pass's readings so far go into aPass.
    TStuckDriver GiveUp(TVendor aVendor, TPass& aPass);
    void LaneDone(TVendor aVendor, const std::shared_ptr<TPass>& aPass,
                  std::vector<TGpuReading> aReadings);
    void Deliver(const std::shared_ptr<TPass>& aPass);

    std::array<std::unique_ptr<TLane>, 2> FLanes;
    std::shared_ptr<TPass> FPass; // the latest pass
};
