// Readings on the runner's thread: a library call that hangs holds up
// neither the caller's event loop nor a later pass's refusal.
#include "gpu/GpuTelemetryRunner.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::TAdlStandin;
using testsupport::TNvmlStandin;
using testsupport::TStandinGate;

namespace {

using TVendor = TGpuReadRequest::TVendor;

// Queries per NVML reading: utilization, memory, temperature, two clocks,
// fan, power.
constexpr int kNvmlQueries = 7;

// One scripted card with 3 of 8 GiB in use. The tests below expect 87 as its load, 143 as its
// power (from 143250) and 38 as its memory use.
const char kCard[] = "device bus=0000:01:00.0 util=87/12 mem=3221225472/8589934592 temp=64 "
                     "clock=1500/4004 fan=55 power=143250\n";

// Runs the caller's event loop until aDone says so; a stuck test fails
// after a minute rather than hanging.
bool SpinUntil(const std::function<bool()>& aDone) {
    // The condition is polled each millisecond on the calling thread, so it may read plain
    // variables that callbacks of this loop set. Both timers end the same loop; the condition is
    // evaluated once more at the end to tell success from a timeout.
    QEventLoop lLoop;
    QTimer lPoll;
    QObject::connect(&lPoll, &QTimer::timeout, [&] {
        if (aDone())
            lLoop.quit();
    });
    lPoll.start(1);
    QTimer::singleShot(60000, &lLoop, &QEventLoop::quit);
    lLoop.exec();
    return aDone();
}

class GpuTelemetryRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        NVIDIA_Shutdown();
        AMD_Shutdown();
    }
};

TEST_F(GpuTelemetryRunnerTest, HungLibraryCallDoesNotHoldTheCallersLoop) {
    TNvmlStandin lNvml;
    // Declared before the runner and so destroyed after it: when an assertion ends the test early,
    // the runner goes first and the gate then lets the stuck call out.
    TStandinGate lGate;
    ASSERT_TRUE(lGate.Valid());
    lNvml.SetScript("block " + lGate.Name() + "\n" + kCard);
    TGpuTelemetryRunner lRunner;

    std::vector<TGpuReading> lReadings;
    bool lDone = false;
    ASSERT_TRUE(lRunner.StartPass({{TVendor::NVIDIA, 0, {}}}, [&](std::vector<TGpuReading> r) {
        lReadings = std::move(r);
        lDone = true;
    }));
    EXPECT_TRUE(lRunner.Busy());

    // The caller's timers keep running while the library call is stuck.
    int lTicks = 0;
    QTimer lHeartbeat;
    QObject::connect(&lHeartbeat, &QTimer::timeout, [&] { ++lTicks; });
    lHeartbeat.start(1);
    // Three ticks can only come from a running event loop. The pass must still be open then, or
    // the test would have shown nothing.
    ASSERT_TRUE(SpinUntil([&] { return lTicks >= 3; }));
    EXPECT_FALSE(lDone);
    // A new pass is refused, not queued behind the stuck one.
    EXPECT_FALSE(lRunner.StartPass({{TVendor::NVIDIA, 0, {}}}, [](auto) { FAIL(); }));

    // Each query waits on the gate once. The first is stuck already; the other posts are kept
    // until the remaining six arrive.
    lGate.Release(kNvmlQueries);
    ASSERT_TRUE(SpinUntil([&] { return lDone; }));
    ASSERT_EQ(lReadings.size(), 1u);
    EXPECT_EQ(lReadings[0].GPU_usage, 87);
    EXPECT_EQ(lReadings[0].Power, 143);
    EXPECT_FALSE(lRunner.Busy());
    // An empty pass without a callback is accepted, so the refusal above came from the busy runner
    // alone.
    EXPECT_TRUE(lRunner.StartPass({}, {}));
}

TEST_F(GpuTelemetryRunnerTest, PassReadsEachVendorAndDeliversOnTheCallersThread) {
    TNvmlStandin lNvml;
    TAdlStandin lAdl;
    lNvml.SetScript(std::string(kCard) + "device bus=0000:02:00.0 util=40/4 temp=50\n");
    lAdl.SetScript("adapter activity=130000/200000/97 temp=64000 fan=55\n");
    TGpuTelemetryRunner lRunner;

    std::vector<TGpuReading> lReadings;
    QThread* lDeliveredOn = nullptr;
    // The readings must come back in the order of the requests, vendors mixed. Only two NVIDIA
    // devices are scripted, so index 7 fits neither and the bus id alone leads to the card with
    // load 40.
    ASSERT_TRUE(
        lRunner.StartPass({{TVendor::AMD, 0, {}},
                           {TVendor::NVIDIA, 7, "0000:02:00.0"}, // by bus id, whatever the index
                           {TVendor::NVIDIA, 0, {}}},
                          [&](std::vector<TGpuReading> r) {
                              lReadings = std::move(r);
                              lDeliveredOn = QThread::currentThread();
                          }));
    // No event loop runs in this test, so the callback must have been called by the time this
    // returns.
    ASSERT_TRUE(lRunner.WaitForPass(60000));
    EXPECT_EQ(lDeliveredOn, QThread::currentThread());
    ASSERT_EQ(lReadings.size(), 3u);
    EXPECT_EQ(lReadings[0].GPU_usage, 97);
    // The script's activity of 130000 is in units of 10 kHz, which makes 1300 MHz.
    EXPECT_EQ(lReadings[0].GPU_freq, 1300);
    // The adapter line has no power value, and -1 stands for a missing reading.
    EXPECT_EQ(lReadings[0].Power, -1);
    EXPECT_EQ(lReadings[1].Request.PciBusId, "0000:02:00.0");
    EXPECT_EQ(lReadings[1].GPU_usage, 40);
    EXPECT_EQ(lReadings[2].GPU_usage, 87);
    // 3 of 8 GiB is 37.5 percent, rounded up.
    EXPECT_EQ(lReadings[2].MemoryUsage, 38);
}

TEST_F(GpuTelemetryRunnerTest, EveryReadingRunsOnTheSameWorkerThread) {
    std::vector<std::thread::id> lThreads;
    TGpuTelemetryRunner lRunner([&](const TGpuReadRequest& aRequest) {
        lThreads.push_back(std::this_thread::get_id());
        return TGpuReading{aRequest};
    });
    for (int lPass = 0; lPass < 2; ++lPass) {
        // Two default requests per pass make four entries over two passes. Comparing them all
        // shows that the thread is kept between passes, not just within one.
        ASSERT_TRUE(lRunner.StartPass({{}, {}}, {}));
        ASSERT_TRUE(lRunner.WaitForPass(60000));
    }
    ASSERT_EQ(lThreads.size(), 4u);
    EXPECT_NE(lThreads[0], std::this_thread::get_id());
    for (const auto& lId : lThreads)
        EXPECT_EQ(lId, lThreads[0]);
}

TEST_F(GpuTelemetryRunnerTest, RunnerGoneWhileACallHangsLeavesItBehind) {
    TNvmlStandin lNvml;
    TStandinGate lGate;
    ASSERT_TRUE(lGate.Valid());
    lNvml.SetScript("block " + lGate.Name() + "\n" + kCard);
    bool lDone = false;
    std::atomic<bool> lReturned{false};
    {
        TGpuTelemetryRunner lRunner([&](const TGpuReadRequest& aRequest) {
            const TGpuReading lReading = ReadGpu(aRequest);
            lReturned = true;
            return lReading;
        });
        ASSERT_TRUE(lRunner.StartPass({{TVendor::NVIDIA, 0, {}}}, [&](auto) { lDone = true; }));
        // The logged call shows that the worker is inside the library. Without this wait the
        // runner could be destroyed before the reading began, and nothing would hang.
        ASSERT_TRUE(SpinUntil([&] { return lNvml.CountCalls("nvmlDeviceGetUtil") == 1; }));
    } // returns although the call is still stuck
    lGate.Release(kNvmlQueries);
    // The call comes back to nobody.
    ASSERT_TRUE(SpinUntil([&] { return lReturned.load(); }));
    // Gives a delivery that was queued by mistake the chance to run before lDone is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(lDone);
}

} // namespace
