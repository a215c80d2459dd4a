// A click on the pause button of the real window while the rig's internet
// probe waits for its reply, from a stand-in ping that answers when the test
// lets it. The probe itself is the rig's (tests/rig/RigInternetProbeTest.cpp).
#include "support/PingSpy.h"
#include "support/UntilIdle.h"
#include "support/WindowFixture.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>

using testsupport::Gated;
using testsupport::kPingAnswered;
using testsupport::TPingSpy;
using testsupport::TWindowFixture;

namespace {

const QString kConnected = QStringLiteral("Интернет подключeн"); // Latin "e", as shown
const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kResumed = QStringLiteral("Пинг возобновлён.");

// The window's thread is never inside the probe: the tick returns at once
// and a click made while ping waits for its reply is handled then, from the
// message loop, not once ping is over.
TEST(InternetProbeWindowTest, AClickIsHandledWhilePingRuns) {
    TPingSpy spy(Gated(kPingAnswered));
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    // Aimed at loopback, never at the default outside address.
    w.Rig().SetIsPingInternet(1);
    w.Rig().SetPingIPAdr(QStringLiteral("127.0.0.1"));

    w.Rig().tPingInetTimer();
    TPing* const probe = w.Rig().Ping();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(spy.WaitForPing());

    bool pingRanAtTheClick = false;
    TPing* probeAtTheClick = nullptr;
    QObject::connect(w.bPingPause, &QPushButton::clicked, [&] {
        pingRanAtTheClick = ::kill(spy.Pid(), 0) == 0;
        probeAtTheClick = w.Rig().Ping();
    });
    QTimer::singleShot(0, w.bPingPause, &QPushButton::click);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !w.Rig().TPingWD.Enabled(); }));

    EXPECT_TRUE(pingRanAtTheClick);
    EXPECT_EQ(probeAtTheClick, probe);
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused}));

    // The probe goes on and its success resumes the paused heartbeat.
    spy.LetPingAnswer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&w] { return w.Rig().Ping() == nullptr; }));
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused, kConnected, kResumed}));
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(spy.Starts(), 4);
}

} // namespace
