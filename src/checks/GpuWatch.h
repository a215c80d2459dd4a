#pragma once
// The GPU load and temperature watch as plain rules: which adapters a pass
// reads, and what its three sections (AMD load, NVIDIA load, temperature)
// make of the readings. The rig (rig/RigGpuWatch.cpp) gathers the inputs,
// starts the readings on the telemetry threads, applies the outcome and
// hands the findings to the health gate, which alone decides about the
// heartbeat.
#include "checks/HealthGate.h"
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
// Every card goes by its PCI address where its library can look cards up
// that way; else NVIDIA cards by their position among the NVIDIA cards, AMD
// cards by the low 8 bits of ATIadlxxId. An AMD card with a negative
// ATIadlxxId is run by no driver the telemetry reads and is not read. An
// excluded card is never read.
TGpuPassPlan PlanGpuPass(const TVideoDevicesColl& aList, const TGpuWatchSections& aSections);

// A pass's readings by list position; empty where the adapter was not read
// in this pass or its reading never came back.
using TGpuPassReadings = std::vector<std::optional<TGpuReading>>;
TGpuPassReadings ReadingsByPosition(int aCount, const std::vector<int>& aPositions,
                                    const std::vector<TGpuReading>& aReadings);

// The thresholds a pass judges by.
struct TGpuWatchThresholds {
    int GPUDownPercent = 90;
    int GPUDegrice = 50;
};

enum class TGpuWatchAction {
    Log,     // event log, kind 2
    Journal, // MakeLog(loRebootReson, text): the reboot reason
};

struct TGpuWatchStep {
    TGpuWatchAction Action = TGpuWatchAction::Log;
    QString Text;
    bool operator==(const TGpuWatchStep&) const = default;
};

struct TGpuWatchOutcome {
    // In the order the rig carries them out.
    std::vector<TGpuWatchStep> Steps;
    // One finding per section that ran and had cards to judge, for the
    // health gate; a section without cards of its kind finds nothing.
    std::vector<THealthFinding> Findings;
};

// One watch pass: the sections that run, in their fixed order. Stores the
// readings and verdicts (telemetry fields, GPUIsUsing, Judged, Down) in the
// list's items; excluded items are left alone. An adapter a section needs
// that has no reading reads -1 in every field, which is below any threshold
// of 0 or more. An adapter whose library could not be loaded is not judged
// (NoLibrary): a section with such a card and none down cannot run.
TGpuWatchOutcome GpuWatchPass(TVideoDevicesColl& aList, const TGpuPassReadings& aReadings,
                              const TGpuWatchSections& aSections,
                              const TGpuWatchThresholds& aThresholds);

// Event-log lines and journal texts of one adapter. aMemoryUsage is the
// NVIDIA memory-in-use percentage of this pass, -1 when not read.
QString GpuAmdLogLine(int aPosition, const TVideoDeviceItem& aItem);
QString GpuAmdJournalText(int aPosition, const TVideoDeviceItem& aItem);
QString GpuNvidiaLogLine(int aPosition, const TVideoDeviceItem& aItem, int aMemoryUsage);
QString GpuNvidiaJournalText(int aPosition, const TVideoDeviceItem& aItem, int aMemoryUsage);
