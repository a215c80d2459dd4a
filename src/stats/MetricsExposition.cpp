/*
 * Writes a snapshot as metric text with TExposition, which remembers the name given to Family()
 * and puts it before each following Sample(). A family must therefore be opened before its
 * samples, and its samples must be finished before the next one opens. This is why checks and
 * cards are looped over once per family and not once per item. Flags are written as 1 or 0, and
 * card readings below zero produce no sample.
 */
#include "stats/MetricsExposition.h"

#include <utility>

namespace {

using TLabels = std::vector<std::pair<const char*, QString>>;

// Collects the text in call order and checks nothing: calling Sample() before any Family() would
// write a line without a name.
class TExposition {
  public:
    // Every family gets its HELP and TYPE once, before its samples, even
    // when it has none: a scraper then knows it, and a rule sees no gap.
    void Family(const char* aName, const char* aType, const char* aHelp) {
        // The name is kept for the samples that follow. Help text is written unescaped, so it must
        // not contain a line feed or a backslash.
        FName = aName;
        FText += QByteArray("# HELP ") + aName + ' ' + aHelp + '\n';
        FText += QByteArray("# TYPE ") + aName + ' ' + aType + '\n';
    }

    // With the label check set to gpu and the value 1, a line reads vartek_check_down{check="gpu"}
    // 1. Without labels the braces are left out, as in vartek_starts_today 3.
    void Sample(const TLabels& aLabels, qint64 aValue) {
        FText += FName;
        if (!aLabels.empty()) {
            FText += '{';
            bool first = true;
            for (const auto& [name, value] : aLabels) {
                if (!first)
                    FText += ',';
                first = false;
                // Only the value is escaped; label names are written as they are and must already
                // be valid.
                FText += QByteArray(name) + "=\"" + MetricsLabelValue(value) + '"';
            }
            FText += '}';
        }
        FText += ' ' + QByteArray::number(aValue) + '\n';
    }
    void Sample(qint64 aValue) { Sample({}, aValue); }

    QByteArray Text() const { return FText; }

  private:
    QByteArray FName;
    QByteArray FText;
};

// Every card family uses this same label set, so one card's series can be matched across families.
// Index and PCI address help to tell apart two cards of the same model.
TLabels CardLabels(const TMetricsGpu& aGpu) {
    return {{"index", QString::number(aGpu.Index)},
            {"vendor", aGpu.Vendor},
            {"model", aGpu.Model},
            {"pci", aGpu.Pci}};
}

// The member pointer names the reading to export, which lets one loop serve all the families whose
// value is an int of TMetricsGpu.
struct TGpuFamily {
    const char* Name;
    const char* Help;
    int TMetricsGpu::*Value;
};

} // namespace

// Escapes in a single pass, so an added backslash is never escaped again: a"b\c becomes a\"b\\c.
// Working byte by byte does not harm UTF-8, since the bytes of a multibyte character never equal
// these three ASCII characters.
QByteArray MetricsLabelValue(const QString& aValue) {
    QByteArray out;
    for (const char c : aValue.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray MetricsExposition(const TMetricsSnapshot& aSnapshot) {
    TExposition e;
    e.Family("vartek_build_info", "gauge", "The program's version; always 1.");
    // A sample's value can only be a number, so the version travels as a label on a constant 1.
    e.Sample({{"version", aSnapshot.Version}}, 1);
    e.Family("vartek_device_present", "gauge",
             "1 when the watchdog took the last heartbeat sent to it.");
    e.Sample(aSnapshot.DevicePresent ? 1 : 0);
    e.Family("vartek_heartbeat_paused", "gauge",
             "1 while the heartbeat is stopped, so that the watchdog reboots the rig.");
    e.Sample(aSnapshot.HeartbeatPaused ? 1 : 0);
    e.Family("vartek_heartbeat_paused_seconds", "gauge",
             "How long the heartbeat has been stopped; 0 while it runs.");
    e.Sample(aSnapshot.HeartbeatPausedSeconds);
    e.Family("vartek_reboot_delay_seconds", "gauge",
             "How long the watchdog waits without a heartbeat before it reboots the rig.");
    e.Sample(aSnapshot.RebootDelaySeconds);
    e.Family("vartek_heartbeat_last_success_timestamp_seconds", "gauge",
             "When the watchdog last took a heartbeat, in seconds since the epoch; 0 before the "
             "first.");
    e.Sample(aSnapshot.HeartbeatLastSuccessSeconds);

    e.Family("vartek_check_enabled", "gauge", "1 when the owner switched the health check on.");
    for (const TMetricsCheck& c : aSnapshot.Checks)
        e.Sample({{"check", c.Name}}, c.Enabled ? 1 : 0);
    // The checks are walked again because the format wants all lines of one family in a single
    // group.
    e.Family("vartek_check_down", "gauge", "1 while the health check finds the rig sick.");
    for (const TMetricsCheck& c : aSnapshot.Checks)
        e.Sample({{"check", c.Name}}, c.Down ? 1 : 0);
    e.Family("vartek_check_error", "gauge",
             "1 while the health check cannot run (a missing tool or library, a setting the "
             "program refuses), so that it neither pauses nor resumes the heartbeat.");
    for (const TMetricsCheck& c : aSnapshot.Checks)
        e.Sample({{"check", c.Name}}, c.Error ? 1 : 0);

    // To export another int reading, add a row here; the loop below needs no change.
    static const TGpuFamily kGpuFamilies[] = {
        {"vartek_gpu_load_percent", "The card's load at the last pass, in percent.",
         &TMetricsGpu::LoadPercent},
        {"vartek_gpu_temperature_celsius", "The card's temperature at the last pass.",
         &TMetricsGpu::TemperatureCelsius},
        {"vartek_gpu_core_clock_mhz", "The card's engine clock at the last pass, in MHz.",
         &TMetricsGpu::CoreClockMhz},
        {"vartek_gpu_memory_clock_mhz", "The card's memory clock at the last pass, in MHz.",
         &TMetricsGpu::MemoryClockMhz},
        {"vartek_gpu_fan_percent", "The card's fan speed at the last pass, in percent.",
         &TMetricsGpu::FanPercent},
        {"vartek_gpu_power_watts", "The card's power draw at the last pass.",
         &TMetricsGpu::PowerWatts},
    };
    // Zero is a real reading and is kept. A card with a fan at 0 and power at -1 gets a fan sample
    // of 0 and no power sample, while the power family still has its header lines.
    for (const TGpuFamily& family : kGpuFamilies) {
        e.Family(family.Name, "gauge", family.Help);
        for (const TMetricsGpu& gpu : aSnapshot.Gpus)
            if (gpu.*family.Value >= 0)
                e.Sample(CardLabels(gpu), gpu.*family.Value);
    }
    // Unlike the readings, this flag is written for every card, even one whose readings are all
    // missing.
    e.Family("vartek_gpu_down", "gauge", "1 when the last pass found the card below a threshold.");
    for (const TMetricsGpu& gpu : aSnapshot.Gpus)
        e.Sample(CardLabels(gpu), gpu.Down ? 1 : 0);

    // The counts for today are gauges because they can fall when the day changes, which a counter
    // must not do except on a reset.
    e.Family("vartek_starts_today", "gauge", "Starts of the program in today's reboot journal.");
    e.Sample(aSnapshot.StartsToday);
    e.Family("vartek_frozen_runs_today", "gauge",
             "Runs in today's reboot journal that ended with no reason (a freeze).");
    e.Sample(aSnapshot.FrozenRunsToday);
    e.Family("vartek_owner_closed_runs_today", "gauge",
             "Runs in today's reboot journal that the owner closed (window closed, service "
             "stopped or restarted).");
    e.Sample(aSnapshot.OwnerClosedRunsToday);
    e.Family("vartek_last_reboot_reason_info", "gauge",
             "Why the run before this one ended, as the reboot journal says; always 1.");
    // An empty reason would make a meaningless series, so only the family's header lines remain.
    if (!aSnapshot.LastRebootReason.isEmpty())
        e.Sample({{"reason", aSnapshot.LastRebootReason}}, 1);
    e.Family("vartek_statistics_posts_failed_total", "counter",
             "Statistics posts that failed since the program started.");
    // Sample() takes a signed number, so the unsigned count is converted; it stays exact up to
    // 2^63 - 1.
    e.Sample(qint64(aSnapshot.StatisticsPostsFailed));
    return e.Text();
}
