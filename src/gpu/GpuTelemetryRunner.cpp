#include "gpu/GpuTelemetryRunner.h"

#include "gpu/ProcessorUsage.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

TGpuReading ReadGpu(const TGpuReadRequest& aRequest) {
    TGpuReading r;
    r.Request = aRequest;
    if (aRequest.Vendor == TGpuReadRequest::TVendor::AMD) {
        const bool lByBusId = !aRequest.PciBusId.empty() &&
                              GPUusageAMDByPciBusId(aRequest.PciBusId, r.GPU_usage, r.Temperature,
                                                    r.GPU_freq, r.MEM_freq, r.FanSpeed, r.Power);
        if (!lByBusId)
            GPUusageAMD(aRequest.Index, r.GPU_usage, r.Temperature, r.GPU_freq, r.MEM_freq,
                        r.FanSpeed);
        r.LibraryMissing = !Initialize_AMD_OK && AMD_LibraryMissing();
        return r;
    }
    const bool lByBusId =
        !aRequest.PciBusId.empty() &&
        GPUusageNVIDIAByPciBusId(aRequest.PciBusId, r.GPU_usage, r.MemoryController, r.MemoryUsage,
                                 r.Temperature, r.GPU_freq, r.MEM_freq, r.FanSpeed, r.Power);
    if (!lByBusId)
        GPUusageNVIDIA(aRequest.Index, r.GPU_usage, r.MemoryController, r.MemoryUsage,
                       r.Temperature, r.GPU_freq, r.MEM_freq, r.FanSpeed, r.Power);
    r.LibraryMissing = !Initialize_NVIDIA_OK && NVIDIA_LibraryMissing();
    return r;
}

// Kept alive by the worker too, so a thread left in a hung call after the
// runner is gone still has somewhere to come back to.
struct TGpuTelemetryRunner::TShared {
    std::mutex Lock;
    std::condition_variable Changed;
    std::function<void()> Job;
    std::function<void()> Deliver;
    QObject* Owner = nullptr; // cleared when the runner goes
    bool JobDone = false;
    bool Stop = false;
    bool Exited = false;

    void Work() {
        std::unique_lock lLock(Lock);
        for (;;) {
            Changed.wait(lLock, [this] { return Stop || Job; });
            if (Stop)
                break;
            std::function<void()> lJob = std::move(Job);
            Job = nullptr;
            lLock.unlock();
            lJob();
            lLock.lock();
            JobDone = true;
            if (Owner != nullptr)
                QMetaObject::invokeMethod(Owner, std::move(Deliver), Qt::QueuedConnection);
            Deliver = nullptr;
            Changed.notify_all();
        }
        Exited = true;
        Changed.notify_all();
    }
};

TGpuTelemetryRunner::TGpuTelemetryRunner(TReader aReader, QObject* aParent)
    : QObject(aParent), FShared(std::make_shared<TShared>()), FReader(std::move(aReader)) {
    FShared->Owner = this;
    std::thread([lShared = FShared] { lShared->Work(); }).detach();
}

TGpuTelemetryRunner::~TGpuTelemetryRunner() {
    std::unique_lock lLock(FShared->Lock);
    FShared->Owner = nullptr;
    FShared->Stop = true;
    FShared->Changed.notify_all();
    // An idle worker leaves at once; one stuck in a library call is left
    // behind rather than holding up the program's exit.
    FShared->Changed.wait_for(lLock, std::chrono::milliseconds(500),
                              [this] { return FShared->Exited; });
}

bool TGpuTelemetryRunner::StartJob(std::function<void()> aJob, std::function<void()> aDone) {
    if (FBusy)
        return false;
    FBusy = true;
    std::lock_guard lLock(FShared->Lock);
    FShared->JobDone = false;
    FShared->Job = std::move(aJob);
    FShared->Deliver = [this, lDone = std::move(aDone)] {
        FBusy = false;
        if (lDone)
            lDone();
    };
    FShared->Changed.notify_all();
    return true;
}

bool TGpuTelemetryRunner::StartPass(std::vector<TGpuReadRequest> aRequests, TPassDone aDone) {
    auto lReadings = std::make_shared<std::vector<TGpuReading>>();
    auto lJob = [lReader = FReader, lRequests = std::move(aRequests), lReadings] {
        for (const TGpuReadRequest& lRequest : lRequests)
            lReadings->push_back(lReader(lRequest));
    };
    auto lDone = [lReadings, lDoneCall = std::move(aDone)] {
        if (lDoneCall)
            lDoneCall(std::move(*lReadings));
    };
    return StartJob(std::move(lJob), std::move(lDone));
}

bool TGpuTelemetryRunner::WaitForPass(int aTimeoutMs) {
    if (!FBusy)
        return true;
    {
        std::unique_lock lLock(FShared->Lock);
        if (!FShared->Changed.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs),
                                       [this] { return FShared->JobDone; }))
            return false;
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return !FBusy;
}
