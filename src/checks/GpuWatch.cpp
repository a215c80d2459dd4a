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
    aItem.GPUPowerWatts = lReading.Power;
}

// The card's library could not be loaded: it cannot be judged this pass.
bool NoLibrary(const TGpuPassReadings& aReadings, int aPosition) {
    const auto& lReading = aReadings[std::size_t(aPosition)];
    return lReading && lReading->LibraryMissing;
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

// The steps and findings of a pass, section by section.
class TPassRun {
  public:
    void Log(const QString& aText) { FOutcome.Steps.push_back({TGpuWatchAction::Log, aText}); }
    void Journal(const QString& aText) {
        FOutcome.Steps.push_back({TGpuWatchAction::Journal, aText});
    }
    void Found(THealthCheck aCheck, bool aDown) { FOutcome.Findings.push_back({aCheck, aDown}); }
    void CannotRun(THealthCheck aCheck) { FOutcome.Findings.push_back({aCheck, false, true}); }
    TGpuWatchOutcome Outcome() const { return FOutcome; }

  private:
    TGpuWatchOutcome FOutcome;
};

// The card's verdict in one section: GPUIsUsing as the section computed it,
// and a card below any threshold of this pass stays down for the pass.
void Judge(TVideoDeviceItem& aItem, bool aPassed) {
    aItem.GPUIsUsing = aPassed;
    aItem.Judged = true;
    aItem.Down = aItem.Down || !aPassed;
}

// The positions of the cards a section judges, in list order.
template <typename TTakes>
std::vector<int> SectionCards(const TVideoDevicesColl& aList, TTakes aTakes) {
    std::vector<int> lPositions;
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        if (!lItem.Excluded && aTakes(lItem))
            lPositions.push_back(i);
    }
    return lPositions;
}

// AMD or NVIDIA load: read, then scan up to the first adapter below the
// load threshold. Finds nothing where the rig has no such card.
template <typename TIsVendor, typename TLogLine>
void LoadSection(TPassRun& aRun, THealthCheck aCheck, TVideoDevicesColl& aList,
                 const TGpuPassReadings& aReadings, int aThreshold, TIsVendor aIsVendor,
                 TLogLine aLogLine) {
    const std::vector<int> lCards = SectionCards(aList, aIsVendor);
    if (lCards.empty())
        return;
    bool lUnjudged = false;
    for (int i : lCards) {
        TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        Store(lItem, aReadings[std::size_t(i)]);
        if (NoLibrary(aReadings, i))
            lItem.NoLibrary = lUnjudged = true;
        else
            Judge(lItem, lItem.GPUUsagePercent >= aThreshold);
    }
    for (int i : lCards) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        if (lItem.NoLibrary)
            continue;
        aRun.Log(aLogLine(i, lItem));
        if (!lItem.GPUIsUsing) {
            aRun.Journal(JournalText(i, lItem, aReadings));
            aRun.Found(aCheck, true);
            return;
        }
    }
    // A card that could not be judged is no passing card.
    if (lUnjudged)
        aRun.CannotRun(aCheck);
    else
        aRun.Found(aCheck, false);
}

void TemperatureSection(TPassRun& aRun, TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                        const TGpuWatchSections& aSections, int aThreshold) {
    const std::vector<int> lCards = SectionCards(
        aList, [](const TVideoDeviceItem& aItem) { return IsAmd(aItem) || IsNvidia(aItem); });
    if (lCards.empty())
        return;
    bool lUnjudged = false;
    for (int i : lCards) {
        TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        // A card whose load section did not run is read here, so that its
        // temperature is this pass's and not the 0 it was listed with.
        if (!LoadSectionRuns(lItem, aSections))
            Store(lItem, aReadings[std::size_t(i)]);
        if (NoLibrary(aReadings, i))
            lItem.NoLibrary = lUnjudged = true;
        else
            Judge(lItem, lItem.GPUTemperature >= aThreshold);
    }
    for (int i : lCards) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        if (!lItem.NoLibrary && !lItem.GPUIsUsing) {
            aRun.Journal(JournalText(i, lItem, aReadings));
            aRun.Found(THealthCheck::GpuTemperature, true);
            return;
        }
    }
    if (lUnjudged)
        aRun.CannotRun(THealthCheck::GpuTemperature);
    else
        aRun.Found(THealthCheck::GpuTemperature, false);
}

} // namespace

TGpuPassPlan PlanGpuPass(const TVideoDevicesColl& aList, const TGpuWatchSections& aSections) {
    TGpuPassPlan lPlan;
    int lNvidiaPosition = 0;
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(i)];
        const bool lNeeded =
            !lItem.Excluded && (LoadSectionRuns(lItem, aSections) || aSections.Temperature);
        TGpuReadRequest lRequest;
        if (IsNvidia(lItem)) {
            lRequest.Vendor = TGpuReadRequest::TVendor::NVIDIA;
            lRequest.Index = static_cast<uint8_t>(lNvidiaPosition++);
        } else if (IsAmd(lItem) && lItem.ATIadlxxId >= 0) {
            lRequest.Vendor = TGpuReadRequest::TVendor::AMD;
            lRequest.Index = static_cast<uint8_t>(lItem.ATIadlxxId);
        } else {
            continue;
        }
        lRequest.PciBusId = lItem.PciAddress.toStdString();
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

TGpuWatchOutcome GpuWatchPass(TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                              const TGpuWatchSections& aSections,
                              const TGpuWatchThresholds& aThresholds) {
    // Every adapter has a slot, read or not.
    TGpuPassReadings lReadings = aReadings;
    lReadings.resize(std::size_t(aList.Count()));
    for (TVideoDeviceItem& lItem : aList.Items)
        lItem.Judged = lItem.Down = lItem.NoLibrary = false;
    TPassRun lRun;
    if (aSections.AMD)
        LoadSection(lRun, THealthCheck::GpuAmdLoad, aList, lReadings, aThresholds.GPUDownPercent,
                    IsAmd, [](int aPosition, const TVideoDeviceItem& aItem) {
                        return GpuAmdLogLine(aPosition, aItem);
                    });
    if (aSections.NVIDIA)
        LoadSection(lRun, THealthCheck::GpuNvidiaLoad, aList, lReadings, aThresholds.GPUDownPercent,
                    IsNvidia, [&lReadings](int aPosition, const TVideoDeviceItem& aItem) {
                        return GpuNvidiaLogLine(aPosition, aItem,
                                                MemoryUsage(lReadings, aPosition));
                    });
    if (aSections.Temperature)
        TemperatureSection(lRun, aList, lReadings, aSections, aThresholds.GPUDegrice);
    return lRun.Outcome();
}

// All values go in at once: a model name holding "%4" stays as it is.
// The card's PCI address follows, so that the owner pulls the right card.
static QString Fill(const QString& aFormat, int aPosition, const TVideoDeviceItem& aItem,
                    int aSecond, int aThird, int aFourth) {
    return aFormat.arg(QString::number(aPosition), aItem.Product, Model(aItem),
                       QString::number(aSecond), QString::number(aThird),
                       QString::number(aFourth)) +
           PciSuffix(aItem);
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
