#pragma once
// GPU readings on a thread of their own. A vendor library call can hang (a
// driver stuck on a dying card); the heartbeat and the rest of the rig must
// not wait for it. A vendor's part of the telemetry unit is not thread-safe, so each
// vendor's calls go through one runner's worker thread; a pass's results
// come back on the thread the runner lives in, through its event loop.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TGpuReadRequest {
    enum class TVendor { AMD, NVIDIA };
    TVendor Vendor = TVendor::AMD;
    // The index GPUusageAMD / GPUusageNVIDIA take.
    uint8_t Index = 0;
    // When set, the card is read by this PCI address first and by Index
    // only where its library cannot look cards up that way.
    std::string PciBusId;
};

// -1 where a value was not read; an AMD reading leaves MemoryController and
// MemoryUsage at -1, and Power too unless the card was read by its PCI
// address from amdgpu (ADL gives no power draw).
struct TGpuReading {
    TGpuReadRequest Request;
    int GPU_usage = -1;
    int MemoryController = -1;
    int MemoryUsage = -1;
    int Temperature = -1;
    int GPU_freq = -1;
    int MEM_freq = -1;
    int FanSpeed = -1;
    int Power = -1;
    // The vendor's library could not be loaded: nothing was read, and the
    // card cannot be judged until it can (a reboot does not mend it).
    bool LibraryMissing = false;
};

// One reading through the telemetry unit, on the calling thread.
TGpuReading ReadGpu(const TGpuReadRequest& aRequest);

class TGpuTelemetryRunner : public QObject {
  public:
    using TReader = std::function<TGpuReading(const TGpuReadRequest&)>;
    using TPassDone = std::function<void(std::vector<TGpuReading>)>;

    explicit TGpuTelemetryRunner(TReader aReader = ReadGpu, QObject* aParent = nullptr);
    // Does not wait for a hung call: its thread is left to finish on its own.
    ~TGpuTelemetryRunner() override;

    // Reads the cards in order on the worker thread; aDone gets the readings
    // later on this object's thread. False, and nothing started, while an
    // earlier job has not come back (a hung library).
    bool StartPass(std::vector<TGpuReadRequest> aRequests, TPassDone aDone);

    // Any other use of the unit (initialisation, a name lookup), on the same
    // thread and under the same rule.
    bool StartJob(std::function<void()> aJob, std::function<void()> aDone);

    bool Busy() const { return FBusy; }

    // For tests and shutdown: waits up to aTimeoutMs for the running job and
    // delivers its results at once, without running the rest of the event
    // loop. True when nothing is left running.
    bool WaitForPass(int aTimeoutMs);

  private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    TReader FReader;
    bool FBusy = false;
};
