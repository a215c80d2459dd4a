// The caller's one-second timer (the heartbeat's rhythm) during a GPU pass
// over twelve NVIDIA cards whose library calls are slow: the largest gap
// between two ticks with the pass on the telemetry runner's thread, and for
// contrast with the same pass made on the caller's own thread.
//
// The cards are a stand-in libnvidia-ml.so.1 (tests/gpu/standin) that waits
// before every query. Runs itself again with the stand-in's folder on
// LD_LIBRARY_PATH when started without one.

#include "gpu/GpuStandins.h"
#include "gpu/GpuTelemetryRunner.h"
#include "gpu/ProcessorUsage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kCards = 12;
constexpr int kQueryDelayMs = 30; // 7 queries a card: 210 ms a card, 2.5 s a pass
constexpr int kTickMs = 1000;

std::vector<TGpuReadRequest> Requests() {
    std::vector<TGpuReadRequest> lRequests;
    for (int i = 0; i < kCards; ++i)
        lRequests.push_back({TGpuReadRequest::TVendor::NVIDIA, static_cast<uint8_t>(i), {}});
    return lRequests;
}

// Ticks a 1 s timer for aSpanMs and calls aStart half a second after the
// first tick; returns the largest gap between two ticks.
qint64 LargestGap(QCoreApplication& aApp, const std::function<void()>& aStart, int aSpanMs) {
    QElapsedTimer lClock;
    qint64 lLast = -1, lLargest = 0;
    QTimer lTick;
    lTick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&lTick, &QTimer::timeout, [&] {
        const qint64 lNow = lClock.elapsed();
        if (lLast >= 0)
            lLargest = std::max(lLargest, lNow - lLast);
        lLast = lNow;
    });
    lClock.start();
    lTick.start(kTickMs);
    QTimer::singleShot(kTickMs * 3 / 2, aStart);
    QTimer::singleShot(aSpanMs, &aApp, &QCoreApplication::quit);
    aApp.exec();
    return lLargest;
}

} // namespace

int main(int argc, char** argv) {
    testsupport::RestartWithGpuLibraryDir(argv, false);
    QCoreApplication lApp(argc, argv);
    int lResult = 0;
    {
        testsupport::TNvmlStandin lNvml;
        std::string lScript = "delay_ms " + std::to_string(kQueryDelayMs) + "\n";
        for (int i = 0; i < kCards; ++i)
            lScript += "device util=95/10 mem=3221225472/8589934592 temp=60 clock=1500/4004 "
                       "fan=50 power=120000\n";
        lNvml.SetScript(lScript);
        GPUusageInitializeNVIDIA();
        if (!Initialize_NVIDIA_OK) {
            std::printf("stand-in NVML not loaded: %s\n", NVIDIA_InitError().c_str());
            return 1;
        }

        TGpuTelemetryRunner lRunner;
        QElapsedTimer lPassClock;
        qint64 lPassMs = 0;
        const qint64 lOnRunner = LargestGap(
            lApp,
            [&] {
                lPassClock.start();
                lRunner.StartPass(Requests(), [&](auto) { lPassMs = lPassClock.elapsed(); });
            },
            7000);
        const qint64 lOnCaller = LargestGap(
            lApp,
            [&] {
                for (const TGpuReadRequest& lRequest : Requests())
                    ReadGpu(lRequest);
            },
            7000);
        std::printf("%d cards, %d ms per library query; a pass took %lld ms\n", kCards,
                    kQueryDelayMs, static_cast<long long>(lPassMs));
        std::printf("largest gap of the %d ms timer, pass on the runner : %lld ms\n", kTickMs,
                    static_cast<long long>(lOnRunner));
        std::printf("largest gap of the %d ms timer, pass on the caller : %lld ms\n", kTickMs,
                    static_cast<long long>(lOnCaller));
        lResult = lPassMs > 0 ? 0 : 1;
        NVIDIA_Shutdown();
    }
    testsupport::RemoveRestartedGpuLibraryDir();
    return lResult;
}
