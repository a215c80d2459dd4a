// The GPU watch in the real program, started headless on an emulated rig:
// two Radeon cards run by amdgpu in sysfs beside an APU's graphics, and a
// watchdog on the USB bus. A card whose load drops to 0 % stops the
// heartbeat on the wire and leaves its reason in the journal; the load
// coming back resumes the heartbeat.
#include "core/IniFile.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Reads the program's standard output until aDone holds or aMs pass.
bool ReadUntil(QProcess& aProcess, QString& aOut, const std::function<bool()>& aDone,
               int aMs = 60000) {
    QElapsedTimer lWaited;
    lWaited.start();
    while (!aDone() && lWaited.elapsed() < aMs) {
        aProcess.waitForReadyRead(100);
        aOut += QString::fromUtf8(aProcess.readAllStandardOutput());
    }
    return aDone();
}

// Heartbeats (command 0) in the emulated rig's requests file.
int Heartbeats(const testsupport::TTempDir& aDir) {
    return int(testsupport::RigHeartbeatTimes(aDir.Read("requests.txt")).size());
}

TEST(GpuWatchEndToEndTest, AnIdleCardStopsTheHeartbeatOnTheWireUntilItWorksAgain) {
    testsupport::TTempDir lDir;
    const QString lExe = lDir.File("vartek");
    ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, lExe));
    // The NVIDIA box ticked on a rig without NVIDIA cards: its section finds
    // nothing and must not undo what the AMD section found.
    lDir.Write("config.ini",
               "[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\nIsGPUMonitoringNVIDIA=1\n");

    QProcessEnvironment lEnv = QProcessEnvironment::systemEnvironment();
    lEnv.remove("DISPLAY");
    lEnv.remove("WAYLAND_DISPLAY");
    lEnv.remove("QT_QPA_PLATFORM");
    lEnv.insert("XDG_CONFIG_HOME", lDir.File("xdg"));
    // The watch's start delay and period in seconds instead of minutes.
    lEnv.insert("VARTEK_TEST_GPU_WATCH_MS", "1000");
    QProcess lRig;
    lRig.setProcessEnvironment(lEnv);
    lRig.setProgram(VARTEK_EMULATED_RIG);
    lRig.setArguments(
        {"--amdgpu", "2", "--apu", "--requests", lDir.File("requests.txt"), "--", lExe});
    lRig.start();
    ASSERT_TRUE(lRig.waitForStarted());
    const auto lSignal = [&](int aSignal) {
        ::kill(static_cast<pid_t>(lRig.processId()), aSignal);
    };

    // Both cards listed at start, then read once a second.
    QString lOut;
    const QString lHealthy = "2 #1 AMD RX-580 занята 100, GPU:1340, Temp:64 C°";
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return lOut.contains(lHealthy); }))
        << lOut.toStdString();
    EXPECT_TRUE(lOut.contains("2 Обнаружено 2 AMD видеокарт:"));
    EXPECT_TRUE(lOut.contains("2 # 1 AMD rx-580"));
    EXPECT_FALSE(lOut.contains("# 2 AMD")); // the APU's graphics is no mining card
    EXPECT_TRUE(lOut.contains("0 Тестовый режим VARTEK_TEST_GPU_WATCH_MS"));
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return Heartbeats(lDir) >= 3; }));

    // The first card goes idle: its line, the pause, and silence on the wire.
    lOut.clear();
    lSignal(SIGUSR1);
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return lOut.contains("Пинг приостановлен!"); }))
        << lOut.toStdString();
    EXPECT_TRUE(lOut.contains("2 #0 AMD RX-580 занята 0, GPU:1340, Temp:64 C°"))
        << lOut.toStdString();
    const int lAtPause = Heartbeats(lDir);
    const QString lDay = lDir.File(QDate::currentDate().toString("dd.MM.yyyy") + ".ini");
    TIniFile lJournal(lDay);
    ASSERT_TRUE(lJournal.Load());
    EXPECT_EQ(lJournal.ReadString("LOG_DATA", "RebootReson_1", {}),
              "GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 64 C° (PCI 0000:01:00.0)");
    ReadUntil(
        lRig, lOut, [] { return false; }, 5000); // five more passes on an idle card
    EXPECT_EQ(Heartbeats(lDir), lAtPause);
    EXPECT_FALSE(lOut.contains("Пинг возобновлён."));

    // The load comes back: the heartbeat goes out again.
    lOut.clear();
    lSignal(SIGUSR2);
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return lOut.contains("Пинг возобновлён."); }))
        << lOut.toStdString();
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return Heartbeats(lDir) >= lAtPause + 2; }));

    lSignal(SIGTERM);
    ASSERT_TRUE(lRig.waitForFinished(10000));
    EXPECT_EQ(lRig.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lRig.exitCode(), 0) << lRig.readAllStandardError().toStdString();
}

// A card that went idle and came back before the watchdog's delay ran out
// rebooted nothing: when the program is killed minutes later (or the OS
// hangs), the next start journals a freeze, and the card's reason is in the
// run's note, which --journal shows.
TEST(GpuWatchEndToEndTest, ARecoveredCardThenAKillIsJournalledAsAFreeze) {
    testsupport::TTempDir lDir;
    const QString lExe = lDir.File("vartek");
    ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, lExe));
    lDir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\n");
    QProcessEnvironment lEnv = QProcessEnvironment::systemEnvironment();
    lEnv.remove("DISPLAY");
    lEnv.remove("WAYLAND_DISPLAY");
    lEnv.remove("QT_QPA_PLATFORM");
    lEnv.insert("XDG_CONFIG_HOME", lDir.File("xdg"));
    lEnv.insert("VARTEK_TEST_GPU_WATCH_MS", "1000");
    const auto lStartRig = [&](QProcess& aRig) {
        aRig.setProcessEnvironment(lEnv);
        aRig.setProgram(VARTEK_EMULATED_RIG);
        aRig.setArguments({"--amdgpu", "1", "--requests", lDir.File("requests.txt"), "--", lExe});
        aRig.start();
        return aRig.waitForStarted();
    };

    QProcess lRig;
    ASSERT_TRUE(lStartRig(lRig));
    QString lOut;
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return Heartbeats(lDir) >= 2; }));
    ::kill(static_cast<pid_t>(lRig.processId()), SIGUSR1);
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return lOut.contains("Пинг приостановлен!"); }))
        << lOut.toStdString();
    ::kill(static_cast<pid_t>(lRig.processId()), SIGUSR2);
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return lOut.contains("Пинг возобновлён."); }))
        << lOut.toStdString();
    const int lAtResume = Heartbeats(lDir);
    ASSERT_TRUE(ReadUntil(lRig, lOut, [&] { return Heartbeats(lDir) >= lAtResume + 2; }));

    const QString lDay = lDir.File(QDate::currentDate().toString("dd.MM.yyyy") + ".ini");
    TIniFile lJournal(lDay);
    ASSERT_TRUE(lJournal.Load());
    EXPECT_EQ(lJournal.ReadString("LOG_DATA", "RebootReson_1", "<absent>"), QString());
    const QString lWithdrawn = lJournal.ReadString("LOG_DATA", "WithdrawnReson_1", {});
    EXPECT_TRUE(lWithdrawn.contains(" GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 64 C°"))
        << lWithdrawn.toStdString();

    // Killed: no close path runs.
    const long lPid = QString::fromUtf8(lDir.Read("vartek.lock")).trimmed().toLong();
    ASSERT_GT(lPid, 0);
    ASSERT_EQ(::kill(pid_t(lPid), SIGKILL), 0);
    ASSERT_TRUE(lRig.waitForFinished(10000));

    QProcess lAgain;
    ASSERT_TRUE(lStartRig(lAgain));
    QString lOutAgain;
    ASSERT_TRUE(ReadUntil(lAgain, lOutAgain, [&] { return lOutAgain.contains(" 3 Успешно"); }));
    ::kill(static_cast<pid_t>(lAgain.processId()), SIGTERM);
    ASSERT_TRUE(lAgain.waitForFinished(10000));

    ASSERT_TRUE(lJournal.Load());
    EXPECT_EQ(lJournal.ReadString("LOG_DATA", "RebootReson_1", {}), "OS was frozen. Зависла ОС.");
    EXPECT_EQ(lJournal.ReadString("LOG_DATA", "WithdrawnReson_1", {}), lWithdrawn);
    EXPECT_EQ(lJournal.ReadString("LOG_DATA", "ClosedByOwner_1", "<absent>"), "<absent>");

    QProcess lTable;
    lTable.start(lExe, {"--dir", lDir.Path(), "--journal"});
    ASSERT_TRUE(lTable.waitForFinished(10000));
    const QString lText = QString::fromUtf8(lTable.readAllStandardOutput());
    EXPECT_TRUE(lText.contains("\nЗаметки:\n1  сняты после возобновления пинга: " + lWithdrawn))
        << lText.toStdString();
}

} // namespace
