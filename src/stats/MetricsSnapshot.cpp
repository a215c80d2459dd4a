/*
 * Copies figures from the rig's card list and journal into plain values, keeping no state between
 * calls.
 */
#include "stats/MetricsSnapshot.h"

#include <algorithm>

std::vector<TMetricsGpu> MetricsGpus(const TVideoDevicesColl& aList) {
    std::vector<TMetricsGpu> gpus;
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& item = aList.Items[std::size_t(i)];
        if (item.Excluded || !item.Judged)
            continue;
        TMetricsGpu gpu;
        // The position in the full list, skipped cards included: if card 0 is excluded, the first
        // entry carries index 1.
        gpu.Index = i;
        gpu.Vendor = item.Product;
        gpu.Model = item.ModelName;
        gpu.Pci = item.PciAddress;
        gpu.LoadPercent = item.GPUUsagePercent;
        gpu.TemperatureCelsius = item.GPUTemperature;
        gpu.CoreClockMhz = item.GPUFrequance;
        gpu.MemoryClockMhz = item.GPUMemFrequance;
        gpu.FanPercent = item.GPUFanSpeed;
        gpu.PowerWatts = item.GPUPowerWatts;
        gpu.Down = item.Down;
        gpus.push_back(gpu);
    }
    return gpus;
}

int FrozenRunsToday(const TLogsColl& aLogs) {
    return int(std::count_if(aLogs.begin(), aLogs.end(), [](const TLogItem& aItem) {
        // Counts by the stored reason alone, so a run whose reason differs from cFrozenReson in
        // any way is not counted.
        return aItem.LogRebootReson == cFrozenReson;
    }));
}

int OwnerClosedRunsToday(const TLogsColl& aLogs) {
    return int(std::count_if(aLogs.begin(), aLogs.end(),
                             [](const TLogItem& aItem) { return aItem.LogClosedByOwner; }));
}

TPreviousRun PreviousRun(const TLogsColl& aLogsAfterNewRun) {
    // Calling back() on an empty list is undefined, so this case returns empty strings first.
    if (aLogsAfterNewRun.empty())
        return {};
    const TLogItem& last = aLogsAfterNewRun.back();
    return {last.LogRebootReson, last.LogDurationOfWork};
}
