#include "checks/GpuWatchReader.h"

#include <QElapsedTimer>

#include <algorithm>
#include <mutex>

namespace {

using TVendor = TGpuReadRequest::TVendor;
constexpr TVendor kVendors[] = {TVendor::AMD, TVendor::NVIDIA};

// What a lane's thread has read of the part under way, in request order.
struct TProgress {
    std::mutex Lock;
    std::vector<TGpuReading> Done;
};

} // namespace

struct TGpuWatchReader::TLane {
    TLane(const TGpuTelemetryRunner::TReader& aReader)
        : Progress(std::make_shared<TProgress>()),
          Runner([lProgress = Progress, aReader](const TGpuReadRequest& aRequest) {
              TGpuReading lReading = aReader(aRequest);
              std::lock_guard lLock(lProgress->Lock);
              lProgress->Done.push_back(lReading);
              return lReading;
          }) {}

    std::shared_ptr<TProgress> Progress;
    TGpuTelemetryRunner Runner;
    std::vector<int> Positions;  // of the pass part under way
    std::shared_ptr<TPass> Pass; // whose part is under way; empty for a job
    uint64_t Generation = 0;     // a given-up job's results carry an older one
};

struct TGpuWatchReader::TPass {
    int Count = 0;
    TPassResult Result;
    int Outstanding = 0;
    TDone Done;
    bool Delivered = false;
};

TGpuWatchReader::TGpuWatchReader(TGpuTelemetryRunner::TReader aReader) {
    for (auto& lLane : FLanes)
        lLane = std::make_unique<TLane>(aReader);
}

TGpuWatchReader::~TGpuWatchReader() = default;

TGpuWatchReader::TLane& TGpuWatchReader::Lane(TVendor aVendor) {
    return *FLanes[aVendor == TVendor::AMD ? 0 : 1];
}

bool TGpuWatchReader::Busy() const {
    return std::any_of(FLanes.begin(), FLanes.end(),
                       [](const auto& aLane) { return aLane->Runner.Busy(); });
}

bool TGpuWatchReader::Busy(TVendor aVendor) const {
    return FLanes[aVendor == TVendor::AMD ? 0 : 1]->Runner.Busy();
}

void TGpuWatchReader::StartPass(const TGpuPassPlan& aPlan, int aCount, TDone aDone) {
    auto lPass = std::make_shared<TPass>();
    lPass->Count = std::max(aCount, 0);
    lPass->Result.Readings.resize(std::size_t(lPass->Count));
    lPass->Done = std::move(aDone);
    FPass = lPass;
    for (const TVendor lVendor : kVendors) {
        std::vector<int> lPositions;
        std::vector<TGpuReadRequest> lRequests;
        for (std::size_t i = 0; i < aPlan.Requests.size() && i < aPlan.Positions.size(); ++i)
            if (aPlan.Requests[i].Vendor == lVendor) {
                lPositions.push_back(aPlan.Positions[i]);
                lRequests.push_back(aPlan.Requests[i]);
            }
        TLane& lLane = Lane(lVendor);
        if (lRequests.empty())
            continue;
        if (lLane.Runner.Busy()) {
            lPass->Result.Stuck.push_back(GiveUp(lVendor, *lPass));
            continue;
        }
        {
            std::lock_guard lLock(lLane.Progress->Lock);
            lLane.Progress->Done.clear();
        }
        lLane.Positions = std::move(lPositions);
        lLane.Pass = lPass;
        const uint64_t lGeneration = ++lLane.Generation;
        ++lPass->Outstanding;
        lLane.Runner.StartPass(std::move(lRequests),
                               [this, lVendor, lGeneration, lPass](std::vector<TGpuReading> r) {
                                   if (lGeneration == Lane(lVendor).Generation)
                                       LaneDone(lVendor, lPass, std::move(r));
                               });
    }
    if (lPass->Outstanding == 0)
        Deliver(lPass);
}

TGpuWatchReader::TStuckDriver TGpuWatchReader::GiveUp(TVendor aVendor, TPass& aPass) {
    TLane& lLane = Lane(aVendor);
    TStuckDriver lStuck{aVendor, -1};
    if (lLane.Pass) {
        std::vector<TGpuReading> lDone;
        {
            std::lock_guard lLock(lLane.Progress->Lock);
            lDone = lLane.Progress->Done;
        }
        for (std::size_t i = 0; i < lDone.size() && i < lLane.Positions.size(); ++i)
            if (lLane.Positions[i] >= 0 && lLane.Positions[i] < aPass.Count)
                aPass.Result.Readings[std::size_t(lLane.Positions[i])] = lDone[i];
        if (lDone.size() < lLane.Positions.size())
            lStuck.Position = lLane.Positions[lDone.size()];
    }
    lLane.Pass.reset();
    lLane.Positions.clear();
    ++lLane.Generation;
    return lStuck;
}

void TGpuWatchReader::LaneDone(TVendor aVendor, const std::shared_ptr<TPass>& aPass,
                               std::vector<TGpuReading> aReadings) {
    TLane& lLane = Lane(aVendor);
    const std::vector<int> lPositions = std::move(lLane.Positions);
    lLane.Positions.clear();
    lLane.Pass.reset();
    for (std::size_t i = 0; i < aReadings.size() && i < lPositions.size(); ++i)
        if (lPositions[i] >= 0 && lPositions[i] < aPass->Count)
            aPass->Result.Readings[std::size_t(lPositions[i])] = aReadings[i];
    if (--aPass->Outstanding == 0)
        Deliver(aPass);
}

void TGpuWatchReader::Deliver(const std::shared_ptr<TPass>& aPass) {
    if (aPass != FPass || aPass->Delivered)
        return;
    aPass->Delivered = true;
    if (aPass->Done)
        aPass->Done(std::move(aPass->Result));
}

bool TGpuWatchReader::StartJob(TVendor aVendor, std::function<void()> aJob,
                               std::function<void()> aDone) {
    TLane& lLane = Lane(aVendor);
    if (lLane.Runner.Busy())
        return false;
    lLane.Pass.reset();
    lLane.Positions.clear();
    const uint64_t lGeneration = ++lLane.Generation;
    return lLane.Runner.StartJob(std::move(aJob),
                                 [this, aVendor, lGeneration, lDone = std::move(aDone)] {
                                     TLane& l = Lane(aVendor);
                                     if (lGeneration != l.Generation)
                                         return;
                                     if (lDone)
                                         lDone();
                                 });
}

bool TGpuWatchReader::WaitForPass(int aTimeoutMs) {
    QElapsedTimer lWaited;
    lWaited.start();
    for (const TVendor lVendor : kVendors) {
        const int lLeft = std::max(0, aTimeoutMs - int(lWaited.elapsed()));
        if (!WaitForJob(lVendor, lLeft))
            return false;
    }
    return true;
}

bool TGpuWatchReader::WaitForJob(TVendor aVendor, int aTimeoutMs) {
    return Lane(aVendor).Runner.WaitForPass(aTimeoutMs);
}
