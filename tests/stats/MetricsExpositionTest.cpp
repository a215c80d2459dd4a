// The exposition text of a snapshot: every family with its HELP and TYPE,
// label values escaped as the format says, and a reading that could not be
// taken left out rather than exported as -1.
#include "stats/MetricsExposition.h"
#include "stats/MetricsSnapshot.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Two cards: one down at 0 % whose fan could not be read, one healthy whose
// model holds every character the format escapes.
TMetricsSnapshot TwoCardRig() {
    TMetricsSnapshot s;
    s.Version = QStringLiteral("4.5");
    s.DevicePresent = true;
    s.HeartbeatPaused = true;
    s.HeartbeatPausedSeconds = 95;
    s.RebootDelaySeconds = 180;
    s.HeartbeatLastSuccessSeconds = 1734076800;
    // The internet probe cannot run (no ping): neither down nor up.
    s.Checks = {{QStringLiteral("internet"), true, false, true},
                {QStringLiteral("miner"), false, false},
                {QStringLiteral("gpu"), true, true}};
    TMetricsGpu idle{0, QStringLiteral("AMD"), QStringLiteral("rx-580"),
                     QStringLiteral("0000:0c:00.0")};
    idle.LoadPercent = 0;
    idle.TemperatureCelsius = 64;
    idle.CoreClockMhz = 1340;
    idle.MemoryClockMhz = 2000;
    idle.Down = true;
    TMetricsGpu odd{1, QStringLiteral("NVIDIA"), QStringLiteral("a\"b\\c\nd"), QString()};
    odd.LoadPercent = 100;
    odd.FanPercent = 50;
    odd.PowerWatts = 120;
    s.Gpus = {idle, odd};
    s.StartsToday = 3;
    s.FrozenRunsToday = 1;
    s.OwnerClosedRunsToday = 1;
    s.LastRebootReason = QStringLiteral("OS was frozen. Зависла ОС.");
    s.StatisticsPostsFailed = 7;
    return s;
}

TEST(MetricsExpositionTest, ASnapshotReadsAsTheFormatWants) {
    const char* const idle = R"({index="0",vendor="AMD",model="rx-580",pci="0000:0c:00.0"})";
    const char* const odd = R"({index="1",vendor="NVIDIA",model="a\"b\\c\nd",pci=""})";
    const QByteArray expected =
        QByteArray("# HELP vartek_build_info The program's version; always 1.\n"
                   "# TYPE vartek_build_info gauge\n"
                   "vartek_build_info{version=\"4.5\"} 1\n"
                   "# HELP vartek_device_present 1 when the watchdog took the last heartbeat "
                   "sent to it.\n"
                   "# TYPE vartek_device_present gauge\n"
                   "vartek_device_present 1\n"
                   "# HELP vartek_heartbeat_paused 1 while the heartbeat is stopped, so that the "
                   "watchdog reboots the rig.\n"
                   "# TYPE vartek_heartbeat_paused gauge\n"
                   "vartek_heartbeat_paused 1\n"
                   "# HELP vartek_heartbeat_paused_seconds How long the heartbeat has been "
                   "stopped; 0 while it runs.\n"
                   "# TYPE vartek_heartbeat_paused_seconds gauge\n"
                   "vartek_heartbeat_paused_seconds 95\n"
                   "# HELP vartek_reboot_delay_seconds How long the watchdog waits without a "
                   "heartbeat before it reboots the rig.\n"
                   "# TYPE vartek_reboot_delay_seconds gauge\n"
                   "vartek_reboot_delay_seconds 180\n"
                   "# HELP vartek_heartbeat_last_success_timestamp_seconds When the watchdog last "
                   "took a heartbeat, in seconds since the epoch; 0 before the first.\n"
                   "# TYPE vartek_heartbeat_last_success_timestamp_seconds gauge\n"
                   "vartek_heartbeat_last_success_timestamp_seconds 1734076800\n"
                   "# HELP vartek_check_enabled 1 when the owner switched the health check on.\n"
                   "# TYPE vartek_check_enabled gauge\n"
                   "vartek_check_enabled{check=\"internet\"} 1\n"
                   "vartek_check_enabled{check=\"miner\"} 0\n"
                   "vartek_check_enabled{check=\"gpu\"} 1\n"
                   "# HELP vartek_check_down 1 while the health check finds the rig sick.\n"
                   "# TYPE vartek_check_down gauge\n"
                   "vartek_check_down{check=\"internet\"} 0\n"
                   "vartek_check_down{check=\"miner\"} 0\n"
                   "vartek_check_down{check=\"gpu\"} 1\n"
                   "# HELP vartek_check_error 1 while the health check cannot run (a missing "
                   "tool or library, a setting the program refuses), so that it neither pauses "
                   "nor resumes the heartbeat.\n"
                   "# TYPE vartek_check_error gauge\n"
                   "vartek_check_error{check=\"internet\"} 1\n"
                   "vartek_check_error{check=\"miner\"} 0\n"
                   "vartek_check_error{check=\"gpu\"} 0\n"
                   "# HELP vartek_gpu_load_percent The card's load at the last pass, in percent.\n"
                   "# TYPE vartek_gpu_load_percent gauge\n"
                   "vartek_gpu_load_percent") +
        idle + " 0\nvartek_gpu_load_percent" + odd +
        " 100\n"
        "# HELP vartek_gpu_temperature_celsius The card's temperature at the last pass.\n"
        "# TYPE vartek_gpu_temperature_celsius gauge\n"
        "vartek_gpu_temperature_celsius" +
        idle +
        " 64\n"
        "# HELP vartek_gpu_core_clock_mhz The card's engine clock at the last pass, in MHz.\n"
        "# TYPE vartek_gpu_core_clock_mhz gauge\n"
        "vartek_gpu_core_clock_mhz" +
        idle +
        " 1340\n"
        "# HELP vartek_gpu_memory_clock_mhz The card's memory clock at the last pass, in MHz.\n"
        "# TYPE vartek_gpu_memory_clock_mhz gauge\n"
        "vartek_gpu_memory_clock_mhz" +
        idle +
        " 2000\n"
        "# HELP vartek_gpu_fan_percent The card's fan speed at the last pass, in percent.\n"
        "# TYPE vartek_gpu_fan_percent gauge\n"
        "vartek_gpu_fan_percent" +
        odd +
        " 50\n"
        "# HELP vartek_gpu_power_watts The card's power draw at the last pass.\n"
        "# TYPE vartek_gpu_power_watts gauge\n"
        "vartek_gpu_power_watts" +
        odd +
        " 120\n"
        "# HELP vartek_gpu_down 1 when the last pass found the card below a threshold.\n"
        "# TYPE vartek_gpu_down gauge\n"
        "vartek_gpu_down" +
        idle + " 1\nvartek_gpu_down" + odd +
        " 0\n"
        "# HELP vartek_starts_today Starts of the program in today's reboot journal.\n"
        "# TYPE vartek_starts_today gauge\n"
        "vartek_starts_today 3\n"
        "# HELP vartek_frozen_runs_today Runs in today's reboot journal that ended with no "
        "reason (a freeze).\n"
        "# TYPE vartek_frozen_runs_today gauge\n"
        "vartek_frozen_runs_today 1\n"
        "# HELP vartek_owner_closed_runs_today Runs in today's reboot journal that the owner "
        "closed (window closed, service stopped or restarted).\n"
        "# TYPE vartek_owner_closed_runs_today gauge\n"
        "vartek_owner_closed_runs_today 1\n"
        "# HELP vartek_last_reboot_reason_info Why the run before this one ended, as the reboot "
        "journal says; always 1.\n"
        "# TYPE vartek_last_reboot_reason_info gauge\n"
        "vartek_last_reboot_reason_info{reason=\"OS was frozen. " +
        QStringLiteral("Зависла ОС.").toUtf8() +
        "\"} 1\n"
        "# HELP vartek_statistics_posts_failed_total Statistics posts that failed since the "
        "program started.\n"
        "# TYPE vartek_statistics_posts_failed_total counter\n"
        "vartek_statistics_posts_failed_total 7\n";
    EXPECT_EQ(MetricsExposition(TwoCardRig()).toStdString(), expected.toStdString());
}

TEST(MetricsExpositionTest, NoReadingIsEverExportedAsMinusOne) {
    TMetricsSnapshot s;
    TMetricsGpu unread{0, QStringLiteral("AMD"), QStringLiteral("rx-580"), QString()};
    s.Gpus = {unread};
    const QByteArray text = MetricsExposition(s);
    EXPECT_FALSE(text.contains(" -1\n"));
    EXPECT_FALSE(text.contains("vartek_gpu_load_percent{"));
    // The card is still watched: whether it is down is always known.
    EXPECT_TRUE(
        text.contains("vartek_gpu_down{index=\"0\",vendor=\"AMD\",model=\"rx-580\",pci=\"\"} 0\n"));
    // No reason known: the family is there, its sample is not.
    EXPECT_TRUE(text.contains("# TYPE vartek_last_reboot_reason_info gauge\n# HELP "));
}

TEST(MetricsExpositionTest, LabelValuesAreEscaped) {
    const struct {
        const char* Value;
        const char* Escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"\\n as text", "\\\\n as text"},
        {"tab\tand\rcr", "tab\tand\rcr"}, // the format escapes nothing else
        {"Зависла ОС", "Зависла ОС"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetricsLabelValue(QString::fromUtf8(c.Value)), QByteArray(c.Escaped)) << c.Value;
}

// The kit's rules and dashboard ask for series by name: a name the program
// does not export would leave an alert that never fires or an empty panel.
TEST(MetricsExpositionTest, TheMonitoringKitAsksOnlyForSeriesTheProgramExports) {
    const QByteArray text = MetricsExposition(TwoCardRig());
    static const QRegularExpression kName(QStringLiteral("\\bvartek_[a-z_]+"));
    for (const char* file :
         {"docs/monitoring/vartek.rules.yml", "docs/monitoring/vartek-dashboard.json",
          "docs/monitoring/vartek.rules.test.yml"}) {
        QFile f(QStringLiteral(VARTEK_SOURCE_DIR "/") + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        const QString content = QString::fromUtf8(f.readAll());
        int names = 0;
        for (const QRegularExpressionMatch& m : kName.globalMatch(content)) {
            ++names;
            EXPECT_TRUE(text.contains("# TYPE " + m.captured().toUtf8() + ' '))
                << file << ": " << m.captured().toStdString();
        }
        EXPECT_GT(names, 0) << file;
    }
}

TEST(MetricsSnapshotTest, OnlyCardsTheLastPassJudgedAreWatched) {
    TVideoDevicesColl list;
    const auto card = [](const char* aModel, bool aJudged, bool aDown, bool aExcluded,
                         int aPower = -1) {
        TVideoDeviceItem item = NewVideoDeviceItem(cProductAMD, QStringLiteral("Radeon"),
                                                   QString::fromLatin1(aModel), 0);
        item.Judged = aJudged;
        item.Down = aDown;
        item.Excluded = aExcluded;
        item.GPUUsagePercent = -1;
        item.GPUTemperature = 70;
        item.GPUPowerWatts = aPower;
        item.PciAddress = QStringLiteral("0000:0%1:00.0").arg(aModel[0] - 'a' + 1);
        return item;
    };
    list.Items = {card("a", true, true, false, 97), card("b", false, false, false),
                  card("c", true, false, true), card("d", true, false, false)};
    const std::vector<TMetricsGpu> gpus = MetricsGpus(list);
    ASSERT_EQ(gpus.size(), 2u);
    // Indexes stay the list's positions, as in the event log and the journal.
    EXPECT_EQ(gpus[0].Index, 0);
    EXPECT_TRUE(gpus[0].Down);
    EXPECT_EQ(gpus[0].LoadPercent, -1);
    EXPECT_EQ(gpus[0].TemperatureCelsius, 70);
    EXPECT_EQ(gpus[0].PowerWatts, 97);
    EXPECT_EQ(gpus[1].Index, 3);
    EXPECT_EQ(gpus[1].Pci, QStringLiteral("0000:04:00.0"));
    EXPECT_EQ(gpus[1].PowerWatts, -1); // not read: left out of the text
}

TEST(MetricsSnapshotTest, TheJournalGivesFreezesAndThePreviousRun) {
    TLogsColl logs(3);
    logs[0].LogRebootReson = cFrozenReson;
    logs[1].LogRebootReson = QStringLiteral("Internet lost");
    logs[2].LogRebootReson = cFrozenReson;
    logs[2].LogDurationOfWork = QStringLiteral("2:09:55");
    EXPECT_EQ(FrozenRunsToday(logs), 2);
    EXPECT_EQ(OwnerClosedRunsToday(logs), 0);
    EXPECT_EQ(PreviousRun(logs).Reason, cFrozenReson);
    EXPECT_EQ(PreviousRun(logs).Duration, QStringLiteral("2:09:55"));
    EXPECT_TRUE(PreviousRun({}).Reason.isEmpty()); // the first start of the day
}

// A rig its owner restarts after each edit of config.ini is no frozen rig:
// those runs are counted apart, a reason they kept included.
TEST(MetricsSnapshotTest, RunsTheOwnerClosedAreNoFreezes) {
    TLogsColl logs(4);
    logs[0].LogRebootReson = cClosedByOwnerReson;
    logs[0].LogClosedByOwner = true;
    logs[1].LogRebootReson = QStringLiteral("Internet. Пропал доступ к Интернет.");
    logs[1].LogClosedByOwner = true;
    logs[2].LogRebootReson = cFrozenReson;
    EXPECT_EQ(FrozenRunsToday(logs), 1);
    EXPECT_EQ(OwnerClosedRunsToday(logs), 2);
}

} // namespace
