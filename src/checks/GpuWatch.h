#pragma once
// The GPU load and temperature watch as plain rules: which adapters a pass
// reads, and what its three sections (AMD load, NVIDIA load, temperature)
// make of the readings. The window gathers the inputs, starts the readings
// on the telemetry thread and applies the outcome.
#include "gpu/GpuTelemetryRunner.h"
#include "gpu/VideoDevices.h"

#include <QString>
#include <optional>
#include <vector>

// The sections a pass runs, each switched on by its check box.
struct TGpuWatchSections {
    bool AMD = false;
    bool NVIDIA = false;
    bool Temperature = false;

    bool Any() const { return AMD || NVIDIA || Temperature; }
    TGpuWatchSections operator&(const TGpuWatchSections& aOther) const {
        return {AMD && aOther.AMD, NVIDIA && aOther.NVIDIA, Temperature && aOther.Temperature};
    }
};

// The readings a pass asks for, one per adapter, with the adapter's
// position in the list.
struct TGpuPassPlan {
    std::vector<int> Positions;
    std::vector<TGpuReadRequest> Requests;
};

// An adapter is read when a section that runs needs it: AMD cards for the
// AMD section, NVIDIA cards for the NVIDIA section, every card for the
// temperature section (a temperature nobody read is no temperature).
// NVIDIA cards go by their PCI address, else by their position among the
// NVIDIA cards; AMD cards by the low 8 bits of ATIadlxxId. An AMD card with
// a negative ATIadlxxId has no index and is not read.
TGpuPassPlan PlanGpuPass(const TVideoDevicesColl& aList, const TGpuWatchSections& aSections);

// A pass's readings by list position; empty where the adapter was not read
// in this pass or its reading never came back.
using TGpuPassReadings = std::vector<std::optional<TGpuReading>>;
TGpuPassReadings ReadingsByPosition(int aCount, const std::vector<int>& aPositions,
                                    const std::vector<TGpuReading>& aReadings);

// What the window holds when a pass's readings are judged.
struct TGpuWatchState {
    int GPUDownPercent = 90;
    int GPUDegrice = 50;
    bool GPUIsDown = false;
    bool HeartbeatOn = true; // TPingWD enabled
    bool InetIsDown = false;
    bool ClaymoreIsDown = false;
};

enum class TGpuWatchAction {
    Log,             // event log, kind 2
    Journal,         // MakeLog(1, text): the reboot reason
    PauseHeartbeat,  // bPingPauseClick while TPingWD runs
    ResumeHeartbeat, // bPingPauseClick while TPingWD is stopped
};

struct TGpuWatchStep {
    TGpuWatchAction Action = TGpuWatchAction::Log;
    QString Text;
    bool operator==(const TGpuWatchStep&) const = default;
};

struct TGpuWatchOutcome {
    // In the order the window carries them out.
    std::vector<TGpuWatchStep> Steps;
    // FGPUIsDown as the last section that ran left it.
    bool GPUIsDown = false;
};

// The decision after each section: pause a running heartbeat when a GPU is
// down; resume a stopped one when none is and no other check is failing.
enum class TGpuDecision { None, Pause, Resume };
TGpuDecision GpuDecision(bool aGPUIsDown, bool aHeartbeatOn, bool aInetIsDown,
                         bool aClaymoreIsDown);

// One watch pass: the sections that run, in their fixed order, each ending
// with the decision. Stores the readings and verdicts (telemetry fields,
// GPUIsUsing) in the list's items. An adapter a section needs that has no
// reading reads -1 in every field, which is below any threshold of 0 or
// more.
TGpuWatchOutcome GpuWatchPass(TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                              const TGpuWatchSections& aSections, const TGpuWatchState& aState);

// Event-log lines and journal texts of one adapter. aMemoryUsage is the
// NVIDIA memory-in-use percentage of this pass, -1 when not read.
QString GpuAmdLogLine(int aPosition, const TVideoDeviceItem& aItem);
QString GpuAmdJournalText(int aPosition, const TVideoDeviceItem& aItem);
QString GpuNvidiaLogLine(int aPosition, const TVideoDeviceItem& aItem, int aMemoryUsage);
QString GpuNvidiaJournalText(int aPosition, const TVideoDeviceItem& aItem, int aMemoryUsage);
