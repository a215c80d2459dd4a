// The safety net as the rig runs it, without a window: the miner restart
// against a miner page on loopback with a real console process and a restart
// script the test writes, and the reboot-loop guard over day files the test
// writes, with the real ping inside a network namespace.
#include "checks/MinerPage.h"
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "support/NamedProcess.h"
#include "support/NetNamespace.h"
#include "support/RigFixture.h"
#include "support/TestHttpServer.h"
#include "support/TimerDriver.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using testsupport::TRigFixture;

const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kInternetReason = QStringLiteral("Internet. Пропал доступ к Интернет.");
const QString kAbsent = QStringLiteral("<absent>");

QByteArray MinerPage(const QByteArray& aGpus) {
    return "<html><body><font color=\"#00ff00\">GPUs: " + aGpus + "</font><br></body></html>";
}
const QByteArray kHealthyGpus = "1: 30.061 MH/s (6) 2: 29.998 MH/s (5)";
const QByteArray kStalledGpus = "1: 30.061 MH/s (6) 2: 0.000 MH/s (0)";

QString JournalKey(const TRigFixture& f, const QString& aKey) {
    TIniFile lDay(f.Dir.File(LogFileName(f.Clock.Now().date())));
    lDay.Load();
    return lDay.ReadString(cLogSection, aKey, kAbsent);
}

bool LogHas(const TRigFixture& f, const QString& aPart) {
    return f.LogLines().join('\n').contains(aPart);
}

// The miner's page, its console, and a restart script that counts its runs.
struct TRestartRig {
    TRestartRig() : Console(QStringLiteral("phx-%1").arg(QCoreApplication::applicationPid())) {
        Script = Scripts.WriteExecutable("restart miner.sh",
                                         "#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\n"
                                         "echo \"restarting $1\"\nexit 0\n");
        R = &F.Start();
        R->SetIsPingClaymore(1);
        R->SetClaymoreAddr(QStringLiteral("127.0.0.1"));
        R->SetClaymorePort(Server.PortText());
        R->SetConsoleProcessNames(Console.Name());
        // As the owner sets it: saved at once, in force at once.
        R->SetSetting(&TConfigFields::FMinerRestartCommand, "'" + Script + "' phoenix");
    }
    int Runs() const { return Scripts.Exists("runs") ? int(Scripts.Read("runs").count("run")) : 0; }
    // The command runs beside the message loop: let it end.
    void FinishCommand() {
        ASSERT_TRUE(testsupport::ProcessEventsUntil([this] { return !R->MinerRestartRunning(); }));
    }
    void CheckAfter(int aSecs, const QByteArray& aGpus) {
        F.Clock.AdvanceSecs(aSecs);
        Server.SetPage(MinerPage(aGpus));
        R->tPingPhoenixTimer();
        ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(R->MinerFetch()));
    }

    testsupport::TTestHttpServer Server;
    testsupport::TNamedProcess Console;
    testsupport::TTempDir Scripts;
    QString Script;
    TRigFixture F;
    TRig* R = nullptr;
};

TEST(SafetyNetTest, ARestartedMinerThatRecoversKeepsTheHeartbeatAndLeavesNoReason) {
    TRestartRig rig;
    ASSERT_TRUE(rig.Server.IsListening() && rig.Console.Started());
    EXPECT_TRUE(rig.F.Config().contains("[SAFETY]"));
    EXPECT_TRUE(rig.F.Config().contains("MinerRestartCommand='" + rig.Script + "' phoenix"));

    rig.CheckAfter(0, kStalledGpus);
    EXPECT_TRUE(LogHas(rig.F, "Перезапускаем майнер из-за проверки майнера"));
    rig.FinishCommand();
    EXPECT_EQ(rig.Runs(), 1);
    EXPECT_TRUE(LogHas(rig.F, "Команда перезапуска майнера завершилась с кодом 0."));
    EXPECT_TRUE(LogHas(rig.F, "restarting phoenix"));
    EXPECT_EQ(JournalKey(rig.F, "MinerRestart_1"), "8:00:00 Phoenix: exit code 0.");
    EXPECT_TRUE(rig.R->TPingWD.Enabled());

    // Still stalled a minute on: the wait holds, nothing is journalled.
    rig.CheckAfter(60, kStalledGpus);
    EXPECT_TRUE(LogHas(rig.F, "Ждём майнер после перезапуска ещё 120 с."));
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(rig.Runs(), 1);

    rig.CheckAfter(60, kHealthyGpus);
    EXPECT_TRUE(LogHas(rig.F, "После перезапуска майнера проверка майнера прошла"));
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_FALSE(LogHas(rig.F, kPaused));
    EXPECT_EQ(JournalKey(rig.F, "RebootReson_1"), kAbsent);
    EXPECT_EQ(JournalKey(rig.F, "LastMinerLine_1"), kAbsent);

    // Stalled again within the hour: no second restart, the reboot as before.
    rig.CheckAfter(600, kStalledGpus);
    EXPECT_EQ(rig.Runs(), 1);
    EXPECT_FALSE(rig.R->MinerRestartRunning());
    EXPECT_FALSE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(JournalKey(rig.F, "RebootReson_1"),
              "Phoenix. The host-program found zero Mh/s in GPU1. Code -3.");
}

TEST(SafetyNetTest, AMinerStillStalledAfterTheWaitStopsTheHeartbeatWithItsReason) {
    TRestartRig rig;
    ASSERT_TRUE(rig.Server.IsListening() && rig.Console.Started());
    rig.R->SetSetting(&TConfigFields::FMinerRestartWaitMin, 2);
    EXPECT_TRUE(rig.F.Config().contains("MinerRestartWaitMin=2"));

    rig.CheckAfter(0, kStalledGpus);
    rig.FinishCommand();
    rig.CheckAfter(60, kStalledGpus);
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(JournalKey(rig.F, "RebootReson_1"), kAbsent);

    // The reason is in the journal by the time the log empties for the pause.
    QString lReasonAtPause = QStringLiteral("<no pause>");
    QObject::connect(
        rig.R, &TRig::LogCleared, rig.R,
        [&] { lReasonAtPause = JournalKey(rig.F, "RebootReson_1"); }, Qt::DirectConnection);
    rig.CheckAfter(60, kStalledGpus);
    EXPECT_FALSE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(lReasonAtPause, "Phoenix. The host-program found zero Mh/s in GPU1. Code -3.");
    EXPECT_EQ(JournalKey(rig.F, "LastMinerLine_1"), QString::fromUtf8(kStalledGpus));
    EXPECT_EQ(rig.Runs(), 1);
}

// The rig is judged when the wait ends, wherever the check's own ticks
// fall. A toolkit timer of 60 s may fire up to 3 s early (a coarse timer's
// 5 %): with a wait of one minute the tick before the end held back, and
// the pause came with the next one, two minutes after the restart.
TEST(SafetyNetTest, TheRigIsJudgedWhenTheWaitEndsNotATickLater) {
    for (const int lTickMs : {57000, 60000, 61000}) {
        SCOPED_TRACE(lTickMs);
        TRestartRig rig;
        ASSERT_TRUE(rig.Server.IsListening() && rig.Console.Started());
        rig.R->SetSetting(&TConfigFields::FMinerRestartWaitMin, 1);
        rig.Server.SetPage(MinerPage(kStalledGpus));
        rig.R->tPingPhoenix.SetInterval(lTickMs);
        testsupport::TTimerDriver lTimers(rig.F.Clock,
                                          {&rig.R->tPingPhoenix, &rig.R->tMinerRestartWait});
        qint64 lRestartAt = -1;
        qint64 lPausedAt = -1;
        QString lReasonAtPause;
        lTimers.AfterFire = [&](TTimer&) {
            ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(rig.R->MinerFetch()));
            rig.FinishCommand();
            if (lRestartAt < 0 && rig.Runs() == 1)
                lRestartAt = lTimers.Elapsed();
            if (lPausedAt < 0 && !rig.R->TPingWD.Enabled()) {
                lPausedAt = lTimers.Elapsed();
                lReasonAtPause = JournalKey(rig.F, "RebootReson_1");
            }
        };
        lTimers.Advance(5 * 60 * 1000);
        EXPECT_EQ(lRestartAt, lTickMs);
        EXPECT_EQ(lPausedAt, lTickMs + 60000);
        EXPECT_EQ(lReasonAtPause, "Phoenix. The host-program found zero Mh/s in GPU1. Code -3.");
        EXPECT_EQ(rig.Runs(), 1);
        EXPECT_FALSE(rig.R->tMinerRestartWait.Enabled());
    }
}

// A miner that comes back within the wait is seen as recovered at its end,
// and the wait's timer then does nothing more.
TEST(SafetyNetTest, AMinerBackBeforeTheWaitEndsKeepsTheRigFed) {
    TRestartRig rig;
    ASSERT_TRUE(rig.Server.IsListening() && rig.Console.Started());
    rig.R->SetSetting(&TConfigFields::FMinerRestartWaitMin, 1);
    rig.CheckAfter(0, kStalledGpus);
    rig.FinishCommand();
    ASSERT_TRUE(rig.R->tMinerRestartWait.Enabled());
    EXPECT_EQ(rig.R->tMinerRestartWait.Interval(), 60000);
    rig.Server.SetPage(MinerPage(kHealthyGpus));
    testsupport::TTimerDriver lTimers(rig.F.Clock, {&rig.R->tMinerRestartWait});
    lTimers.AfterFire = [&](TTimer&) {
        ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(rig.R->MinerFetch()));
    };
    lTimers.Advance(60000);
    EXPECT_TRUE(LogHas(rig.F, "После перезапуска майнера проверка майнера прошла"));
    EXPECT_FALSE(rig.R->tMinerRestartWait.Enabled());
    EXPECT_TRUE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(JournalKey(rig.F, "RebootReson_1"), kAbsent);
}

TEST(SafetyNetTest, WithoutACommandTheMinerCheckStopsTheHeartbeatAtOnce) {
    TRestartRig rig;
    ASSERT_TRUE(rig.Server.IsListening() && rig.Console.Started());
    rig.R->SetSetting(&TConfigFields::FMinerRestartCommand, QString());
    rig.CheckAfter(0, kStalledGpus);
    EXPECT_FALSE(rig.R->TPingWD.Enabled());
    EXPECT_EQ(rig.Runs(), 0);
    EXPECT_EQ(JournalKey(rig.F, "MinerRestart_1"), kAbsent);
}

// Three runs of the morning that each ended in a reboot for aReason; the
// rig's start at 8:00 closes the third.
void WriteThreeReboots(const TRigFixture& f, const QString& aReason) {
    TIniFile lDay(f.Dir.File(LogFileName(f.Clock.Now().date())));
    lDay.WriteInteger(cLogSection, "StartCount", 3);
    const char* kStarts[] = {"7:20:00", "7:30:00", "7:40:00"};
    for (int n = 1; n <= 3; ++n) {
        lDay.WriteString(cLogSection, QStringLiteral("StartTime_%1").arg(n), kStarts[n - 1]);
        lDay.WriteString(cLogSection, QStringLiteral("RebootReson_%1").arg(n), aReason);
        if (n < 3)
            lDay.WriteString(cLogSection, QStringLiteral("DurationOfWork_%1").arg(n), "0:10:00");
    }
    ASSERT_TRUE(lDay.Save());
}

// One tick of the probe, followed until it has come back.
void ProbeOnce(TRig& rig) {
    rig.tPingInetTimer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&rig] { return rig.Ping() == nullptr; }));
}

bool SetLoopback(const char* aState) {
    return QProcess::execute("ip", {"link", "set", "lo", aState}) == 0;
}

TEST(SafetyNetTest, AnOutageThatRebootedThreeTimesNoLongerStopsTheHeartbeat) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    TRigFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=1\n"
                              "PingIPAddress=127.0.0.1\n[SAFETY]\nRebootLoopLimit=3\n");
    WriteThreeReboots(f, kInternetReason);
    TRig& rig = f.Start();
    EXPECT_TRUE(LogHas(f, "Защита от циклических перезагрузок: 3 перезагрузки подряд за 6 ч. "
                          "из-за проверки интернета."));
    EXPECT_EQ(rig.RebootLoopGuarded(), TRebootCause::Internet);
    EXPECT_TRUE(
        JournalKey(f, "RebootLoop_4").startsWith("Internet. 3 reboots in a row within 6 h"));

    // Nothing answers here: the probe fails, says so, and the heartbeat goes on.
    ProbeOnce(rig);
    EXPECT_TRUE(rig.InetIsDown());
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_TRUE(LogHas(f, "Internet. Интернет не подключён!"));
    EXPECT_FALSE(LogHas(f, kPaused));
    EXPECT_EQ(JournalKey(f, "RebootReson_4"), kAbsent);

    // The network is back: the probe passes once and the guard lifts.
    if (!SetLoopback("up"))
        GTEST_SKIP() << "loopback cannot be switched in this namespace";
    f.Clock.AdvanceSecs(30);
    ProbeOnce(rig);
    EXPECT_EQ(rig.RebootLoopGuarded(), TRebootCause::Other);
    EXPECT_TRUE(LogHas(f, "Защита от циклических перезагрузок снята: проверка интернета снова "
                          "останавливает сигнал жизни."));
    EXPECT_TRUE(JournalKey(f, "RebootLoop_4").endsWith(" Passed at 8:00:30."));

    // From now on an outage reboots the rig again.
    ASSERT_TRUE(SetLoopback("down"));
    ProbeOnce(rig);
    EXPECT_FALSE(rig.TPingWD.Enabled());
    EXPECT_EQ(JournalKey(f, "RebootReson_4"), kInternetReason);
}

TEST(SafetyNetTest, TheOwnersCloseIsJournalledAndEndsTheCount) {
    TRigFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n[SAFETY]\nRebootLoopLimit=3\n");
    // Two reboots for the internet, then a run whose outage cleared and
    // which the owner closed: it left the reason, yet it was no reboot.
    TIniFile lDay(f.Dir.File(LogFileName(f.Clock.Now().date())));
    lDay.WriteInteger(cLogSection, "StartCount", 2);
    lDay.WriteString(cLogSection, "StartTime_1", "7:20:00");
    lDay.WriteString(cLogSection, "RebootReson_1", kInternetReason);
    lDay.WriteString(cLogSection, "DurationOfWork_1", "0:10:00");
    lDay.WriteString(cLogSection, "StartTime_2", "7:30:00");
    lDay.WriteString(cLogSection, "RebootReson_2", kInternetReason);
    ASSERT_TRUE(lDay.Save());
    TRig* r = &f.Start();
    EXPECT_EQ(r->RebootLoopGuarded(), TRebootCause::Other); // two are no loop
    r->MakeLog(loRebootReson, kInternetReason);
    f.Clock.AdvanceSecs(600);
    r = &f.Restart();
    EXPECT_EQ(JournalKey(f, "ClosedByOwner_3"), "8:10:00");
    EXPECT_EQ(r->RebootLoopGuarded(), TRebootCause::Other);
    EXPECT_FALSE(LogHas(f, "Защита от циклических перезагрузок"));

    // With the guard off the close is journalled all the same: the next
    // start must not take the run for a freeze.
    r->SetSetting(&TConfigFields::FRebootLoopLimit, 0);
    EXPECT_TRUE(f.Config().contains("RebootLoopLimit=0"));
    f.Restart();
    EXPECT_EQ(JournalKey(f, "ClosedByOwner_4"), "8:10:00");
    EXPECT_EQ(JournalKey(f, "RebootReson_4"), cClosedByOwnerReson);
}

TEST(SafetyNetTest, SettingsOutsideTheirRangeAreSaidAndReplaced) {
    TRigFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n[SAFETY]\nMinerRestartWaitMin=0\n"
                              "RebootLoopLimit=-2\nRebootLoopHours=1000\n"
                              "MinerRestartCommand=\"/opt/miner/restart\n");
    f.Start();
    EXPECT_TRUE(LogHas(f, "MinerRestartWaitMin=0 вне пределов 1-60, используется 3."));
    EXPECT_TRUE(LogHas(f, "RebootLoopLimit=-2 вне пределов 0-100, используется 0."));
    EXPECT_TRUE(LogHas(f, "RebootLoopHours=1000 вне пределов 1-168, используется 6."));
    EXPECT_TRUE(LogHas(f, "MinerRestartCommand не разобрана (не закрыта кавычка \"): майнер не "
                          "перезапускается."));
}

} // namespace
