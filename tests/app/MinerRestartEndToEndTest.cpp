// The miner restart in the real program, started headless on an emulated
// rig with a watchdog on the USB bus: the miner's page on loopback stalls,
// the owner's restart script runs once, and the heartbeat on the wire goes
// on while the miner comes back, or stops once the wait is over.
#include "support/NamedProcess.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::TTestHttpServer;

QByteArray MinerPage(const QByteArray& aGpus) {
    return "<html><body><font color=\"#00ff00\">GPUs: " + aGpus + "</font><br></body></html>";
}
const QByteArray kHealthy = MinerPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)");
const QByteArray kStalled = MinerPage("1: 30.061 MH/s (6) 2: 0.000 MH/s (0)");

class TRestartRig {
  public:
    TRestartRig() : FConsole(QStringLiteral("phx-e2e-%1").arg(QCoreApplication::applicationPid())) {
        const QString lExe = FDir.File("vartek");
        QFile::copy(VARTEK_EXECUTABLE, lExe);
        const QString lScript = FDir.WriteExecutable(
            "restart.sh", "#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\necho restarted\n");
        FDir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\nIsPingClaymore=1\n"
                                 "ClaymoreAddr=127.0.0.1\nClaymorePort=" +
                                     FServer.PortText().toUtf8() +
                                     "\nConsoleProcessNames=" + FConsole.Name().toUtf8() +
                                     "\n[SAFETY]\nMinerRestartCommand=" + lScript.toUtf8() + "\n");
        FServer.SetPage(kHealthy);
        QProcessEnvironment lEnv = QProcessEnvironment::systemEnvironment();
        lEnv.remove("DISPLAY");
        lEnv.remove("WAYLAND_DISPLAY");
        lEnv.remove("QT_QPA_PLATFORM");
        lEnv.insert("XDG_CONFIG_HOME", FDir.File("xdg"));
        // The miner checked twice a second, the wait after a restart four
        // seconds, instead of minutes.
        lEnv.insert("VARTEK_TEST_MINER_MS", "500");
        lEnv.insert("VARTEK_TEST_MINER_RESTART_WAIT_MS", "4000");
        FRig.setProcessEnvironment(lEnv);
        FRig.setProgram(VARTEK_EMULATED_RIG);
        FRig.setArguments({"--requests", FDir.File("requests.txt"), "--", lExe});
        FRig.start();
    }
    ~TRestartRig() {
        if (FRig.state() != QProcess::NotRunning) {
            ::kill(pid_t(FRig.processId()), SIGTERM);
            FRig.waitForFinished(10000);
        }
    }
    bool Ready() { return FServer.IsListening() && FConsole.Started() && FRig.waitForStarted(); }

    // Serves the page and reads the program's output until aDone or aMs.
    bool RunUntil(const std::function<bool()>& aDone, int aMs = 30000) {
        QElapsedTimer lWaited;
        lWaited.start();
        while (!aDone() && lWaited.elapsed() < aMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            FRig.waitForReadyRead(50);
            Out += QString::fromUtf8(FRig.readAllStandardOutput());
        }
        return aDone();
    }
    bool Says(const char* aText) {
        return RunUntil([&] { return Out.contains(QString::fromUtf8(aText)); });
    }
    int Runs() const { return FDir.Exists("runs") ? int(FDir.Read("runs").count("run")) : 0; }
    int Heartbeats() const {
        return int(testsupport::RigHeartbeatTimes(FDir.Read("requests.txt")).size());
    }
    void Serve(const QByteArray& aPage) { FServer.SetPage(aPage); }
    void Stop() {
        ::kill(pid_t(FRig.processId()), SIGTERM);
        FRig.waitForFinished(10000);
    }
    int ExitCode() const { return FRig.exitCode(); }

    QString Out;

  private:
    testsupport::TTempDir FDir;
    TTestHttpServer FServer;
    testsupport::TNamedProcess FConsole;
    QProcess FRig;
};

TEST(MinerRestartEndToEndTest, ARestartedMinerThatComesBackIsNeverRebooted) {
    TRestartRig rig;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Says("Загруженность видеокарт в Phoenix")) << rig.Out.toStdString();
    EXPECT_TRUE(rig.Out.contains("0 Тестовый режим VARTEK_TEST_MINER_MS"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Heartbeats() >= 2; }));

    rig.Serve(kStalled);
    ASSERT_TRUE(rig.Says("Команда перезапуска майнера завершилась с кодом 0."))
        << rig.Out.toStdString();
    EXPECT_EQ(rig.Runs(), 1);
    EXPECT_TRUE(rig.Says("1 restarted")) << rig.Out.toStdString();
    const int lAtRestart = rig.Heartbeats();
    rig.Serve(kHealthy);
    ASSERT_TRUE(rig.Says("После перезапуска майнера проверка майнера прошла"))
        << rig.Out.toStdString();
    // Past the end of the wait: the heartbeat went on throughout.
    rig.RunUntil([] { return false; }, 5000);
    EXPECT_GE(rig.Heartbeats(), lAtRestart + 4);
    EXPECT_FALSE(rig.Out.contains("Пинг приостановлен!")) << rig.Out.toStdString();
    EXPECT_EQ(rig.Runs(), 1);

    rig.Stop();
    EXPECT_EQ(rig.ExitCode(), 0);
}

TEST(MinerRestartEndToEndTest, AMinerThatStaysStalledStopsTheHeartbeatAfterTheWait) {
    TRestartRig rig;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Says("Загруженность видеокарт в Phoenix")) << rig.Out.toStdString();
    rig.Serve(kStalled);
    ASSERT_TRUE(rig.Says("Перезапускаем майнер")) << rig.Out.toStdString();
    QElapsedTimer lSinceRestart;
    lSinceRestart.start();
    ASSERT_TRUE(rig.Says("Пинг приостановлен!")) << rig.Out.toStdString();
    EXPECT_GE(lSinceRestart.elapsed(), 3000); // not before the wait was over
    EXPECT_TRUE(rig.Out.contains("Перезапуск майнера не помог"));
    const int lAtPause = rig.Heartbeats();
    rig.RunUntil([] { return false; }, 3000);
    EXPECT_EQ(rig.Heartbeats(), lAtPause);
    EXPECT_EQ(rig.Runs(), 1);
    rig.Stop();
    EXPECT_EQ(rig.ExitCode(), 0);
}

} // namespace
