// A click on the pause button of the real window while the rig's miner check
// awaits the miner's page from a server on loopback that never answers. The
// check itself is the rig's (tests/rig/RigMinerCheckTest.cpp).
#include "checks/MinerPage.h"
#include "core/IniFile.h"
#include "support/NamedProcess.h"
#include "support/TestHttpServer.h"
#include "support/UntilIdle.h"
#include "support/WindowFixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using testsupport::TTestHttpServer;

const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kStopped = QString::fromUtf8(minertext::StoppedMessage);

// The window with the check switched on, pointed at the test server, and
// the console process running.
struct TMinerRig {
    explicit TMinerRig(int aFetchTimeoutMs)
        : Console(QStringLiteral("phx-%1").arg(QCoreApplication::applicationPid())) {
        F.MinerFetchTimeoutMs = aFetchTimeoutMs;
        W = &F.Start();
        W->Rig().SetIsPingClaymore(1);
        W->Rig().SetClaymoreAddr(QStringLiteral("127.0.0.1"));
        W->Rig().SetClaymorePort(Server.PortText());
        W->Rig().SetConsoleProcessNames(Console.Name());
    }
    bool Ready() const { return Server.IsListening() && Console.Started(); }
    QString Journal(const char* aKey) const {
        TIniFile ini(F.Dir.File(QStringLiteral("13.12.2024.ini")));
        ini.Load();
        return ini.ReadString(QStringLiteral("LOG_DATA"), QString::fromUtf8(aKey), {});
    }

    TTestHttpServer Server;
    // Stands in for the miner's console.
    testsupport::TNamedProcess Console;
    testsupport::TWindowFixture F;
    TfrmMainUSB* W = nullptr;
};

// The window's thread is never inside the fetch: a click made while the page
// is awaited is handled then, from the message loop.
TEST(MinerCheckWindow, AClickIsHandledWhileThePageIsAwaited) {
    TMinerRig rig(300);
    ASSERT_TRUE(rig.Ready());
    rig.Server.SetMode(TTestHttpServer::TMode::NeverAnswer);

    rig.W->Rig().tPingPhoenixTimer();
    ASSERT_TRUE(rig.W->Rig().MinerFetch().Busy());
    bool fetchUnderWayAtTheClick = false;
    QObject::connect(rig.W->bPingPause, &QPushButton::clicked,
                     [&] { fetchUnderWayAtTheClick = rig.W->Rig().MinerFetch().Busy(); });
    QTimer::singleShot(0, rig.W->bPingPause, &QPushButton::click);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !rig.W->Rig().TPingWD.Enabled(); }));
    EXPECT_TRUE(fetchUnderWayAtTheClick);
    EXPECT_EQ(rig.F.LogLines(), QStringList({"", kPaused}));

    // The fetch goes on to its bound; its failure finds the heartbeat paused.
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(rig.W->Rig().MinerFetch()));
    EXPECT_EQ(rig.F.LogLines(),
              QStringList({"", kPaused, QString::fromUtf8(minertext::NoAccessMessage), kStopped}));
    EXPECT_EQ(rig.Journal("RebootReson_1"), QString::fromUtf8(minertext::NoAccessReason));
    EXPECT_FALSE(rig.W->Rig().TPingWD.Enabled());
}

} // namespace
