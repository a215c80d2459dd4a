// The real vartek.exe under Wine on a stand-in watchdog (libusb0.dll beside
// it): the heartbeat's rhythm and values on the wire, the miner console test
// with a real cmd.exe that the test starts and ends, and the checks that
// stop the heartbeat, each through a stand-in the program finds beside
// itself: an ADL card that goes idle, a ping.exe whose requests time out.
#include "app/WindowsRig.h"
#include "checks/PingReports.h"
#include "platform/Processes.h"
#include "support/PingStandin.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <windows.h>

using testsupport::TTestHttpServer;
using testsupport::TUsbControl;
using testsupport::TWindowsRig;

namespace {

const QByteArray kHealthyMiner =
    "<html><body><font color=\"#00ff00\">GPUs: 1: 30.061 MH/s (6)</font></body></html>";

// Nothing more reaches the watchdog: the heartbeat and the power-hold pair
// have stopped, so the device reboots the rig.
void ExpectUnfed(TWindowsRig& aRig) {
    const qsizetype lAtPause = aRig.Commands().size();
    aRig.RunFor(3500);
    EXPECT_EQ(aRig.Commands().size(), lAtPause) << "the watchdog is still fed";
}

int CommandInterpreters() {
    const std::vector<std::string> lNames = platform::processNames();
    return int(std::count_if(lNames.begin(), lNames.end(), [](const std::string& aName) {
        return QString::fromStdString(aName).compare("cmd.exe", Qt::CaseInsensitive) == 0;
    }));
}

// The owner's console: a command interpreter waiting for input.
class TConsole {
  public:
    TConsole() {
        FProcess.start(QStringLiteral("C:/windows/system32/cmd.exe"), {});
        FProcess.waitForStarted(30000);
    }
    ~TConsole() { End(); }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    void End() {
        FProcess.kill();
        FProcess.waitForFinished(30000);
    }

  private:
    QProcess FProcess;
};

TEST(WindowsRigEndToEndTest, FedEverySecondWhileTheConsoleRunsAndNotOnceItEnds) {
    ASSERT_EQ(CommandInterpreters(), 0) << "another cmd.exe runs in this Wine prefix";
    TTestHttpServer lMiner;
    ASSERT_TRUE(lMiner.IsListening());
    lMiner.SetPage(kHealthyMiner);
    TConsole lConsole;
    ASSERT_TRUE(lConsole.Running());
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\nResetAfter=3\nPowerAfter=7\n"
                    "IsMolexMonitorON=1\nIsPingClaymore=1\nClaymoreAddr=127.0.0.1\n"
                    "ClaymorePort=" +
                    lMiner.PortText().toUtf8() + "\n");
    rig.SetEnv("VARTEK_TEST_MINER_MS", "1000");
    ASSERT_TRUE(rig.Start());

    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands(0).size() >= 9; })) << rig.Out.toStdString();
    ASSERT_TRUE(rig.Says(QStringLiteral("Загруженность видеокарт в Phoenix")))
        << rig.Out.toStdString();
    const QList<TUsbControl> lAll = rig.Commands();
    const QList<TUsbControl> lFed = testsupport::WithValue(lAll, 0);
    for (const TUsbControl& c : lAll) {
        EXPECT_EQ(c.RequestType, 0x40);
        EXPECT_EQ(c.Request, 18);
        EXPECT_EQ(c.Size, 0);
        EXPECT_EQ(c.Timeout, 5000);
    }
    // Three minutes: 180 on every heartbeat.
    for (const TUsbControl& c : lFed)
        EXPECT_EQ(c.Index, 180);
    // One a second: never two at once, none left out.
    const QList<qint64> lIntervals = testsupport::Intervals(lFed);
    for (const qint64 lMs : lIntervals)
        EXPECT_TRUE(lMs >= 500 && lMs <= 2000) << lMs << " ms between two heartbeats";
    const double lMean = double(lFed.last().Ms - lFed.first().Ms) / lIntervals.size();
    EXPECT_GE(lMean, 900);
    EXPECT_LE(lMean, 1200);
    // The power-hold pair every three seconds, Molex watched.
    const QList<TUsbControl> lHold = testsupport::WithValue(lAll, 3);
    const QList<TUsbControl> lMolex = testsupport::WithValue(lAll, 4);
    ASSERT_GE(lHold.size(), 2);
    for (const TUsbControl& c : lHold)
        EXPECT_EQ(c.Index, 7);
    for (const TUsbControl& c : lMolex)
        EXPECT_EQ(c.Index, 2);
    EXPECT_GE(lMolex.size(), lHold.size() - 1);
    EXPECT_EQ(lAll.size(), lFed.size() + lHold.size() + lMolex.size());
    for (const qint64 lMs : testsupport::Intervals(lHold))
        EXPECT_TRUE(lMs >= 2000 && lMs <= 4500) << lMs << " ms between two power-hold commands";
    EXPECT_FALSE(rig.Out.contains(QStringLiteral("WatchDog не подключен!")));
    EXPECT_FALSE(rig.Out.contains(QStringLiteral("Пинг приостановлен!")));

    lConsole.End();
    ASSERT_TRUE(rig.Says(QStringLiteral("Phoenix не отвечает. Ожидаем перезагрузки.")))
        << rig.Out.toStdString();
    const qsizetype lAtPause = rig.Commands().size();
    rig.RunFor(3500);
    EXPECT_EQ(rig.Commands().size(), lAtPause) << "the watchdog is still fed";
    EXPECT_TRUE(rig.Out.contains(QStringLiteral("Пинг приостановлен!")));
    // A missing console records no reason: the reboot is a freeze.
    EXPECT_FALSE(rig.Journal().contains("RebootReson")) << rig.Journal().toStdString();
}

// The driver installed while the program runs: said once before, used
// without a restart after.
TEST(WindowsRigEndToEndTest, ALibusbInstalledWhileItRunsIsUsedWithoutARestart) {
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\n");
    ASSERT_TRUE(rig.Usb().Remove());
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Says(QStringLiteral("0 WatchDog не подключен!"))) << rig.Out.toStdString();
    // The console folds repeated lines; the heartbeat goes on trying.
    rig.RunFor(3000);
    EXPECT_EQ(rig.Out.count(QStringLiteral("0 Не найдена библиотека libusb0.dll: ")), 1)
        << rig.Out.toStdString();

    ASSERT_TRUE(rig.Usb().Install(testsupport::TLibUsb0Variant::Complete));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands(0).size() >= 2; })) << rig.Out.toStdString();
    EXPECT_TRUE(rig.Out.contains(QStringLiteral("3 Успешно передали пакет устройству WatchDog")));
    EXPECT_EQ(rig.Out.count(QStringLiteral("Не найдена библиотека libusb0.dll")), 1);
}

// A watchdog whose transfers fail: the journal names the USB driver as the
// reason while they do, and withdraws it at the first heartbeat that gets
// through.
TEST(WindowsRigEndToEndTest, FailingTransfersAreJournalledUntilAHeartbeatGetsThrough) {
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\n");
    rig.Usb().SetScript("device\nfail control_msg -116\n");
    ASSERT_TRUE(rig.Start());
    const QByteArray lReason = "RebootReson_1=The driver of USB controller not respond.";
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Journal().contains(lReason); }))
        << rig.Out.toStdString() << rig.Journal().toStdString();
    EXPECT_TRUE(
        rig.Out.contains(QStringLiteral("Код: [-116] Текст: \"stand-in: control_msg failed\"")))
        << rig.Out.toStdString();

    rig.Usb().Plug();
    ASSERT_TRUE(rig.Says(QStringLiteral("3 Успешно передали пакет устройству WatchDog")));
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.Journal().contains(lReason); }))
        << rig.Journal().toStdString();
}

// One RX 580 behind ADL, fed while it works, unfed once it idles, with the
// card named in the journal.
TEST(WindowsRigEndToEndTest, AnAdlCardThatGoesIdleStopsTheHeartbeatWithItsReason) {
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\n");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARTEK_ADL_STANDIN), rig.Folder() + "/atiadlxx.dll"));
    const auto lCard = [&](int aPercent) {
        // Replaced whole: the stand-in never reads half a script.
        const QString lScript = rig.Folder() + "/atiadlxx.dll.script";
        QFile lNew(lScript + ".new");
        ASSERT_TRUE(lNew.open(QIODevice::WriteOnly));
        lNew.write(QByteArray("adapter activity=134000/200000/") + QByteArray::number(aPercent) +
                   " temp=64000 fan=55\n");
        lNew.close();
        ASSERT_TRUE(::MoveFileExW(
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(lNew.fileName()).utf16()),
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(lScript).utf16()),
            MOVEFILE_REPLACE_EXISTING));
    };
    lCard(100);
    // Wine lists one adapter of its own; the card's eight outputs, as
    // Windows lists them, come from the test.
    QStringList lOutputs;
    for (int i = 0; i < 8; ++i)
        lOutputs << QStringLiteral("Radeon RX 580 Series");
    rig.SetEnv("VARTEK_TEST_DISPLAY_DEVICES", lOutputs.join('|'));
    rig.SetEnv("VARTEK_TEST_GPU_WATCH_MS", "1000");
    ASSERT_TRUE(rig.Start());

    ASSERT_TRUE(rig.Says(QStringLiteral("#0 AMD RX-580 занята 100, GPU:1340, Temp:64 C°")))
        << rig.Out.toStdString();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands(0).size() >= 3; })) << rig.Out.toStdString();
    EXPECT_FALSE(rig.Out.contains(QStringLiteral("Пинг приостановлен!")));

    lCard(0);
    ASSERT_TRUE(rig.Says(QStringLiteral("Пинг приостановлен!"))) << rig.Out.toStdString();
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.Journal().contains("GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 64 C");
    })) << rig.Journal().toStdString();
    ExpectUnfed(rig);
}

// The internet probe through a ping.exe beside the program: Windows' reports
// in the console's code page, fed while the replies come, unfed once the
// requests time out, with the probe's reason in the journal.
TEST(WindowsRigEndToEndTest, APingThatTimesOutStopsTheHeartbeatWithItsReason) {
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=1\nPingIPAddress=127.0.0.1\n");
    const QString lBeside = rig.Folder() + "/ping.exe";
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARTEK_PING_STANDIN), lBeside));
    const testsupport::TPingStandin lPing(testsupport::TPingStandin::TInPlace{lBeside});
    const auto lAnswer = [&](const char* aReport, int aExitCode) {
        lPing.Script({"print " + lPing.Report(testsupport::InCodePage(
                                     QString::fromUtf8(pingreports::Named(aReport)), ::GetOEMCP())),
                      QStringLiteral("exit %1").arg(aExitCode)});
    };
    lAnswer("WindowsEnglishSuccess", 0);
    rig.SetEnv("VARTEK_TEST_PING_MS", "2000");
    ASSERT_TRUE(rig.Start());

    // The "e" is Latin, as the program has always shown it.
    ASSERT_TRUE(rig.Says(QStringLiteral("2 Интернет подключeн"))) << rig.Out.toStdString();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands(0).size() >= 3; })) << rig.Out.toStdString();
    EXPECT_FALSE(rig.Out.contains(QStringLiteral("Пинг приостановлен!")));

    lAnswer("WindowsEnglishAllTimeouts", 1);
    ASSERT_TRUE(rig.Says(QStringLiteral("Пинг приостановлен!"))) << rig.Out.toStdString();
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.Journal().contains("RebootReson_1=Internet. Пропал доступ к Интернет.");
    })) << rig.Journal().toStdString();
    ExpectUnfed(rig);
}

// One GET of the program's metrics over loopback; the whole answer.
QByteArray Metrics(quint16 aPort) {
    QTcpSocket lSocket;
    lSocket.connectToHost(QHostAddress::LocalHost, aPort);
    if (!lSocket.waitForConnected(5000))
        return {};
    lSocket.write("GET /metrics HTTP/1.0\r\n\r\n");
    QByteArray lAnswer;
    while (lSocket.state() == QAbstractSocket::ConnectedState && lSocket.waitForReadyRead(5000))
        lAnswer += lSocket.readAll();
    return lAnswer + lSocket.readAll();
}

// Checks that cannot run on a rig: ping given an address ping.exe would
// take for an option, and the AMD box ticked with no atiadlxx.dll beside
// the program (Wine has none of its own). Each says so in red once, the rig
// stays fed, nothing is journalled, and the metrics name both.
TEST(WindowsRigEndToEndTest, ChecksThatCannotRunLeaveTheRigFed) {
    const quint16 lPort = testsupport::UnusedLoopbackPort();
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=1\nPingIPAddress=-t\n"
                    "IsGPUMonitoringAMD=1\n[METRICS]\nEnabled=1\nAddress=127.0.0.1\nPort=" +
                    QByteArray::number(lPort) + "\n");
    ASSERT_FALSE(QFile::exists(rig.Folder() + "/atiadlxx.dll"));
    QStringList lOutputs;
    for (int i = 0; i < 8; ++i)
        lOutputs << QStringLiteral("Radeon RX 580 Series");
    rig.SetEnv("VARTEK_TEST_DISPLAY_DEVICES", lOutputs.join('|'));
    rig.SetEnv("VARTEK_TEST_GPU_WATCH_MS", "1000");
    rig.SetEnv("VARTEK_TEST_PING_MS", "1000");
    ASSERT_TRUE(rig.Start());

    const QString lPing =
        QStringLiteral("0 Internet. Проверка не выполнена: адрес «-t» не передан ping");
    const QString lGpu = QStringLiteral(
        "0 Загруженность AMD GPU не проверяется: не загружена библиотека телеметрии AMD");
    ASSERT_TRUE(rig.Says(lPing)) << rig.Out.toStdString();
    ASSERT_TRUE(rig.Says(lGpu)) << rig.Out.toStdString();
    const qsizetype lFed = rig.Commands(0).size();
    rig.RunFor(4000);
    EXPECT_GE(rig.Commands(0).size(), lFed + 2) << "the watchdog is no longer fed";
    EXPECT_EQ(rig.Out.count(lPing), 1) << rig.Out.toStdString();
    EXPECT_EQ(rig.Out.count(lGpu), 1) << rig.Out.toStdString();
    EXPECT_FALSE(rig.Out.contains(QStringLiteral("Пинг приостановлен!"))) << rig.Out.toStdString();
    EXPECT_FALSE(rig.Journal().contains("RebootReson")) << rig.Journal().toStdString();
    const QByteArray lMetrics = Metrics(lPort);
    EXPECT_TRUE(lMetrics.contains("vartek_check_error{check=\"internet\"} 1\n"))
        << lMetrics.toStdString();
    EXPECT_TRUE(lMetrics.contains("vartek_check_error{check=\"gpu\"} 1\n"));
    EXPECT_TRUE(lMetrics.contains("vartek_heartbeat_paused 0\n"));
}

// Copies started beside a running one, over and over: on its folder each is
// refused by the folder lock and ends; on a folder of its own each finds the
// watchdog taken (the same stand-in device name) and feeds it nothing.
// Neither holds up the first copy's heartbeat.
TEST(WindowsRigEndToEndTest, CopiesStartedBesideItLeaveItsHeartbeatAlone) {
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\n");
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands(0).size() >= 3; })) << rig.Out.toStdString();
    const qsizetype lBefore = rig.Commands(0).size() - 1;
    QProcessEnvironment lEnv = QProcessEnvironment::systemEnvironment();
    lEnv.insert("QT_QPA_PLATFORM", "offscreen");
    const auto lStart = [&](QProcess& aCopy, const QString& aFolder) {
        aCopy.setProcessEnvironment(lEnv);
        aCopy.setWorkingDirectory(aFolder);
        aCopy.start(aFolder + "/vartek.exe", {QStringLiteral("--headless")});
        if (aCopy.waitForStarted(60000))
            return true;
        // Wine on a loaded machine now and then fails a process creation
        // outright; that says nothing of the first copy, so try once more.
        std::printf("a copy did not start (%s): once more\n", qPrintable(aCopy.errorString()));
        aCopy.start(aFolder + "/vartek.exe", {QStringLiteral("--headless")});
        return aCopy.waitForStarted(60000);
    };
    int lCopies = 0;
    int lRefused = 0;
    QElapsedTimer lTime;
    lTime.start();
    while (lTime.elapsed() < 15000) {
        QProcess lCopy;
        ASSERT_TRUE(lStart(lCopy, rig.Folder()));
        ASSERT_TRUE(lCopy.waitForFinished(60000));
        ++lCopies;
        lRefused +=
            lCopy.exitCode() == 1 && QString::fromUtf8(lCopy.readAllStandardError())
                                         .contains(QStringLiteral("уже работает другая копия"));
        rig.RunFor(10);
    }
    EXPECT_EQ(lRefused, lCopies);

    testsupport::TTempDir lOther;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARTEK_EXECUTABLE), lOther.File("vartek.exe")));
    lOther.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
    const testsupport::TLibUsb0Testbed lOtherUsb(lOther.Path());
    ASSERT_TRUE(lOtherUsb.Installed());
    int lTold = 0;
    for (int i = 0; i < 3; ++i) {
        QProcess lCopy;
        ASSERT_TRUE(lStart(lCopy, lOther.Path()));
        QElapsedTimer lRunning;
        lRunning.start();
        QString lOut;
        while (lRunning.elapsed() < 4000 && !lOut.contains(QStringLiteral("уже кормит другая"))) {
            rig.RunFor(100);
            lOut += QString::fromUtf8(lCopy.readAllStandardOutput());
        }
        lTold += lOut.contains(QStringLiteral("уже кормит другая программа"));
        lCopy.kill();
        lCopy.waitForFinished(30000);
    }
    EXPECT_EQ(lTold, 3);
    EXPECT_EQ(lOtherUsb.Controls().size(), 0) << "the other program fed the watchdog";

    rig.RunFor(1500);
    const QList<TUsbControl> lFed = rig.Commands(0).mid(lBefore);
    ASSERT_GE(lFed.size(), 15);
    qint64 lLongest = 0;
    for (const qint64 lMs : testsupport::Intervals(lFed)) {
        EXPECT_TRUE(lMs >= 500 && lMs <= 2000) << lMs << " ms between two heartbeats";
        lLongest = std::max(lLongest, lMs);
    }
    std::printf("%d copies on its folder, 3 on another: %lld heartbeats, the longest gap %lld ms\n",
                lCopies, static_cast<long long>(lFed.size()), static_cast<long long>(lLongest));
}

} // namespace
