#pragma once
// The farm's view of one rig: a snapshot of what the rig object knows, and
// its text in the Prometheus exposition format 0.0.4. Nothing here reads the
// rig: the snapshot is filled by it, so the text is a function of the
// snapshot alone.
#include <QByteArray>
#include <QString>
#include <vector>

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

struct TMetricsCheck {
    QString Name; // "internet", "miner", "gpu"
    bool Enabled = false;
    bool Down = false;
    // The check cannot run (a missing tool or library, a refused setting):
    // it gives no verdict until the owner mends it.
    bool Error = false;
};

// One watched card; a reading of -1 could not be taken and is left out.
struct TMetricsGpu {
    int Index = 0;
    QString Vendor;
    QString Model;
    QString Pci;
    int LoadPercent = -1;
    int TemperatureCelsius = -1;
    int CoreClockMhz = -1;
    int MemoryClockMhz = -1;
    int FanPercent = -1;
    int PowerWatts = -1;
    bool Down = false;
};

struct TMetricsSnapshot {
    QString Version;
    bool DevicePresent = false;
    bool HeartbeatPaused = false;
    // How long the heartbeat has been stopped by a check or by hand; 0
    // while it runs.
    qint64 HeartbeatPausedSeconds = 0;
    // ResetAfter: how long the watchdog waits without a heartbeat.
    qint64 RebootDelaySeconds = 0;
    // Seconds since the epoch of the last heartbeat the watchdog took; 0
    // before the first.
    qint64 HeartbeatLastSuccessSeconds = 0;
    std::vector<TMetricsCheck> Checks;
    std::vector<TMetricsGpu> Gpus;
    int StartsToday = 0;
    int FrozenRunsToday = 0;
    // Runs of today's journal that the program's normal close path ended.
    int OwnerClosedRunsToday = 0;
    // Why the run before this one ended; empty when today's journal has none.
    QString LastRebootReason;
    quint64 StatisticsPostsFailed = 0;
};

// A label value as the format quotes it: backslash, double quote and line
// feed escaped.
QByteArray MetricsLabelValue(const QString& aValue);

QByteArray MetricsExposition(const TMetricsSnapshot& aSnapshot);
