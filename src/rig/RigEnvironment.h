#pragma once
// What the program is given of the world it runs in: its folder and
// executable, the clock, whether its timers tick, what the desktop offers,
// and the bounds tests shorten.
#include "checks/MinerPageFetch.h"
#include "stats/Notifier.h"
#include "stats/ThreadSendInfo.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class TClock;

// What the program needs to know of the world it runs in.
struct TRigEnvironment {
    QString ProgramDir;     // config.ini and the day journals live here
    QString ExecutablePath; // what the start-up shortcut starts
    const TClock* Clock = nullptr;
    bool LiveTimers = true;       // false in tests: handlers are called directly
    bool EchoLogToStdout = false; // headless rigs read the log on the console
    // Whether a notification area exists; empty: ask the desktop.
    std::function<bool()> TrayAvailable;
    // False where no notification area can ever appear (no display at all).
    bool TrayCanAppear = true;
    // How long the miner check waits for the page; shortened in tests.
    int MinerFetchTimeoutMs = kMinerFetchTimeoutMs;
    // The NVIDIA driver's name of the card at a PCI address ("0000:01:00.0"),
    // empty when the driver's library is not up (the PCI id database names
    // the card then); unset: asked of the driver's library on the GPU
    // telemetry's thread, for a few seconds at most.
    std::function<std::string(const std::string&)> NvidiaDeviceName;
    // Test-only: when not empty, the display devices' descriptions (one per
    // output, in order) instead of the system's, so that a run under Wine,
    // whose only adapter is its own, has cards to watch. Set from
    // VARTEK_TEST_DISPLAY_DEVICES; empty on every rig.
    QStringList DisplayDeviceStrings;
    // How long a statistics post may take; shortened in tests.
    int StatsPostTimeoutMs = kStatsPostTimeoutMs;
    // Test-only: above 0, the statistics tick's period in ms instead of a
    // minute, so that an end-to-end run sees several ticks in seconds. Set
    // from VARTEK_TEST_STATS_MS; 0 on every rig.
    int StatsIntervalMs = 0;
    // How long a notification's post may take; shortened in tests.
    int NotifyTimeoutMs = kNotifyTimeoutMs;
    // Test-only: above 0, the GPU watch's start delay and its period, in
    // ms, so that an end-to-end run reaches its passes in seconds. Set from
    // VARTEK_TEST_GPU_WATCH_MS; 0 on every rig.
    int GpuWatchIntervalMs = 0;
    // Test-only: above 0, the miner check's period and the wait after a
    // miner restart, in ms. Set from VARTEK_TEST_MINER_MS and
    // VARTEK_TEST_MINER_RESTART_WAIT_MS; 0 on every rig.
    int MinerCheckIntervalMs = 0;
    int MinerRestartWaitMs = 0;
    // Test-only: above 0, the internet probe's period in ms. Set from
    // VARTEK_TEST_PING_MS; 0 on every rig.
    int InternetProbeIntervalMs = 0;
    // How long the restart command may run; shortened in tests.
    int RestartCommandBoundMs = 60 * 1000;
    // False under a service manager: a system service has no desktop session
    // whose autostart folder could start it, and its sandbox keeps the home
    // folders read-only.
    bool DesktopAutostart = true;
    // What this system's build cannot do yet, one event-log line each, said
    // at start.
    QStringList MissingFacilities;
    // False where this build cannot make the start-up shortcut: it is left
    // alone, and MissingFacilities says so once.
    bool StartupShortcutAvailable = true;
    // The folder the desktop starts programs from at log-in; unset: asked of
    // the system at each use.
    std::function<std::string()> StartupFolder;
};
