#include "checks/GpuWatchReader.h"

#include <mutex>

struct TGpuWatchReader::TProgress {
    std::mutex Lock;
    std::vector<TGpuReading> Done; // of the pass under way, in request order
};

TGpuWatchReader::TGpuWatchReader(TGpuTelemetryRunner::TReader aReader)
    : FProgress(std::make_shared<TProgress>()),
      FRunner(
          [lProgress = FProgress, lReader = std::move(aReader)](const TGpuReadRequest& aRequest) {
              TGpuReading lReading = lReader(aRequest);
              std::lock_guard lLock(lProgress->Lock);
              lProgress->Done.push_back(lReading);
              return lReading;
          }) {}

TGpuWatchReader::~TGpuWatchReader() = default;

bool TGpuWatchReader::StartPass(const TGpuPassPlan& aPlan, int aCount, TDone aDone) {
    if (FRunner.Busy())
        return false;
    {
        std::lock_guard lLock(FProgress->Lock);
        FProgress->Done.clear();
    }
    FPositions = aPlan.Positions;
    FCount = aCount;
    FPassRunning = true;
    const uint64_t lGeneration = ++FGeneration;
    return FRunner.StartPass(
        aPlan.Requests, [this, lGeneration, lDone = std::move(aDone)](std::vector<TGpuReading> r) {
            FPassRunning = false;
            if (lGeneration != FGeneration || !lDone)
                return;
            lDone(ReadingsByPosition(FCount, FPositions, r));
        });
}

bool TGpuWatchReader::StartJob(std::function<void()> aJob, std::function<void()> aDone) {
    if (FRunner.Busy())
        return false;
    FPassRunning = false;
    const uint64_t lGeneration = ++FGeneration;
    return FRunner.StartJob(std::move(aJob), [this, lGeneration, lDone = std::move(aDone)] {
        if (lGeneration == FGeneration && lDone)
            lDone();
    });
}

TGpuWatchReader::TStuck TGpuWatchReader::GiveUp() {
    TStuck lStuck;
    lStuck.Readings.resize(std::size_t(FPassRunning ? FCount : 0));
    if (FPassRunning) {
        std::vector<TGpuReading> lDone;
        {
            std::lock_guard lLock(FProgress->Lock);
            lDone = FProgress->Done;
        }
        lStuck.Readings = ReadingsByPosition(FCount, FPositions, lDone);
        if (lDone.size() < FPositions.size())
            lStuck.Position = FPositions[lDone.size()];
    }
    ++FGeneration;
    return lStuck;
}
