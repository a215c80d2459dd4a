// Long-run soak: the work of weeks on a rig, squeezed into minutes, to show
// that nothing piles up. Drives the program's own units directly:
//
// - heartbeat commands (TUSBDeviceItem::SendComand) to an emulated watchdog
//   on the USB bus, 100,000 by default;
// - passes of every check, 2,000 by default, each pass: one internet probe
//   (the real ping against 127.0.0.1, one request instead of four so that a
//   pass takes milliseconds), one fetch and parse of the miner's page from a
//   loopback server, one GPU watch pass over emulated amdgpu cards (sysfs)
//   and NVIDIA cards (stand-in libnvidia-ml.so.1) on the telemetry thread,
//   and one statistics tick (the three posts to a loopback server, their
//   result step and the sweep of the worker table);
// - the heartbeats are spread evenly between the passes.
//
// Prints resident memory, open file descriptors and threads at the start,
// after a warm-up (the first 5% of the passes: allocator pools, Qt's lazily
// loaded parts and the network stack settle there), at every tenth
// of the run, and at the end. Goal: all three flat from the warm-up to the
// end, resident memory within 2 MB. Every check must come out healthy in
// every pass; the counts of those that did not are printed too.
//
//   bench_soak [heartbeats] [passes]
//
// Runs itself again under umockdev-wrapper, with the GPU stand-ins' folder
// on LD_LIBRARY_PATH, when started without them.
#include "checks/GpuWatch.h"
#include "checks/GpuWatchReader.h"
#include "checks/MinerPage.h"
#include "checks/MinerPageFetch.h"
#include "checks/uPing64.h"
#include "device/EmulatedWatchdog.h"
#include "device/ULibUSBWrap.h"
#include "gpu/EmulatedAmdgpu.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"
#include "gpu/VideoInventory.h"
#include "stats/StatsRequest.h"
#include "stats/ThreadSendInfo.h"
#include "support/TestHttpServer.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

struct TSample {
    long RssKb = 0;
    int Fds = 0;
    int Threads = 0;
};

int CountEntries(const char* aDir) {
    DIR* lDir = opendir(aDir);
    if (lDir == nullptr)
        return -1;
    int lCount = 0;
    while (const dirent* lEntry = readdir(lDir))
        if (lEntry->d_name[0] != '.')
            ++lCount;
    closedir(lDir);
    return lCount - 1; // the listing's own descriptor, or the listing's thread: not ours
}

long StatusValue(const char* aName) {
    FILE* lFile = std::fopen("/proc/self/status", "r");
    if (lFile == nullptr)
        return -1;
    char lLine[256];
    long lValue = -1;
    const std::size_t lLength = std::strlen(aName);
    while (std::fgets(lLine, sizeof lLine, lFile) != nullptr)
        if (std::strncmp(lLine, aName, lLength) == 0 && lLine[lLength] == ':')
            lValue = std::strtol(lLine + lLength + 1, nullptr, 10);
    std::fclose(lFile);
    return lValue;
}

TSample Sample() {
    TSample lSample;
    lSample.RssKb = StatusValue("VmRSS");
    lSample.Fds = CountEntries("/proc/self/fd");
    lSample.Threads = static_cast<int>(StatusValue("Threads"));
    return lSample;
}

void PrintSample(const char* aLabel, int aPasses, long aHeartbeats, const TSample& aSample,
                 qint64 aElapsedMs) {
    std::printf("%-9s %7d %10ld %10ld %6d %8d %8.1f\n", aLabel, aPasses, aHeartbeats, aSample.RssKb,
                aSample.Fds, aSample.Threads, aElapsedMs / 1000.0);
    std::fflush(stdout);
}

// A miner console's page with four healthy cards.
const QByteArray kMinerPage =
    "<html><body><FONT color=#00FF00>ETH - Total Speed: 120.244 Mh/s, Total Shares: 112(5, 4, "
    "3, 2), Rejected: 0, Time: 00:12</FONT><br><FONT color=#00FF00>ETH: GPU0 30.061 Mh/s, GPU1 "
    "30.061 Mh/s, GPU2 30.061 Mh/s, GPU3 30.061 Mh/s</FONT><br>GPUs: GPU0: 30.061 Mh/s (28) GPU1: "
    "30.061 Mh/s (27) GPU2: 30.061 Mh/s (29) GPU3: 30.061 Mh/s (28)</FONT></body></html>";

// Waits for the posts of a tick, running the event loop as the window does.
bool WaitForPosts(const TThreadsCollection& aTable, int aTimeoutMs) {
    QElapsedTimer lClock;
    lClock.start();
    for (;;) {
        bool lRunning = false;
        for (const TThreadsCollectionItem& lItem : aTable)
            lRunning = lRunning || (lItem.ThSendInfo && !lItem.NeedFreeMem);
        if (!lRunning)
            return true;
        if (lClock.elapsed() > aTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

} // namespace

int main(int argc, char** argv) {
    testsupport::RestartWithGpuLibraryDir(argv, true);
    if (!testsupport::TEmulatedWatchdog::PreloadActive()) {
        std::printf("the umockdev preload is not active\n");
        return 1;
    }
    const long lHeartbeats = argc > 1 ? std::atol(argv[1]) : 100000;
    const int lPasses = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (lHeartbeats < 0 || lPasses < 1) {
        std::printf("usage: bench_soak [heartbeats] [passes]\n");
        return 2;
    }
    const int lWarmUp = std::max(1, lPasses / 20);
    const int lReportEvery = std::max(1, lPasses / 10);

    QCoreApplication lApp(argc, argv);
    int lResult = 1;
    {
        // The rig: a watchdog, four RX 580 and two NVIDIA cards.
        testsupport::TEmulatedWatchdog lBus;
        lBus.AddDevice();
        testsupport::TEmulatedAmdgpu lCards(lBus.Testbed());
        testsupport::TNvmlStandin lNvml;
        std::string lScript;
        for (int i = 1; i <= 6; ++i) {
            char lAddress[16];
            std::snprintf(lAddress, sizeof lAddress, "0000:%02x:00.0", i);
            if (i <= 4) {
                lCards.AddCard(testsupport::TEmulatedCard::Polaris(lAddress, 97 + i % 3));
            } else {
                lCards.AddCard(testsupport::TEmulatedCard::OtherDriver(lAddress, "nvidia"));
                lScript += std::string("device bus=") + lAddress +
                           " util=95/10 mem=3221225472/8589934592 temp=60 clock=1500/4004 "
                           "fan=50 power=120000 name=NVIDIA GeForce GTX 1060 6GB\n";
            }
        }
        lNvml.SetScript(lScript);
        GPUusageInitialize();
        TVideoDevicesColl lList = EnumerateVideoDevices(
            [](const std::string& aPciBusId) { return NVIDIA_DeviceName(aPciBusId); });
        if (lList.AMD_Devices_Count != 4 || lList.Nvidia_Devices_Count != 2) {
            std::printf("rig not set up: %d AMD and %d NVIDIA cards listed (NVML: %s, AMD: %s)\n",
                        lList.AMD_Devices_Count, lList.Nvidia_Devices_Count,
                        NVIDIA_InitError().c_str(), AMD_InitError().c_str());
            return 1;
        }
        const TGpuWatchSections lSections{true, true, true};
        TGpuWatchReader lReader;

        // The miner's console and the statistics service.
        testsupport::TTestHttpServer lMiner;
        lMiner.SetPage(kMinerPage);
        testsupport::TTestHttpServer lService;
        lService.SetPage("{\"success\":1}", "application/json");
        const QString lServiceName = QStringLiteral("127.0.0.1:") + lService.PortText();
        const TStatsIdentity lId{QStringLiteral("farm"), QStringLiteral("secret"),
                                 QStringLiteral("0123456789abcdef0123456789abcdef")};
        TLogsColl lLogs;
        for (int n = 1; n <= 5; ++n)
            lLogs.push_back({n, QStringLiteral("2024-12-13 10:20:05"), QStringLiteral("2:20:05"),
                             QStringLiteral("Internet. Пропал доступ к Интернет."),
                             QStringLiteral("GPU0: 30.061 Mh/s (28)")});
        TThreadsCollection lTable;
        int lPostLines = 0;
        int lPostFailures = 0;
        const TAddMessage lAddMessage = [&](const QString& aMsg, int aKind) {
            ++lPostLines;
            if (aKind == 0)
                ++lPostFailures;
            (void)aMsg;
        };

        platform::TPingOptions lPingOptions;
        lPingOptions.count = 1;
        TMinerPageFetch lMinerFetch;

        long lSent = 0;
        long lHeartbeatFailures = 0;
        int lProbeFailures = 0;
        int lMinerFailures = 0;
        int lGpuFailures = 0;
        int lStatsFailures = 0;
        std::size_t lMaxTable = 0;

        QElapsedTimer lClock;
        lClock.start();
        std::printf("%-9s %7s %10s %10s %6s %8s %8s\n", "", "passes", "heartbeats", "RSS kB", "fds",
                    "threads", "seconds");
        PrintSample("start", 0, 0, Sample(), 0);
        TSample lAfterWarmUp;
        for (int lPass = 1; lPass <= lPasses; ++lPass) {
            const long lUpTo = lHeartbeats * lPass / lPasses;
            for (; lSent < lUpTo; ++lSent) {
                TUSBDeviceItem lItem(QStringLiteral("0x16c0"), QStringLiteral("0x03e8"));
                if (!lItem.SendComand(0, 0, 180))
                    ++lHeartbeatFailures;
            }
            lBus.ClearRecords(); // the emulation's own record of the traffic

            TPing lPing(QStringLiteral("127.0.0.1"), lPingOptions);
            lPing.Start();
            if (!testsupport::ProcessEventsUntilIdle(lPing, 10000) || !lPing.IsPingOnPC())
                ++lProbeFailures;

            TMinerFetchResult lPage;
            lMinerFetch.Start(QStringLiteral("127.0.0.1"), lMiner.PortText(),
                              [&lPage](const TMinerFetchResult& aPage) { lPage = aPage; });
            if (!testsupport::ProcessEventsUntilIdle(lMinerFetch, 10000) ||
                lPage.Status != TMinerFetchStatus::Page ||
                ParseMinerPage(lPage.BodyHtml, 0, 0).Outcome != TMinerOutcome::Healthy)
                ++lMinerFailures;
            lMiner.ClearRequests();

            bool lGpuHealthy = false;
            lReader.StartPass(PlanGpuPass(lList, lSections), lList.Count(),
                              [&](TGpuWatchReader::TPassResult aResult) {
                                  THealthGate lGate;
                                  const TGpuWatchOutcome lOutcome =
                                      GpuWatchPass(lList, aResult.Readings, lSections, {});
                                  lGate.Report(lOutcome.Findings, true);
                                  lGpuHealthy = aResult.Stuck.empty() &&
                                                !lOutcome.Findings.empty() && !lGate.Holds();
                              });
            if (!lReader.WaitForPass(10000) || !lGpuHealthy)
                ++lGpuFailures;

            SweepThreadCollection(lTable);
            StartSendInfo(lTable, lAddMessage, lServiceName, stOnlineStatus,
                          StatusPostData(lId, lPass));
            StartSendInfo(lTable, lAddMessage, lServiceName, stMoreInfo, LogsPostData(lId, lLogs));
            StartSendInfo(lTable, lAddMessage, lServiceName, stGPUInfo,
                          GpusPostData(lId, lList, 90, 50));
            lMaxTable = std::max(lMaxTable, lTable.size());
            if (!WaitForPosts(lTable, 10000))
                ++lStatsFailures;
            lService.ClearRequests();

            if (lPass == lWarmUp) {
                lAfterWarmUp = Sample();
                PrintSample("warm-up", lPass, lSent, lAfterWarmUp, lClock.elapsed());
            } else if (lPass % lReportEvery == 0 && lPass != lPasses) {
                PrintSample("", lPass, lSent, Sample(), lClock.elapsed());
            }
        }
        // Samples are all taken between ticks: the last tick's workers are
        // done and wait for the next tick's sweep, as on a running rig.
        const TSample lEnd = Sample();
        PrintSample("end", lPasses, lSent, lEnd, lClock.elapsed());
        SweepThreadCollection(lTable);

        std::printf("\nfrom warm-up to end: RSS %+ld kB, fds %+d, threads %+d "
                    "(goal: RSS within 2048 kB, fds and threads unchanged)\n",
                    lEnd.RssKb - lAfterWarmUp.RssKb, lEnd.Fds - lAfterWarmUp.Fds,
                    lEnd.Threads - lAfterWarmUp.Threads);
        std::printf("failed: heartbeats %ld of %ld, probes %d, miner pages %d, GPU passes %d, "
                    "statistics ticks %d of %d (post lines %d, red %d); worker table at most "
                    "%zu entries\n",
                    lHeartbeatFailures, lSent, lProbeFailures, lMinerFailures, lGpuFailures,
                    lStatsFailures, lPasses, lPostLines, lPostFailures, lMaxTable);
        const bool lFlat = lEnd.RssKb - lAfterWarmUp.RssKb <= 2048 &&
                           lEnd.Fds == lAfterWarmUp.Fds && lEnd.Threads == lAfterWarmUp.Threads;
        const bool lHealthy = lHeartbeatFailures == 0 && lProbeFailures == 0 &&
                              lMinerFailures == 0 && lGpuFailures == 0 && lStatsFailures == 0 &&
                              lPostFailures == 0;
        std::printf("%s\n", lFlat && lHealthy ? "flat and healthy" : "NOT flat or NOT healthy");
        lResult = lFlat && lHealthy ? 0 : 1;
        NVIDIA_Shutdown();
        AMD_Shutdown();
    }
    testsupport::RemoveRestartedGpuLibraryDir();
    return lResult;
}
