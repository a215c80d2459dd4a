// The heartbeat's rhythm while the GPU watch reads sixteen cards: the real
// window with its timers running, an emulated watchdog on the USB bus,
// twelve NVIDIA cards listed by the program's own inventory from sysfs and
// read through a stand-in libnvidia-ml.so.1 that waits before every query,
// and four amdgpu cards read from their sensor files, every box ticked.
// Prints the heartbeat's ticks and largest gap while passes run on the
// telemetry thread, and for contrast while the same reading runs on the
// window's thread.
//
// Runs itself again under umockdev-wrapper with the stand-in's folder on
// LD_LIBRARY_PATH when started without them.
#include "app/MainUSB.h"
#include "checks/GpuWatchReader.h"
#include "core/Clock.h"
#include "device/EmulatedWatchdog.h"
#include "gpu/EmulatedAmdgpu.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCards = 12;
constexpr int kAmdCards = 4;
constexpr int kQueryDelayMs = 30; // 7 queries a card: 210 ms a card, 2.5 s a pass
constexpr int kSpanMs = 15000;
constexpr int kPassEveryMs = 4000;

struct TFigures {
    int Ticks = 0;
    qint64 LargestGap = 0;
    int Passes = 0;
};

// Runs the window's own timers for kSpanMs; aPass is started every
// kPassEveryMs from the second second on.
TFigures Run(QApplication& aApp, TfrmMainUSB& aWindow, const std::function<void()>& aPass) {
    TFigures lFigures;
    QElapsedTimer lClock;
    qint64 lLast = -1;
    aWindow.Rig().TPingWD.OnTimer = [&] {
        const qint64 lNow = lClock.elapsed();
        if (lLast >= 0)
            lFigures.LargestGap = std::max(lFigures.LargestGap, lNow - lLast);
        lLast = lNow;
        ++lFigures.Ticks;
        aWindow.Rig().TPingWDTimer();
    };
    QTimer lPasses;
    QObject::connect(&lPasses, &QTimer::timeout, [&] {
        aPass();
        ++lFigures.Passes;
    });
    lClock.start();
    QTimer::singleShot(1500, [&] {
        aPass();
        ++lFigures.Passes;
        lPasses.start(kPassEveryMs);
    });
    QTimer::singleShot(kSpanMs, &aApp, &QCoreApplication::quit);
    aApp.exec();
    return lFigures;
}

} // namespace

int main(int argc, char** argv) {
    testsupport::RestartWithGpuLibraryDir(argv, true);
    if (!testsupport::TEmulatedWatchdog::PreloadActive()) {
        std::printf("the umockdev preload is not active\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir lDir;
    qputenv("XDG_CONFIG_HOME", lDir.filePath("xdg").toUtf8()); // no shortcut in the real home
    QApplication lApp(argc, argv);
    int lResult = 1;
    {
        testsupport::TEmulatedWatchdog lBus;
        lBus.AddDevice();
        testsupport::TEmulatedAmdgpu lCards(lBus.Testbed());
        testsupport::TNvmlStandin lNvml;
        std::string lScript = "delay_ms " + std::to_string(kQueryDelayMs) + "\n";
        for (int i = kCards + 1; i <= kCards + kAmdCards; ++i) {
            char lAddress[16];
            std::snprintf(lAddress, sizeof lAddress, "0000:%02x:00.0", i);
            lCards.AddCard(testsupport::TEmulatedCard::Polaris(lAddress));
        }
        for (int i = 1; i <= kCards; ++i) {
            char lAddress[16];
            std::snprintf(lAddress, sizeof lAddress, "0000:%02x:00.0", i);
            lCards.AddCard(testsupport::TEmulatedCard::OtherDriver(lAddress, "nvidia"));
            lScript += std::string("device bus=") + lAddress +
                       " util=95/10 mem=3221225472/8589934592 temp=60 clock=1500/4004 fan=50 "
                       "power=120000 name=NVIDIA GeForce GTX 1060 6GB\n";
        }
        QFile lConfig(QDir(lDir.path()).filePath("config.ini"));
        lConfig.open(QIODevice::WriteOnly);
        lConfig.write("[SETTINGS]\nIsGPUMonitoringAMD=1\nIsGPUMonitoringNVIDIA=1\n"
                      "IsCheckGPUDegrices=1\nIsSetInStartUp=0\nIsCollapsToTray=0\n");
        lConfig.close();

        const TSystemClock lSystemClock;
        TRigEnvironment lEnv;
        lEnv.ProgramDir = lDir.path();
        lEnv.ExecutablePath = QDir(lDir.path()).filePath("vartek");
        lEnv.Clock = &lSystemClock;
        lEnv.LiveTimers = true;
        lEnv.TrayCanAppear = false;
        TfrmMainUSB lWindow(lEnv);
        lWindow.FormCreate(); // names the cards through the stand-in: no delay yet
        lWindow.Rig().GpuTelemetry().WaitForPass(60000);
        lNvml.SetScript(lScript);
        if (lWindow.Rig().VideoList().Count() != kCards + kAmdCards || !Initialize_NVIDIA_OK) {
            std::printf("rig not set up: %d cards listed, NVML %s\n",
                        lWindow.Rig().VideoList().Count(), NVIDIA_InitError().c_str());
            return 1;
        }

        QElapsedTimer lPassClock;
        lPassClock.start();
        lWindow.Rig().tMonitorongGPUTimer();
        lWindow.Rig().GpuTelemetry().WaitForPass(60000);
        const qint64 lPassMs = lPassClock.elapsed();

        const TFigures lOnRunner = Run(lApp, lWindow, [&] { lWindow.Rig().tMonitorongGPUTimer(); });
        lWindow.Rig().GpuTelemetry().WaitForPass(60000); // the unit is for one thread at a time
        const TFigures lOnWindow = Run(lApp, lWindow, [&] {
            for (const TGpuReadRequest& lRequest :
                 PlanGpuPass(lWindow.Rig().VideoList(), {true, true, true}).Requests)
                ReadGpu(lRequest);
        });
        std::printf("%d NVIDIA cards at %d ms per library query and %d amdgpu cards: a pass "
                    "takes %lld ms\n",
                    kCards, kQueryDelayMs, kAmdCards, static_cast<long long>(lPassMs));
        std::printf("heartbeat over %d s, passes on the telemetry threads: %d ticks, %d passes, "
                    "largest gap %lld ms\n",
                    kSpanMs / 1000, lOnRunner.Ticks, lOnRunner.Passes,
                    static_cast<long long>(lOnRunner.LargestGap));
        std::printf("heartbeat over %d s, same reading on the window's thread: %d ticks, "
                    "%d passes, largest gap %lld ms\n",
                    kSpanMs / 1000, lOnWindow.Ticks, lOnWindow.Passes,
                    static_cast<long long>(lOnWindow.LargestGap));
        std::printf("vendor requests on the wire: %zu\n", lBus.Requests().size());
        std::printf("heartbeat on at the end: %s\n",
                    lWindow.Rig().TPingWD.Enabled() ? "yes" : "no");
        lResult = lOnRunner.Ticks > 0 ? 0 : 1;
    }
    testsupport::RemoveRestartedGpuLibraryDir();
    return lResult;
}
