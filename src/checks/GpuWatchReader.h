#pragma once
// The watch's readings on the telemetry thread. Besides starting passes it
// keeps what a pass has read so far, so that a pass stuck in a driver call
// can be judged on what did come back and the card that did not.
#include "checks/GpuWatch.h"
#include "gpu/GpuTelemetryRunner.h"

#include <cstdint>
#include <functional>
#include <memory>

class TGpuWatchReader {
  public:
    using TDone = std::function<void(TGpuPassReadings)>;

    explicit TGpuWatchReader(TGpuTelemetryRunner::TReader aReader = ReadGpu);
    ~TGpuWatchReader();

    // Reads the planned adapters of a list of aCount; aDone gets the
    // readings by list position on this thread. False, and nothing started,
    // while an earlier job has not come back.
    bool StartPass(const TGpuPassPlan& aPlan, int aCount, TDone aDone);
    // Any other use of the telemetry unit, under the same rule.
    bool StartJob(std::function<void()> aJob, std::function<void()> aDone);
    bool Busy() const { return FRunner.Busy(); }

    // What is known of a job that has not come back.
    struct TStuck {
        // The readings the pass delivered before it stuck, by list position.
        TGpuPassReadings Readings;
        // The adapter whose reading is under way; -1 when the stuck job is
        // no pass (initialisation, a name lookup).
        int Position = -1;
    };
    // Gives up the job under way: its results, if they ever come, go
    // nowhere. Call only while Busy().
    TStuck GiveUp();

    // For tests and start-up: waits up to aTimeoutMs for the job under way
    // and delivers its results at once. True when nothing is left running.
    bool WaitForPass(int aTimeoutMs) { return FRunner.WaitForPass(aTimeoutMs); }

  private:
    struct TProgress;
    std::shared_ptr<TProgress> FProgress;
    TGpuTelemetryRunner FRunner;
    std::vector<int> FPositions; // of the pass under way
    int FCount = 0;
    bool FPassRunning = false;
    uint64_t FGeneration = 0; // a given-up job's results carry an older one
};
