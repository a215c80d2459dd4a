// The miner status check as the rig runs it, without a window: a real console
// process, the miner's page from a real HTTP server on loopback, the journal
// in the program folder.
#include "checks/MinerPage.h"
#include "core/IniFile.h"
#include "journal/JournalTable.h"
#include "stats/MetricsExposition.h"
#include "support/HostileHttpServer.h"
#include "support/NamedProcess.h"
#include "support/RigFixture.h"
#include "support/TestHttpServer.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::TTestHttpServer;

const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kResumed = QStringLiteral("Пинг возобновлён.");
const QString kStopped = QString::fromUtf8(minertext::StoppedMessage);
const QString kHealthy = QString::fromUtf8(minertext::HealthyMessage);

// A page as the miners serve it: lower-case tags, CRLF lines, raw console
// bytes, one hash-rate line per report (the last one is current).
QByteArray ServedPage(const QByteArray& aGpus, const QByteArray& aEarlierGpus = {}) {
    QByteArray page =
        "<html>\r\n<head><meta http-equiv=\"refresh\" content=\"5\"></head>\r\n"
        "<body bgcolor=\"#000000\" style=\"font-family: monospace;\">\r\n"
        "<font color=\"#ffffff\">Phoenix Miner \xff\xfe console \x8f\xe0</font><br>\r\n";
    if (!aEarlierGpus.isEmpty())
        page += "<font color=\"#00ff00\">GPUs: " + aEarlierGpus + "</font><br>\r\n";
    page += "<font color=\"#00ff00\">Eth speed: 60.059 MH/s, shares: 11/0/0</font><br>\r\n"
            "<font color=\"#00ff00\">GPUs: " +
            aGpus + "</font><br>\r\n</body>\r\n</html>\r\n";
    return page;
}

// The rig with the check switched on, pointed at the test server, and the
// console process running.
struct TMinerRig {
    explicit TMinerRig(int aFetchTimeoutMs = kMinerFetchTimeoutMs)
        : Console(QStringLiteral("phx-%1").arg(QCoreApplication::applicationPid())) {
        F.MinerFetchTimeoutMs = aFetchTimeoutMs;
        R = &F.Start();
        R->SetIsPingClaymore(1);
        R->SetClaymoreAddr(QStringLiteral("127.0.0.1"));
        R->SetClaymorePort(Server.PortText());
        R->SetConsoleProcessNames(QStringLiteral("ethdcrminer64,") + Console.Name());
    }
    bool Ready() const { return Server.IsListening() && Console.Started(); }
    void ServeHealthyPageCut(TTestHttpServer::TMode aMode) {
        const QByteArray page = ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)");
        Server.SetPage(page);
        Server.SetMode(aMode);
        Server.SetCutBodyBytes(page.indexOf("2: 29") + 5);
    }

    // One tick of the check's timer, followed until the page it asked for
    // (if any) has come back and been judged.
    void Check() {
        R->tPingPhoenixTimer();
        ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(R->MinerFetch()))
            << "the fetch did not end";
    }

    QString Journal(const char* aKey) const {
        TIniFile ini(F.Dir.File(QStringLiteral("13.12.2024.ini")));
        ini.Load();
        return ini.ReadString(QStringLiteral("LOG_DATA"), QString::fromUtf8(aKey), {});
    }
    std::string JournalFile() const {
        return F.Dir.Read(QStringLiteral("13.12.2024.ini")).toStdString();
    }
    QStringList Tail(int aCount) const { return F.LogLines().mid(F.LogLines().size() - aCount); }
    int KindFromEnd(int aBack) const { return F.LogKind(F.LogLines().size() - aBack); }

    TTestHttpServer Server;
    // Stands in for the miner's console.
    testsupport::TNamedProcess Console;
    testsupport::TRigFixture F;
    TRig* R = nullptr;
};

TEST(MinerCheck, HealthyPageResumesAPausedHeartbeatAndListsTheGPULine) {
    TMinerRig rig;
    ASSERT_TRUE(rig.Ready());
    // The earlier report of a zero rate is history: only the last one counts.
    rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)", "1: 0.000 MH/s (0)"));
    rig.R->TogglePause();
    ASSERT_FALSE(rig.R->TPingWD.Enabled());

    rig.Check();

    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(rig.R->ClaymoreIsDown());
    EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
    EXPECT_EQ(rig.Server.RequestCount(), 1);
    EXPECT_TRUE(rig.Server.LastRequest().startsWith("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(rig.Tail(3),
              QStringList({kResumed, kHealthy, "1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"}));
    EXPECT_EQ(rig.KindFromEnd(2), ekInfo);
    EXPECT_EQ(rig.KindFromEnd(1), ekListing);
    EXPECT_EQ(rig.Journal("RebootReson_1"), QString());
}

struct TFailureCase {
    const char* Name;
    std::function<void(TMinerRig&)> Serve;
    int FetchTimeoutMs;
    const char* Reason;
    const char* MinerLine;
    // What the check logs before it stops the heartbeat; the pause empties
    // the log, so it shows only on a cycle with the heartbeat already off.
    const char* Message;
};

const TFailureCase kFailures[] = {
    {"ZeroRate",
     [](TMinerRig& r) { r.Server.SetPage(ServedPage("1: 30.061 MH/s (6) 2: 0.000 MH/s (0)")); },
     kMinerFetchTimeoutMs, "Phoenix. The host-program found zero Mh/s in GPU1. Code -3.",
     "1: 30.061 MH/s (6) 2: 0.000 MH/s (0)", nullptr},
    {"ErrorInTheConsole",
     [](TMinerRig& r) {
         r.Server.SetPage(ServedPage("1: 30.061 MH/s (6)")
                              .replace("Phoenix Miner", "GPU1: CUDA error in CudaProgram.cu:474"));
     },
     kMinerFetchTimeoutMs, minertext::ConsoleErrorReason, "", nullptr},
    {"ConnectionRefused",
     [](TMinerRig& r) { r.R->SetClaymorePort(QString::number(testsupport::UnusedLoopbackPort())); },
     kMinerFetchTimeoutMs, minertext::NotReachableReason, "", minertext::NotReachableMessage},
    {"ConnectionClosedAtOnce",
     [](TMinerRig& r) { r.Server.SetMode(TTestHttpServer::TMode::CloseAtOnce); },
     kMinerFetchTimeoutMs, minertext::NotReachableReason, "", minertext::NotReachableMessage},
    {"ServerNeverAnswers",
     [](TMinerRig& r) { r.Server.SetMode(TTestHttpServer::TMode::NeverAnswer); }, 300,
     minertext::NoAccessReason, "", minertext::NoAccessMessage},
    // A healthy page cut inside its GPU line ("2: 29") once read as a GPU at 0.
    {"HealthyPageClosedMidway",
     [](TMinerRig& r) { r.ServeHealthyPageCut(TTestHttpServer::TMode::CloseMidBody); },
     kMinerFetchTimeoutMs, minertext::NoAccessReason, "", minertext::NoAccessMessage},
    {"HealthyPageResetMidway",
     [](TMinerRig& r) { r.ServeHealthyPageCut(TTestHttpServer::TMode::ResetMidBody); },
     kMinerFetchTimeoutMs, minertext::NoAccessReason, "", minertext::NoAccessMessage},
};

// Each failure is journalled, pauses the heartbeat and keeps the check
// running; a further failing cycle repeats its report.
TEST(MinerCheck, FailuresAreJournalledAndPauseTheHeartbeat) {
    for (const TFailureCase& c : kFailures) {
        SCOPED_TRACE(c.Name);
        TMinerRig rig(c.FetchTimeoutMs);
        ASSERT_TRUE(rig.Ready());
        c.Serve(rig);

        QElapsedTimer clock;
        clock.start();
        rig.Check();
        if (c.FetchTimeoutMs != kMinerFetchTimeoutMs) {
            // Coarse timers may fire a little early.
            EXPECT_GE(clock.elapsed(), c.FetchTimeoutMs * 9 / 10);
            EXPECT_EQ(rig.Server.RequestCount(), 1);
        }

        EXPECT_EQ(rig.Journal("RebootReson_1"), QString::fromUtf8(c.Reason));
        EXPECT_EQ(rig.Journal("LastMinerLine_1"), QString::fromUtf8(c.MinerLine));
        EXPECT_FALSE(rig.R->TPingWD.Enabled());
        EXPECT_TRUE(rig.R->ClaymoreIsDown());
        EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
        EXPECT_EQ(rig.F.LogLines(), QStringList({kPaused, kStopped}));
        EXPECT_EQ(rig.KindFromEnd(1), ekError);

        rig.R->MakeLog(1, QString()); // so the next cycle has to write it again
        rig.Check();
        EXPECT_EQ(rig.Journal("RebootReson_1"), QString::fromUtf8(c.Reason));
        EXPECT_FALSE(rig.R->TPingWD.Enabled());
        EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
        QStringList expected = {kStopped};
        if (c.Message)
            expected.prepend(QString::fromUtf8(c.Message));
        EXPECT_EQ(rig.Tail(int(expected.size())), expected);
        EXPECT_EQ(rig.KindFromEnd(int(expected.size())), ekError);
    }
}

// A stall that cleared before the watchdog rebooted the rig caused no
// reboot: its reason is withdrawn when the heartbeat resumes and kept in the
// run's note, so that a freeze later in the run is journalled as a freeze.
TEST(MinerCheck, AStallThatRecoversIsWithdrawnAndALaterFreezeIsAFreeze) {
    TMinerRig rig;
    ASSERT_TRUE(rig.Ready());
    const QString reason =
        QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU1. Code -3.");
    rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6) 2: 0.000 MH/s (0)"));
    rig.Check();
    ASSERT_FALSE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(rig.Journal("RebootReson_1"), reason);

    rig.F.Clock.AdvanceSecs(60);
    rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"));
    rig.Check();
    ASSERT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(rig.Journal("RebootReson_1"), QString()) << rig.JournalFile();
    EXPECT_EQ(rig.Journal("LastMinerLine_1"), QString());
    EXPECT_EQ(rig.Journal("WithdrawnReson_1"),
              "8:01:00 " + reason + " (1: 30.061 MH/s (6) 2: 0.000 MH/s (0))");

    // Minutes of heartbeats later the program is killed (or the OS hangs).
    rig.F.Clock.AdvanceSecs(600);
    rig.R = &rig.F.RestartAfterKill();
    EXPECT_EQ(rig.Journal("RebootReson_1"), cFrozenReson) << rig.JournalFile();
    EXPECT_TRUE(rig.Journal("WithdrawnReson_1").startsWith("8:01:00 Phoenix."));
    ASSERT_FALSE(rig.R->LogsList().empty());
    EXPECT_EQ(rig.R->LogsList().front().LogRebootReson, cFrozenReson);

    // --journal shows what was withdrawn under the run's number.
    TIniFile day(rig.F.Dir.File(QStringLiteral("13.12.2024.ini")));
    ASSERT_TRUE(day.Load());
    const QString table = JournalTableText(day, QStringLiteral("Журнал"));
    EXPECT_TRUE(table.contains("\nЗаметки:\n1  сняты после возобновления пинга: 8:01:00 " + reason))
        << table.toStdString();
}

// A miner address that makes no page address (a typo in ClaymoreAddr or
// ClaymorePort) is a setting to mend: a reboot mends none of it. No
// verdict: the rig stays fed, nothing is journalled, the line is red and
// said once, the metrics say the check cannot run; once mended, the check
// runs again and says so.
TEST(MinerCheck, AnAddressThatMakesNoPageGivesNoVerdict) {
    const struct {
        const char* Addr;
        const char* Port; // empty: the test server's
    } cases[] = {
        {"127.0.0.1/x", ""},
        {"127.0.0 .1", ""},
        {"127.0.0.1", "33a3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Addr) + " " + c.Port);
        TMinerRig rig;
        ASSERT_TRUE(rig.Ready());
        rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"));
        rig.R->SetClaymoreAddr(QString::fromUtf8(c.Addr));
        if (*c.Port)
            rig.R->SetClaymorePort(QString::fromUtf8(c.Port));
        const QStringList before = rig.F.LogLines();

        rig.Check();
        rig.Check();

        EXPECT_TRUE(rig.R->TPingWD.Enabled()) << "a typo in the address paused the heartbeat";
        EXPECT_FALSE(rig.R->HealthGate().IsDown(THealthCheck::Miner));
        EXPECT_TRUE(rig.R->HealthGate().CannotRun(THealthCheck::Miner));
        EXPECT_EQ(rig.Journal("RebootReson_1"), QString());
        ASSERT_EQ(rig.F.LogLines().size(), before.size() + 1)
            << rig.F.LogLines().join('\n').toStdString();
        EXPECT_TRUE(rig.F.LogLines().last().startsWith(
            "Phoenix. Проверка не выполнена: неверный адрес страницы"))
            << rig.F.LogLines().last().toStdString();
        EXPECT_EQ(rig.KindFromEnd(1), ekError);
        EXPECT_TRUE(MetricsExposition(rig.R->MetricsSnapshot())
                        .contains(R"(vartek_check_error{check="miner"} 1)"));
        EXPECT_EQ(rig.Server.RequestCount(), 0);

        rig.R->SetClaymoreAddr(QStringLiteral("127.0.0.1"));
        rig.R->SetClaymorePort(rig.Server.PortText());
        rig.Check();
        EXPECT_TRUE(rig.F.LogLines().contains("Phoenix: проверка снова выполняется."));
        EXPECT_FALSE(rig.R->HealthGate().CannotRun(THealthCheck::Miner));
        EXPECT_TRUE(rig.R->TPingWD.Enabled());
        EXPECT_TRUE(MetricsExposition(rig.R->MetricsSnapshot())
                        .contains(R"(vartek_check_error{check="miner"} 0)"));
    }
}

// The program closed while the page is awaited (the user, or the system
// shutting down) ends the wait: that is no miner failure.
TEST(MinerCheck, ClosingWhileThePageIsAwaitedRecordsNothing) {
    TMinerRig rig(1000);
    ASSERT_TRUE(rig.Ready());
    rig.Server.SetMode(TTestHttpServer::TMode::NeverAnswer);
    const std::string journal = rig.JournalFile();
    QTimer::singleShot(50, rig.R, [&rig] { rig.R->Close(); });

    rig.Check();

    // The close itself is all the journal gained.
    EXPECT_EQ(rig.JournalFile(), journal + "ClosedByOwner_1=8:00:00" + testsupport::kEol);
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(rig.R->ClaymoreIsDown());
}

// A GPU line without its closing tag is one the miner has not finished: the
// plain console lines after it must not read as GPUs at 0. The last finished
// GPU line counts.
TEST(MinerCheck, AnUnfinishedLastGPULineIsLeftOut) {
    TMinerRig rig;
    ASSERT_TRUE(rig.Ready());
    QByteArray page = ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)");
    page.insert(page.indexOf("</body>"),
                "<font color=\"#00ff00\">GPUs: 1: 30.120 MH/s (7) 2: 29\r\n"
                "Eth: New job #9a1f from pool, diff 4G<br>\r\n");
    rig.Server.SetPage(page);
    rig.R->TogglePause();

    rig.Check();

    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(rig.R->ClaymoreIsDown());
    EXPECT_EQ(rig.Tail(2), QStringList({kHealthy, "1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"}));
    EXPECT_EQ(rig.Journal("RebootReson_1"), QString());
}

TEST(MinerCheck, ThePageIsReadAfreshEachCycle) {
    TMinerRig rig;
    ASSERT_TRUE(rig.Ready());
    const struct {
        QByteArray Gpus;
        bool HeartbeatOn;
    } cycles[] = {
        {"1: 30.061 MH/s (6)", true},
        {"1: 0.000 MH/s (0)", false},
        {"1: 31.500 MH/s (7)", true},
    };
    int n = 0;
    for (const auto& cycle : cycles) {
        rig.Server.SetPage(ServedPage(cycle.Gpus));
        rig.Check();
        ++n;
        SCOPED_TRACE(n);
        EXPECT_EQ(rig.Server.RequestCount(), n);
        EXPECT_EQ(rig.R->TPingWD.Enabled(), cycle.HeartbeatOn);
        EXPECT_EQ(rig.R->ClaymoreIsDown(), !cycle.HeartbeatOn);
        EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
        if (cycle.HeartbeatOn) {
            EXPECT_EQ(rig.Tail(1), QStringList(QString::fromLatin1(cycle.Gpus)));
        }
    }
    // The stall cleared: its line went with its reason into the run's note.
    EXPECT_EQ(rig.Journal("LastMinerLine_1"), QString());
    EXPECT_TRUE(rig.Journal("WithdrawnReson_1").endsWith(" (1: 0.000 MH/s (0))"));
}

TEST(MinerCheck, MissingConsolePausesWithoutJournalAndStopsTheChecks) {
    TMinerRig rig;
    ASSERT_TRUE(rig.Ready());
    rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6)"));
    rig.Console.Stop();
    const std::string journal = rig.JournalFile();

    rig.Check();

    EXPECT_EQ(rig.F.LogLines(), QStringList({kPaused, kStopped}));
    EXPECT_EQ(rig.KindFromEnd(1), ekError);
    EXPECT_FALSE(rig.R->TPingWD.Enabled());
    EXPECT_TRUE(rig.R->ClaymoreIsDown());
    EXPECT_FALSE(rig.R->tPingPhoenix.Enabled());
    EXPECT_EQ(rig.JournalFile(), journal);
    EXPECT_EQ(rig.Server.RequestCount(), 0);
}

// A page failure leaves ClaymoreIsDown set; the next cycle's console test
// clears it whatever it finds and goes to the page again.
TEST(MinerCheck, AfterAPageFailureAMissingConsoleStillLetsThePageBeRead) {
    TMinerRig rig;
    ASSERT_TRUE(rig.Ready());
    rig.Server.SetPage(ServedPage("1: 0.000 MH/s (0)"));
    rig.Check();
    ASSERT_TRUE(rig.R->ClaymoreIsDown());

    rig.Console.Stop();
    rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6)"));
    rig.Check();
    EXPECT_EQ(rig.Server.RequestCount(), 2);
    EXPECT_FALSE(rig.R->ClaymoreIsDown());
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());

    // Now the missing console is a failure of its own.
    rig.Check();
    EXPECT_EQ(rig.Server.RequestCount(), 2);
    EXPECT_TRUE(rig.R->ClaymoreIsDown());
    EXPECT_FALSE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(rig.R->tPingPhoenix.Enabled());
}

TEST(MinerCheck, SwitchedOffOrWithoutBodyNothingHappens) {
    const struct {
        const char* Name;
        int IsPingClaymore;
        QByteArray Page;
        int Requests;
    } cases[] = {
        {"SwitchedOff", 0, ServedPage("1: 0.000 MH/s (0)"), 0},
        {"OnlyExactlyOneSwitchesOn", 2, ServedPage("1: 0.000 MH/s (0)"), 0},
        {"DocumentWithoutBody", 1, "<html>\r\n<head><title>Phoenix</title></head>\r\n</html>\r\n",
         1},
    };
    for (const auto& c : cases)
        for (const bool heartbeatOn : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (heartbeatOn ? " heartbeat on" : " paused"));
            TMinerRig rig;
            ASSERT_TRUE(rig.Ready());
            rig.R->SetIsPingClaymore(c.IsPingClaymore);
            rig.Server.SetPage(c.Page);
            if (!heartbeatOn)
                rig.R->TogglePause();
            const QStringList log = rig.F.LogLines();
            const std::string journal = rig.JournalFile();

            rig.Check();

            EXPECT_EQ(rig.Server.RequestCount(), c.Requests);
            EXPECT_EQ(rig.F.LogLines(), log);
            EXPECT_EQ(rig.JournalFile(), journal);
            EXPECT_EQ(rig.R->TPingWD.Enabled(), heartbeatOn);
            EXPECT_FALSE(rig.R->ClaymoreIsDown());
            EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
        }
}

TEST(MinerCheck, HealthyPageResumesOnlyWhileNoOtherCheckFails) {
    const struct {
        bool InetIsDown;
        bool GPUIsDown;
        bool Resumed;
    } cases[] = {
        {false, false, true},
        {true, false, false},
        {false, true, false},
        {true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "inet down " << c.InetIsDown << ", gpu down " << c.GPUIsDown);
        TMinerRig rig;
        ASSERT_TRUE(rig.Ready());
        rig.Server.SetPage(ServedPage("1: 30.061 MH/s (6)"));
        rig.R->TogglePause();
        rig.R->SetInetIsDown(c.InetIsDown);
        rig.R->SetGPUIsDown(c.GPUIsDown);
        // The miner's own earlier failure does not hold the heartbeat back.
        rig.R->SetClaymoreIsDown(true);

        rig.Check();

        EXPECT_EQ(rig.R->TPingWD.Enabled(), c.Resumed);
        EXPECT_FALSE(rig.R->ClaymoreIsDown());
        EXPECT_EQ(rig.R->InetIsDown(), c.InetIsDown);
        EXPECT_EQ(rig.R->GPUIsDown(), c.GPUIsDown);
        EXPECT_EQ(rig.Tail(2), QStringList({kHealthy, "1: 30.061 MH/s (6)"}));
        EXPECT_EQ(rig.F.LogLines().contains(kResumed), c.Resumed);
    }
}

// Closing while the page is awaited ends the wait and the connection at
// once, well before the fetch's own bound, and records nothing.
TEST(MinerCheck, ClosingEndsTheFetchAndItsConnectionAtOnce) {
    TMinerRig rig(10000);
    ASSERT_TRUE(rig.Ready());
    testsupport::THostileHttpServer silent(testsupport::THostileHttpServer::TMode::Silent);
    ASSERT_TRUE(silent.IsListening());
    rig.R->SetClaymorePort(QString::number(silent.Port()));
    const std::string journal = rig.JournalFile();
    const QStringList log = rig.F.LogLines();

    rig.R->tPingPhoenixTimer();
    ASSERT_TRUE(rig.R->MinerFetch().Busy());
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return silent.Requests() == 1; }));
    QElapsedTimer clock;
    clock.start();
    rig.R->Close();
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(rig.R->MinerFetch()));

    EXPECT_LT(clock.elapsed(), 5000) << "the close waited for the page";
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return silent.ClosedByClient() == 1; }));
    // The close itself is all the journal gained.
    EXPECT_EQ(rig.JournalFile(), journal + "ClosedByOwner_1=8:00:00" + testsupport::kEol);
    EXPECT_EQ(rig.F.LogLines(), log);
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(rig.R->ClaymoreIsDown());
}

// The check switched off (its box unticked) while the page is awaited: what
// the page says belongs to no check any more, and the check's timer goes on
// as after any check.
TEST(MinerCheck, UntickingTheBoxWhileThePageIsAwaitedDropsTheFinding) {
    TMinerRig rig(300);
    ASSERT_TRUE(rig.Ready());
    rig.Server.SetMode(TTestHttpServer::TMode::NeverAnswer);
    ASSERT_EQ(rig.R->IsPingClaymore(), 1);
    const std::string journal = rig.JournalFile();
    const QStringList log = rig.F.LogLines();

    rig.R->tPingPhoenixTimer();
    ASSERT_TRUE(rig.R->MinerFetch().Busy());
    rig.R->SetIsPingClaymore(0);
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(rig.R->MinerFetch()));

    EXPECT_EQ(rig.Server.ConnectionCount(), 1);
    EXPECT_EQ(rig.JournalFile(), journal);
    EXPECT_EQ(rig.F.LogLines(), log);
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(rig.R->ClaymoreIsDown());
    EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
}

// The check's timer is off while the page is awaited, so the next check
// comes a whole interval after this one ends; a tick that comes all the
// same does nothing: no console test, no second fetch.
TEST(MinerCheck, NoSecondFetchStartsWhileOneIsUnderWay) {
    TMinerRig rig(300);
    ASSERT_TRUE(rig.Ready());
    rig.Server.SetMode(TTestHttpServer::TMode::NeverAnswer);

    rig.R->tPingPhoenixTimer();
    ASSERT_TRUE(rig.R->MinerFetch().Busy());
    EXPECT_FALSE(rig.R->tPingPhoenix.Enabled());
    // A tick that ran now would find the console gone and say so.
    rig.Console.Stop();
    rig.R->tPingPhoenixTimer();
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(rig.R->MinerFetch()));

    EXPECT_EQ(rig.Server.ConnectionCount(), 1);
    EXPECT_EQ(rig.F.LogLines(), QStringList({kPaused, kStopped}));
    EXPECT_EQ(rig.Journal("RebootReson_1"), QString::fromUtf8(minertext::NoAccessReason));
    EXPECT_TRUE(rig.R->tPingPhoenix.Enabled());
}

} // namespace
