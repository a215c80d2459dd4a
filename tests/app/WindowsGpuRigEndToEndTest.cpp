// The real vartek.exe under Wine with stand-in ADL and NVML libraries
// beside it, as a rig's driver installs them: the cards come from the
// libraries (bus numbers, several logical adapters per card), whatever
// Windows' display list holds, each card has one number everywhere and its
// PCI address names it.
#include "app/WindowsRig.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <windows.h>

using testsupport::TWindowsRig;

namespace {

// A stand-in's script beside it, replaced whole: the library never reads
// half a script.
void WriteScript(const TWindowsRig& aRig, const QString& aLibrary, const QByteArray& aText) {
    const QString lScript = aRig.Folder() + "/" + aLibrary + ".script";
    QFile lNew(lScript + ".new");
    ASSERT_TRUE(lNew.open(QIODevice::WriteOnly));
    lNew.write(aText);
    lNew.close();
    ASSERT_TRUE(::MoveFileExW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(lNew.fileName()).utf16()),
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(lScript).utf16()),
        MOVEFILE_REPLACE_EXISTING));
}

QString Address(int aBus) {
    return QStringLiteral("0000:%1:00.0").arg(aBus, 2, 16, QLatin1Char('0'));
}

// An RX 580 on bus aBus with aLogical logical adapters, at aLoad %.
QByteArray AmdCard(int aBus, int aLogical, int aLoad) {
    return QStringLiteral("adapter logical=%1 bus=%2 activity=134000/200000/%3 temp=64000 fan=55 "
                          "name=Radeon RX 580 Series\n")
        .arg(aLogical)
        .arg(aBus)
        .arg(aLoad)
        .toUtf8();
}

QByteArray NvidiaCard(int aBus, int aLoad) {
    return QStringLiteral("device bus=%1 util=%2/5 mem=3221225472/8589934592 temp=61 "
                          "clock=1500/4004 fan=50 power=120000 name=NVIDIA GeForce GTX 1060 6GB\n")
        .arg(Address(aBus))
        .arg(aLoad)
        .toUtf8();
}

void Install(TWindowsRig& aRig, const char* aBuilt, const QString& aName) {
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(aBuilt), aRig.Folder() + "/" + aName));
}

QString Calls(const TWindowsRig& aRig, const QString& aLibrary) {
    QFile lFile(aRig.Folder() + "/" + aLibrary + ".calls");
    return lFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(lFile.readAll()) : QString();
}

// GET /metrics of the program's endpoint; empty when it does not answer.
QString Metrics(quint16 aPort) {
    QTcpSocket lSocket;
    lSocket.connectToHost(QHostAddress::LocalHost, aPort);
    if (!lSocket.waitForConnected(5000))
        return {};
    lSocket.write("GET /metrics HTTP/1.0\r\n\r\n");
    QByteArray lReply;
    while (lSocket.waitForReadyRead(5000))
        lReply += lSocket.readAll();
    return QString::fromUtf8(lReply);
}

// The value of one metrics line that starts with aSeries; empty when none.
QString MetricValue(const QString& aMetrics, const QString& aSeries) {
    for (const QString& lLine : aMetrics.split('\n'))
        if (lLine.startsWith(aSeries))
            return lLine.section(' ', -1).trimmed();
    return {};
}

} // namespace

// Four RX 580s whose ADL lists 1, 4 or 8 logical adapters each, read once a
// second: the start-up lists four cards at their addresses, and each pass
// reads every card through its own first adapter.
TEST(WindowsGpuRigEndToEndTest, FourAdlCardsAreListedOnceAndEachIsReadByItsOwnBus) {
    for (int lLogical : {1, 4, 8}) {
        SCOPED_TRACE(lLogical);
        TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\nGPUDownPercent=50\n");
        Install(rig, VARTEK_ADL_STANDIN, "atiadlxx.dll");
        QByteArray lScript;
        for (int lBus = 1; lBus <= 4; ++lBus)
            lScript += AmdCard(lBus, lLogical, 90 + lBus);
        WriteScript(rig, "atiadlxx.dll", lScript);
        rig.SetEnv("VARTEK_TEST_GPU_WATCH_MS", "1000");
        ASSERT_TRUE(rig.Start());

        ASSERT_TRUE(rig.Says(QStringLiteral("#3 AMD RX-580 занята 94, GPU:1340, Temp:64 C° (PCI "
                                            "0000:04:00.0)")))
            << rig.Out.toStdString();
        EXPECT_TRUE(rig.Out.contains(QStringLiteral("Обнаружено 4 AMD видеокарт:")))
            << rig.Out.toStdString();
        for (int lBus = 1; lBus <= 4; ++lBus) {
            const int lPosition = lBus - 1;
            EXPECT_TRUE(rig.Out.contains(
                QStringLiteral("# %1 AMD rx-580 (PCI %2)").arg(lPosition).arg(Address(lBus))));
            EXPECT_TRUE(rig.Out.contains(QStringLiteral("#%1 AMD RX-580 занята %2, GPU:1340, "
                                                        "Temp:64 C° (PCI %3)")
                                             .arg(lPosition)
                                             .arg(90 + lBus)
                                             .arg(Address(lBus))));
            EXPECT_TRUE(Calls(rig, "atiadlxx.dll")
                            .contains(QStringLiteral("ADL_Overdrive5_CurrentActivity_Get %1\n")
                                          .arg(lPosition * lLogical)));
        }
        EXPECT_FALSE(rig.Out.contains(QStringLiteral("Пинг приостановлен!")));
        EXPECT_TRUE(rig.Journal().contains("AMD_CARDS_COUNT_1=4")) << rig.Journal().toStdString();
    }
}

// A mixed rig: two AMD cards around an NVIDIA one, all busy, fed; the
// NVIDIA card is "#1" in the listing, the watch line and the journal, with
// its address, once it idles and the heartbeat stops.
TEST(WindowsGpuRigEndToEndTest, AMixedRigIsFedAndAnIdleCardIsNamedByItsNumberAndAddress) {
    TWindowsRig rig("[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\n"
                    "IsGPUMonitoringNVIDIA=1\n");
    Install(rig, VARTEK_ADL_STANDIN, "atiadlxx.dll");
    Install(rig, VARTEK_NVML_STANDIN, "nvml.dll");
    WriteScript(rig, "atiadlxx.dll", AmdCard(1, 4, 100) + AmdCard(4, 4, 100));
    WriteScript(rig, "nvml.dll", NvidiaCard(3, 97));
    rig.SetEnv("VARTEK_TEST_GPU_WATCH_MS", "1000");
    ASSERT_TRUE(rig.Start());

    const QString lNvidiaLine =
        QStringLiteral("#1 NVIDIA GTX 1060 6GB занята %1, Mem:38, Temp:61 C° (PCI 0000:03:00.0)");
    ASSERT_TRUE(rig.Says(lNvidiaLine.arg(97))) << rig.Out.toStdString();
    for (const QString& lLine :
         {QStringLiteral("# 0 AMD rx-580 (PCI 0000:01:00.0)"),
          QStringLiteral("# 2 AMD rx-580 (PCI 0000:04:00.0)"),
          QStringLiteral("# 1 NVIDIA GTX 1060 6GB (PCI 0000:03:00.0)"),
          QStringLiteral("#0 AMD RX-580 занята 100, GPU:1340, Temp:64 C° (PCI 0000:01:00.0)"),
          QStringLiteral("#2 AMD RX-580 занята 100, GPU:1340, Temp:64 C° (PCI 0000:04:00.0)")})
        EXPECT_TRUE(rig.Out.contains(lLine)) << lLine.toStdString() << "\n"
                                             << rig.Out.toStdString();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands(0).size() >= 3; })) << rig.Out.toStdString();
    EXPECT_FALSE(rig.Out.contains(QStringLiteral("Пинг приостановлен!")));
    const QByteArray lCounts = rig.Journal();
    EXPECT_TRUE(lCounts.contains("AMD_CARDS_COUNT_1=2") &&
                lCounts.contains("NVIDIA_CARDS_COUNT_1=1"))
        << lCounts.toStdString();

    WriteScript(rig, "nvml.dll", NvidiaCard(3, 0));
    ASSERT_TRUE(rig.Says(QStringLiteral("Пинг приостановлен!"))) << rig.Out.toStdString();
    EXPECT_TRUE(rig.Out.contains(lNvidiaLine.arg(0))) << rig.Out.toStdString();
    const QByteArray lReason = QStringLiteral("GPU #1 NVIDIA GTX 1060 6GB usage is 0, Mem: 38, "
                                              "Temp: 61 C° (PCI 0000:03:00.0)")
                                   .toUtf8();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Journal().contains(lReason); }))
        << rig.Journal().toStdString();
}

// A card falls off the bus: ADL lists it no more and the indices of the
// cards after it shift. It keeps its number and name and reads -1; the rig
// is blamed on it alone, and the others keep their own readings under their
// own numbers.
TEST(WindowsGpuRigEndToEndTest, ALostCardKeepsItsNumberAndTheOthersKeepTheirReadings) {
    const quint16 lPort = testsupport::UnusedLoopbackPort();
    TWindowsRig rig(QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\n"
                                   "GPUDownPercent=50\n[METRICS]\nEnabled=1\nAddress=127.0.0.1\n"
                                   "Port=%1\n")
                        .arg(lPort)
                        .toUtf8());
    Install(rig, VARTEK_ADL_STANDIN, "atiadlxx.dll");
    const auto lRigWithout = [](int aLostBus) {
        QByteArray lScript;
        for (int lBus = 1; lBus <= 4; ++lBus)
            if (lBus != aLostBus)
                lScript += AmdCard(lBus, 8, 90 + lBus);
        return lScript;
    };
    WriteScript(rig, "atiadlxx.dll", lRigWithout(0));
    rig.SetEnv("VARTEK_TEST_GPU_WATCH_MS", "1000");
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Says(QStringLiteral("#3 AMD RX-580 занята 94"))) << rig.Out.toStdString();

    WriteScript(rig, "atiadlxx.dll", lRigWithout(2));
    ASSERT_TRUE(rig.Says(QStringLiteral("Пинг приостановлен!"))) << rig.Out.toStdString();
    EXPECT_TRUE(rig.Out.contains(
        QStringLiteral("#1 AMD RX-580 занята -1, GPU:-1, Temp:-1 C° (PCI 0000:02:00.0)")))
        << rig.Out.toStdString();
    const QByteArray lReason =
        QStringLiteral("GPU #1 AMD RX-580 usage is -1, GPU: -1, Temp: -1 C° (PCI 0000:02:00.0)")
            .toUtf8();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Journal().contains(lReason); }))
        << rig.Journal().toStdString();
    EXPECT_FALSE(rig.Journal().contains("GPU #3")) << rig.Journal().toStdString();

    // The cards after the lost one are read through their shifted indices,
    // under their own numbers and addresses.
    QString lMetrics;
    ASSERT_TRUE(rig.RunUntil([&] {
        lMetrics = Metrics(lPort);
        return MetricValue(lMetrics, "vartek_gpu_down{index=\"1\"") == "1";
    })) << lMetrics.toStdString();
    // A value that could not be read is no sample.
    EXPECT_EQ(MetricValue(lMetrics, "vartek_gpu_load_percent{index=\"1\""), QString());
    for (int lBus : {1, 3, 4}) {
        const QString lSeries =
            QStringLiteral("vartek_gpu_load_percent{index=\"%1\"").arg(lBus - 1);
        EXPECT_EQ(MetricValue(lMetrics, lSeries), QString::number(90 + lBus)) << lBus;
        EXPECT_TRUE(lMetrics.contains(QRegularExpression(QRegularExpression::escape(lSeries) +
                                                         "[^}]*pci=\"" + Address(lBus) + "\"")))
            << lMetrics.toStdString();
    }
}
