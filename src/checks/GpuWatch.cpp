#include "checks/GpuWatch.h"

#include <QLocale>
#include <algorithm>

namespace {

bool IsAmd(const TVideoDeviceItem& aItem) {
    return aItem.Product == cProductAMD;
}

bool IsNvidia(const TVideoDeviceItem& aItem) {
    return aItem.Product == cProductNVIDIA;
}

// Whether the load section of the adapter's vendor runs in this pass.
bool LoadSectionRuns(const TVideoDeviceItem& aItem, const TGpuWatchSections& aSections) {
    return (IsAmd(aItem) && aSections.AMD) || (IsNvidia(aItem) && aSections.NVIDIA);
}

void Store(TVideoDeviceItem& aItem, const std::optional<TGpuReading>& aReading) {
    const TGpuReading lReading = aReading.value_or(TGpuReading{});
    aItem.GPUUsagePercent = lReading.GPU_usage;
    aItem.GPUTemperature = lReading.Temperature;
    aItem.GPUFrequance = lReading.GPU_freq;
    aItem.GPUMemFrequance = lReading.MEM_freq;
    aItem.GPUFanSpeed = lReading.FanSpeed;
}

int MemoryUsage(const TGpuPassReadings& aReadings, int aPosition) {
    const auto& lReading = aReadings[std::size_t(aPosition)];
    return lReading ? lReading->MemoryUsage : -1;
}

QString Model(const TVideoDeviceItem& aItem) {
    return QLocale().toUpper(aItem.ModelName);
}

QString JournalText(int aPosition, const TVideoDeviceItem& aItem,
                    const TGpuPassReadings& aReadings) {
    return IsNvidia(aItem)
               ? GpuNvidiaJournalText(aPosition, aItem, MemoryUsage(aReadings, aPosition))
               : GpuAmdJournalText(aPosition, aItem);
}

// Runs one section's decision and records what it does.
class TPassRun {
  public:
    TPassRun(const TGpuWatchState& aState) : FState(aState) {
        FOutcome.GPUIsDown = aState.GPUIsDown;
    }

    void Log(const QString& aText) { FOutcome.Steps.push_back({TGpuWatchAction::Log, aText}); }

    void Down(const QString& aJournalText) {
        FOutcome.GPUIsDown = true;
        FOutcome.Steps.push_back({TGpuWatchAction::Journal, aJournalText});
    }

    void AllPassed() { FOutcome.GPUIsDown = false; }

    void Decide() {
        switch (GpuDecision(FOutcome.GPUIsDown, FState.HeartbeatOn, FState.InetIsDown,
                            FState.ClaymoreIsDown)) {
        case TGpuDecision::Pause:
            FOutcome.Steps.push_back({TGpuWatchAction::PauseHeartbeat, {}});
            FState.HeartbeatOn = false;
            break;
        case TGpuDecision::Resume:
            FOutcome.Steps.push_back({TGpuWatchAction::ResumeHeartbeat, {}});
            FState.HeartbeatOn = true;
            break;
        case TGpuDecision::None:
            break;
        }
    }

    TGpuWatchOutcome Outcome() const { return FOutcome; }

  private:
    TGpuWatchState FState;
    TGpuWatchOutcome FOutcome;
};

// AMD or NVIDIA load: read, then scan up to the first adapter below the
// load threshold.
template <typename TIsVendor, typename TLogLine>
void LoadSection(TPassRun& aRun, TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                 int aThreshold, TIsVendor aIsVendor, TLogLine aLogLine) {
    for (int i = 0; i < aList.Count(); ++i) {
        TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        if (!aIsVendor(lItem))
            continue;
        Store(lItem, aReadings[std::size_t(i)]);
        lItem.GPUIsUsing = lItem.GPUUsagePercent >= aThreshold;
    }
    if (aList.Count() == 0)
        return;
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        if (!aIsVendor(lItem))
            continue;
        aRun.Log(aLogLine(i, lItem));
        if (!lItem.GPUIsUsing) {
            aRun.Down(JournalText(i, lItem, aReadings));
            return;
        }
    }
    aRun.AllPassed();
}

void TemperatureSection(TPassRun& aRun, TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                        const TGpuWatchSections& aSections, int aThreshold) {
    for (int i = 0; i < aList.Count(); ++i) {
        TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        // A card whose load section did not run is read here, so that its
        // temperature is this pass's and not the 0 it was listed with.
        if (!LoadSectionRuns(lItem, aSections))
            Store(lItem, aReadings[std::size_t(i)]);
        lItem.GPUIsUsing = lItem.GPUTemperature >= aThreshold;
    }
    if (aList.Count() == 0)
        return;
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        if (!lItem.GPUIsUsing) {
            aRun.Down(JournalText(i, lItem, aReadings));
            return;
        }
    }
    aRun.AllPassed();
}

} // namespace

TGpuPassPlan PlanGpuPass(const TVideoDevicesColl& aList, const TGpuWatchSections& aSections) {
    TGpuPassPlan lPlan;
    int lNvidiaPosition = 0;
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        const bool lNeeded = LoadSectionRuns(lItem, aSections) || aSections.Temperature;
        TGpuReadRequest lRequest;
        if (IsNvidia(lItem)) {
            lRequest.Vendor = TGpuReadRequest::TVendor::NVIDIA;
            lRequest.Index = static_cast<uint8_t>(lNvidiaPosition++);
            lRequest.PciBusId = lItem.PciAddress.toStdString();
        } else if (IsAmd(lItem) && lItem.ATIadlxxId >= 0) {
            lRequest.Vendor = TGpuReadRequest::TVendor::AMD;
            lRequest.Index = static_cast<uint8_t>(lItem.ATIadlxxId);
        } else {
            continue;
        }
        if (!lNeeded)
            continue;
        lPlan.Positions.push_back(i);
        lPlan.Requests.push_back(std::move(lRequest));
    }
    return lPlan;
}

TGpuPassReadings ReadingsByPosition(int aCount, const std::vector<int>& aPositions,
                                    const std::vector<TGpuReading>& aReadings) {
    TGpuPassReadings lByPosition(std::size_t(std::max(aCount, 0)));
    for (std::size_t i = 0; i < aReadings.size() && i < aPositions.size(); ++i)
        if (aPositions[i] >= 0 && aPositions[i] < aCount)
            lByPosition[std::size_t(aPositions[i])] = aReadings[i];
    return lByPosition;
}

TGpuDecision GpuDecision(bool aGPUIsDown, bool aHeartbeatOn, bool aInetIsDown,
                         bool aClaymoreIsDown) {
    if (aGPUIsDown && aHeartbeatOn)
        return TGpuDecision::Pause;
    if (!aGPUIsDown && !aHeartbeatOn && !aInetIsDown && !aClaymoreIsDown)
        return TGpuDecision::Resume;
    return TGpuDecision::None;
}

TGpuWatchOutcome GpuWatchPass(TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                              const TGpuWatchSections& aSections, const TGpuWatchState& aState) {
    // Every adapter has a slot, read or not.
    TGpuPassReadings lReadings = aReadings;
    lReadings.resize(std::size_t(aList.Count()));
    TPassRun lRun(aState);
    if (aSections.AMD) {
        LoadSection(lRun, aList, lReadings, aState.GPUDownPercent, IsAmd,
                    [](int aPosition, const TVideoDeviceItem& aItem) {
                        return GpuAmdLogLine(aPosition, aItem);
                    });
        lRun.Decide();
    }
    if (aSections.NVIDIA) {
        LoadSection(lRun, aList, lReadings, aState.GPUDownPercent, IsNvidia,
                    [&lReadings](int aPosition, const TVideoDeviceItem& aItem) {
                        return GpuNvidiaLogLine(aPosition, aItem,
                                                MemoryUsage(lReadings, aPosition));
                    });
        lRun.Decide();
    }
    if (aSections.Temperature) {
        TemperatureSection(lRun, aList, lReadings, aSections, aState.GPUDegrice);
        lRun.Decide();
    }
    return lRun.Outcome();
}

// All values go in at once: a model name holding "%4" stays as it is.
static QString Fill(const QString& aFormat, int aPosition, const TVideoDeviceItem& aItem,
                    int aSecond, int aThird, int aFourth) {
    return aFormat.arg(QString::number(aPosition), aItem.Product, Model(aItem),
                       QString::number(aSecond), QString::number(aThird), QString::number(aFourth));
}

QString GpuAmdLogLine(int aPosition, const TVideoDeviceItem& aItem) {
    return Fill(QStringLiteral("#%1 %2 %3 занята %4, GPU:%5, Temp:%6 C°"), aPosition, aItem,
                aItem.GPUUsagePercent, aItem.GPUFrequance, aItem.GPUTemperature);
}

QString GpuAmdJournalText(int aPosition, const TVideoDeviceItem& aItem) {
    // A negative index is no ADL or amdgpu number at all: say so rather than
    // let the -1 values pass for a reading.
    const QString lFormat = aItem.ATIadlxxId < 0
                                ? QStringLiteral("GPU #%1 %2 %3 could not be read, usage is %4, "
                                                 "GPU: %5, Temp: %6 C°")
                                : QStringLiteral("GPU #%1 %2 %3 usage is %4, GPU: %5, Temp: %6 C°");
    return Fill(lFormat, aPosition, aItem, aItem.GPUUsagePercent, aItem.GPUFrequance,
                aItem.GPUTemperature);
}

QString GpuNvidiaLogLine(int aPosition, const TVideoDeviceItem& aItem, int aMemoryUsage) {
    return Fill(QStringLiteral("#%1 %2 %3 занята %4, Mem:%5, Temp:%6 C°"), aPosition, aItem,
                aItem.GPUUsagePercent, aMemoryUsage, aItem.GPUTemperature);
}

QString GpuNvidiaJournalText(int aPosition, const TVideoDeviceItem& aItem, int aMemoryUsage) {
    return Fill(QStringLiteral("GPU #%1 %2 %3 usage is %4, Mem: %5, Temp: %6 C°"), aPosition, aItem,
                aItem.GPUUsagePercent, aMemoryUsage, aItem.GPUTemperature);
}
