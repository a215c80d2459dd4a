// The GPU load and temperature watch as the rig runs it, without a window:
// the adapters are listed by the program's own inventory from amdgpu and
// NVIDIA cards emulated in sysfs, AMD cards are read from their amdgpu sensor
// files and NVIDIA cards through a stand-in NVML found by the program's own
// dlopen.
#include "checks/GpuWatchReader.h"
#include "core/IniFile.h"
#include "device/EmulatedWatchdog.h"
#include "gpu/EmulatedAmdgpu.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"
#include "support/RigFixture.h"
#include "support/TestHttpServer.h"
#include "support/TimerDriver.h"
#include "support/UntilIdle.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

using testsupport::TEmulatedAmdgpu;
using testsupport::TEmulatedCard;
using testsupport::TEmulatedWatchdog;
using testsupport::TManualClock;
using testsupport::TNvmlStandin;
using testsupport::TNvmlVariant;
using testsupport::TRigFixture;
using testsupport::TStandinGate;
using testsupport::TTimerDriver;

namespace {

const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kResumed = QStringLiteral("Пинг возобновлён.");
const char kAmd1[] = "0000:01:00.0";
const char kAmd2[] = "0000:02:00.0";
const char kNvidia[] = "0000:03:00.0";
const QByteArray kAmdBox = "IsGPUMonitoringAMD=1\n";
const QByteArray kNvidiaBox = "IsGPUMonitoringNVIDIA=1\n";
const QByteArray kTempBox = "IsCheckGPUDegrices=1\n";
// Queries of one NVML reading that wait on a stand-in's gate.
constexpr int kNvmlQueries = 7;

// An RX 580 as amdgpu runs it; load in percent, temperature in °C.
TEmulatedCard Rx580(const std::string& aAddress, int aLoad, int aTemp) {
    TEmulatedCard lCard = TEmulatedCard::Polaris(aAddress, aLoad, aTemp * 1000, 1340, 2000);
    lCard.DeviceFiles["revision"] = "0xe7\n";
    return lCard;
}

// An AMD card that amdgpu does not run: the telemetry has no number for it.
TEmulatedCard Rx580OnRadeon(const char* aAddress) {
    TEmulatedCard lCard = TEmulatedCard::OtherDriver(aAddress, "radeon");
    lCard.DeviceFiles["revision"] = "0xe7\n";
    return lCard;
}

// "0000:0b:00.0" for bus 11.
std::string Address(int aBus) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "0000:%02x:00.0", aBus);
    return lText;
}

// A GTX 1060 6GB on the nvidia driver; its readings come from the NVML
// stand-in.
TEmulatedCard Gtx1060(const std::string& aAddress) {
    return TEmulatedCard::OtherDriver(aAddress, "nvidia");
}

std::string NvmlCard(const std::string& aAddress, int aLoad, int aTemp,
                     const char* aName = "NVIDIA GeForce GTX 1060 6GB") {
    return std::string("device bus=") + aAddress + " util=" + std::to_string(aLoad) +
           "/5 mem=3221225472/8589934592 temp=" + std::to_string(aTemp) +
           " clock=1500/4004 fan=55 power=143250 name=" + aName + "\n";
}

// The power series of a scrape of the rig's metrics endpoint, by the
// card's PCI address; also the whole text, for the message of a failure.
std::map<QString, QString> ScrapePower(quint16 aPort, QByteArray& aText) {
    QTcpSocket lSocket;
    lSocket.connectToHost(QHostAddress::LocalHost, aPort);
    if (!lSocket.waitForConnected(5000))
        return {};
    lSocket.write("GET /metrics HTTP/1.1\r\nHost: rig\r\n\r\n");
    QByteArray lAnswer;
    (void)QTest::qWaitFor(
        [&] {
            lAnswer += lSocket.readAll();
            return lSocket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    lAnswer += lSocket.readAll();
    aText = lAnswer.mid(lAnswer.indexOf("\r\n\r\n") + 4);
    static const QRegularExpression kSample(
        QStringLiteral(R"re(^vartek_gpu_power_watts\{.*pci="([^"]*)"\} (\S+)$)re"),
        QRegularExpression::MultilineOption);
    std::map<QString, QString> lByPci;
    for (const QRegularExpressionMatch& m : kSample.globalMatch(QString::fromUtf8(aText)))
        lByPci[m.captured(1)] = m.captured(2);
    return lByPci;
}

// The line and reason of an RX 580 at bus aBus, by default the one after
// its position (the cards of most rigs here sit on buses 1, 2, 3...).
QString AmdLine(int aPosition, int aLoad, int aTemp, int aBus = -1) {
    return QStringLiteral("#%1 AMD RX-580 занята %2, GPU:1340, Temp:%3 C° (PCI %4)")
        .arg(aPosition)
        .arg(aLoad)
        .arg(aTemp)
        .arg(QString::fromStdString(Address(aBus < 0 ? aPosition + 1 : aBus)));
}

QString AmdReason(int aPosition, int aLoad, int aTemp, int aBus = -1) {
    return QStringLiteral("GPU #%1 AMD RX-580 usage is %2, GPU: 1340, Temp: %3 C° (PCI %4)")
        .arg(aPosition)
        .arg(aLoad)
        .arg(aTemp)
        .arg(QString::fromStdString(Address(aBus < 0 ? aPosition + 1 : aBus)));
}

// Every line the rig says from the recorder's making (or its last Clear())
// on, with the moment it came, including those a pause of the heartbeat
// clears away again.
class TLogRecorder {
  public:
    explicit TLogRecorder(const TRigFixture& aFixture)
        : FFixture(aFixture), FFrom(aFixture.Said().size()) {}
    void Clear() { FFrom = FFixture.Said().size(); }
    QStringList Lines() const {
        QStringList lLines;
        for (qsizetype i = FFrom; i < FFixture.Said().size(); ++i)
            lLines << FFixture.Said()[i].Text;
        return lLines;
    }
    std::vector<QDateTime> Times() const {
        std::vector<QDateTime> lTimes;
        for (qsizetype i = FFrom; i < FFixture.Said().size(); ++i)
            lTimes.push_back(FFixture.Said()[i].At);
        return lTimes;
    }

  private:
    const TRigFixture& FFixture;
    qsizetype FFrom;
};

// A rig: its cards in sysfs, the NVIDIA library's stand-in, and the rig
// object in a folder of its own.
class TGpuRig {
  public:
    explicit TGpuRig(const std::vector<TEmulatedCard>& aCards, const std::string& aNvmlScript = {},
                     TNvmlVariant aVariant = TNvmlVariant::Current,
                     UMockdevTestbed* aShared = nullptr)
        : Sysfs(aShared), Nvml(aVariant) {
        for (const TEmulatedCard& lCard : aCards)
            Sysfs.AddCard(lCard);
        Nvml.SetScript(aNvmlScript);
        // Loaded afresh for this rig's cards and script.
        NVIDIA_Shutdown();
        AMD_Shutdown();
    }

    // Starts the program with these [SETTINGS] lines and waits for it to
    // have loaded the GPU libraries.
    TRig& Start(const QByteArray& aSettings) {
        F.Dir.Write("config.ini", "[SETTINGS]\n" + aSettings);
        R = &F.Start();
        EXPECT_TRUE(R->GpuTelemetry().WaitForPass(60000));
        Log.emplace(F);
        return *R;
    }

    // One pass of the watch, judged when its readings are back.
    void Pass() {
        R->tMonitorongGPUTimer();
        ASSERT_TRUE(R->GpuTelemetry().WaitForPass(60000));
    }

    QString Reason() const {
        return R->LogsList().empty() ? QString() : R->LogsList().back().LogRebootReson;
    }

    TEmulatedAmdgpu Sysfs;
    TNvmlStandin Nvml;
    TRigFixture F;
    TRig* R = nullptr;
    std::optional<TLogRecorder> Log;
};

class GpuWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
    }
};

TEST_F(GpuWatchTest, EdgeCasesOfAPass) {
    const struct {
        const char* Name;
        std::vector<TEmulatedCard> Cards;
        std::string Nvml;
        QByteArray Settings;
        QStringList Lines; // every line the pass gives the event log
        QString Reason;    // of the run, in the journal
        bool GPUIsDown;
        bool HeartbeatOn;
        std::function<void(TGpuRig&)> Before = {};
        std::function<void(TGpuRig&)> After = {};
        TNvmlVariant Variant = TNvmlVariant::Current;
    } cases[] = {
        {"load at the threshold passes",
         {Rx580(kAmd1, 90, 64)},
         "",
         kAmdBox,
         {AmdLine(0, 90, 64)},
         "",
         false,
         true},
        {"load below the threshold is down",
         {Rx580(kAmd1, 89, 64)},
         "",
         kAmdBox,
         {AmdLine(0, 89, 64), kPaused},
         AmdReason(0, 89, 64),
         true,
         false},
        {"temperature at the threshold passes",
         {Rx580(kAmd1, 100, 50)},
         "",
         kTempBox,
         {},
         "",
         false,
         true},
        {"temperature below the threshold is down",
         {Rx580(kAmd1, 100, 49)},
         "",
         kTempBox,
         {kPaused},
         AmdReason(0, 100, 49),
         true,
         false},
        {"two AMD cards, the first idle: its line only",
         {Rx580(kAmd1, 0, 64), Rx580(kAmd2, 100, 64)},
         "",
         kAmdBox,
         {AmdLine(0, 0, 64), kPaused},
         AmdReason(0, 0, 64),
         true,
         false},
        {"all healthy while the internet probe holds the pause",
         {Rx580(kAmd1, 100, 64)},
         "",
         kAmdBox,
         {AmdLine(0, 100, 64)},
         "",
         false,
         false,
         [](TGpuRig& r) {
             r.R->SetInetIsDown(true);
             r.R->TogglePause();
         }},
        {"idle but warm: the temperature section does not undo the load section",
         {Rx580(kAmd1, 0, 60)},
         "",
         kAmdBox + kTempBox,
         {AmdLine(0, 0, 60), kPaused},
         AmdReason(0, 0, 60),
         true,
         false},
        {"idle and cooled down: both sections find it down",
         {Rx580(kAmd1, 0, 40)},
         "",
         kAmdBox + kTempBox,
         {AmdLine(0, 0, 40), kPaused},
         AmdReason(0, 0, 40),
         true,
         false},
        {"temperature check alone reads every card",
         {Rx580(kAmd1, 100, 64), Gtx1060(kNvidia)},
         NvmlCard(kNvidia, 97, 61),
         kTempBox,
         {},
         "",
         false,
         true,
         {},
         [](TGpuRig& r) {
             EXPECT_EQ(r.R->VideoList().Items[0].GPUTemperature, 64);
             EXPECT_EQ(r.R->VideoList().Items[1].GPUTemperature, 61);
             EXPECT_EQ(r.R->VideoList().Items[1].GPUUsagePercent, 97);
         }},
        {"temperature check alone: a cold card is down with its reading",
         {Rx580(kAmd1, 100, 64), Gtx1060(kNvidia)},
         NvmlCard(kNvidia, 97, 45),
         kTempBox,
         {kPaused},
         "GPU #1 NVIDIA GTX 1060 6GB usage is 97, Mem: 38, Temp: 45 C° (PCI 0000:03:00.0)",
         true,
         false},
        {"an NVIDIA card after two AMD cards is read by its address",
         {Rx580(kAmd1, 100, 64), Rx580(kAmd2, 100, 64), Gtx1060(kNvidia)},
         NvmlCard(kNvidia, 95, 61),
         kNvidiaBox,
         {"#2 NVIDIA GTX 1060 6GB занята 95, Mem:38, Temp:61 C° (PCI 0000:03:00.0)"},
         "",
         false,
         true,
         [](TGpuRig& r) { r.Nvml.ClearCalls(); },
         [](TGpuRig& r) {
             EXPECT_EQ(r.Nvml.CountCalls("nvmlDeviceGetHandleByPciBusId_v2 00000000:03:00.0"), 1);
             EXPECT_EQ(r.Nvml.CountCalls("nvmlDeviceGetHandleByIndex"), 0);
         }},
        {"... and by its place among the NVIDIA cards where NVML cannot look addresses up",
         {Rx580(kAmd1, 100, 64), Rx580(kAmd2, 100, 64), Gtx1060(kNvidia)},
         NvmlCard(kNvidia, 95, 61),
         kNvidiaBox,
         {"#2 NVIDIA GTX 1060 6GB занята 95, Mem:38, Temp:61 C° (PCI 0000:03:00.0)"},
         "",
         false,
         true,
         [](TGpuRig& r) { r.Nvml.ClearCalls(); },
         [](TGpuRig& r) {
             EXPECT_EQ(r.Nvml.CountCalls("nvmlDeviceGetHandleByIndex 0"), 1);
             EXPECT_EQ(r.Nvml.CountCalls("nvmlDeviceGetHandleByIndex 2"), 0);
         },
         TNvmlVariant::Legacy},
        {"an AMD card the telemetry has no number for could not be read",
         {Rx580OnRadeon(kAmd1)},
         "",
         kAmdBox,
         {"#0 AMD RX-580 занята -1, GPU:-1, Temp:-1 C° (PCI 0000:01:00.0)", kPaused},
         "GPU #0 AMD RX-580 could not be read, usage is -1, GPU: -1, Temp: -1 C° (PCI "
         "0000:01:00.0)",
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TGpuRig lRig(c.Cards, c.Nvml, c.Variant);
        lRig.Start(c.Settings);
        if (c.Before)
            c.Before(lRig);
        lRig.Log->Clear();
        lRig.Pass();
        EXPECT_EQ(lRig.Log->Lines(), c.Lines);
        EXPECT_EQ(lRig.Reason(), c.Reason);
        EXPECT_EQ(lRig.R->GPUIsDown(), c.GPUIsDown);
        EXPECT_EQ(lRig.R->TPingWD.Enabled(), c.HeartbeatOn);
        if (c.After)
            c.After(lRig);
    }
}

TEST_F(GpuWatchTest, FirstPassComesOneMinuteAfterTheStartDelay) {
    const struct {
        const char* ResetAfter;
        int FirstMinute;
    } cases[] = {
        {"3", 4}, {"5", 6}, {"0", 4}, // refused at start: the delay in force is 3 minutes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ResetAfter);
        TGpuRig lRig({Rx580(kAmd1, 100, 64)});
        TRig& rig =
            lRig.Start(QByteArray("IsGPUMonitoringAMD=1\nResetAfter=") + c.ResetAfter + "\n");
        lRig.Log->Clear();
        TTimerDriver lTimers(lRig.F.Clock, {&rig.tWaitGPUScan, &rig.tMonitorongGPU});
        lTimers.AfterFire = [&](TTimer&) { ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000)); };
        lTimers.Advance((c.FirstMinute * 60 - 1) * 1000);
        EXPECT_TRUE(lRig.Log->Lines().isEmpty());
        lTimers.Advance(60 * 60 * 1000 + 1000);
        ASSERT_EQ(lRig.Log->Times().size(), 61u); // one pass a minute from then on
        EXPECT_EQ(lRig.Log->Times()[0].time(), QTime(8, c.FirstMinute, 0));
        EXPECT_EQ(lRig.Log->Times()[1].time(), QTime(8, c.FirstMinute + 1, 0));
        EXPECT_EQ(lRig.Log->Lines()[0], AmdLine(0, 100, 64));
        EXPECT_FALSE(rig.tWaitGPUScan.Enabled());
    }
}

// Unticking a box clears what its section found: the heartbeat runs again
// unless another check still holds it, and the next pass skips the section.
TEST_F(GpuWatchTest, UntickingABoxClearsWhatItsSectionFound) {
    for (const bool lInternetDown : {false, true}) {
        SCOPED_TRACE(lInternetDown ? "the internet probe holds it too" : "the section alone");
        TGpuRig lRig({Rx580(kAmd1, 0, 64)});
        TRig& rig = lRig.Start("IsGPUMonitoringAMD=1\n");
        rig.SetInetIsDown(lInternetDown);
        lRig.Pass();
        ASSERT_FALSE(rig.TPingWD.Enabled());

        lRig.Log->Clear();
        rig.SetSwitch(&TConfigFields::FIsGPUMonitoringAMD, 0);
        QStringList lExpected = {"Выключено отслеживание AMD GPUs"};
        if (!lInternetDown)
            lExpected << kResumed;
        EXPECT_EQ(lRig.Log->Lines(), lExpected);
        EXPECT_EQ(rig.TPingWD.Enabled(), !lInternetDown);
        EXPECT_FALSE(rig.GPUIsDown());
        TIniFile lIni(rig.ConfigFileName());
        ASSERT_TRUE(lIni.Load());
        EXPECT_EQ(lIni.ReadString("SETTINGS", "IsGPUMonitoringAMD", {}), "0");
        EXPECT_EQ(rig.IsGPUMonitoringAMD(), 0);

        lRig.Log->Clear();
        lRig.Pass();
        EXPECT_TRUE(lRig.Log->Lines().isEmpty()); // no line, no reading, no decision
        EXPECT_EQ(rig.VideoList().Items[0].GPUUsagePercent, 0);
    }
}

TEST_F(GpuWatchTest, ABoxUntickedWhileTheCardsAreReadSkipsItsSection) {
    TStandinGate lGate;
    ASSERT_TRUE(lGate.Valid());
    TGpuRig lRig({Gtx1060(kNvidia)}, NvmlCard(kNvidia, 0, 64));
    TRig& rig = lRig.Start("IsGPUMonitoringNVIDIA=1\n");
    lRig.Nvml.SetScript("block " + lGate.Name() + "\n" + NvmlCard(kNvidia, 0, 64));
    rig.tMonitorongGPUTimer();
    rig.SetSwitch(&TConfigFields::FIsGPUMonitoringNVIDIA, 0);
    lRig.Log->Clear();
    lGate.Release(kNvmlQueries);
    ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
    EXPECT_TRUE(lRig.Log->Lines().isEmpty());
    EXPECT_TRUE(rig.TPingWD.Enabled());
}

TEST_F(GpuWatchTest, AStuckDriverIsASickRigAndItsLateReadingsAreDropped) {
    // Twelve cards on a rig with its watchdog; the NVIDIA driver gets stuck
    // on the sixth card.
    TEmulatedWatchdog lBus;
    lBus.AddDevice();
    std::vector<TEmulatedCard> lCards;
    std::string lScript;
    for (int i = 1; i <= 12; ++i) {
        char lAddress[16];
        std::snprintf(lAddress, sizeof lAddress, "0000:%02x:00.0", i);
        lCards.push_back(Gtx1060(lAddress));
        lScript += NvmlCard(lAddress, 95, 61);
    }
    TStandinGate lGate;
    ASSERT_TRUE(lGate.Valid());
    TGpuRig lRig(lCards, lScript, TNvmlVariant::Current, lBus.Testbed());
    TRig& rig = lRig.Start("IsGPUMonitoringNVIDIA=1\n");
    ASSERT_EQ(rig.VideoList().Count(), 12);
    lRig.Nvml.SetScript("block " + lGate.Name() + "\n" + lScript);

    // The pass waits in the driver; the rig does not.
    rig.tMonitorongGPUTimer();
    EXPECT_TRUE(rig.GpuTelemetry().Busy());
    lBus.ClearRecords();
    for (int i = 0; i < 3; ++i)
        rig.TPingWDTimer();
    EXPECT_EQ(lBus.Requests().size(), 3u);

    // Five cards come back, the sixth does not, and the next tick finds it so.
    lGate.Release(5 * kNvmlQueries);
    QElapsedTimer lWaited;
    lWaited.start();
    while (lRig.Nvml.CountCalls("nvmlDeviceGetUtilizationRates") < 6 && lWaited.elapsed() < 60000)
        QThread::msleep(1);
    lRig.Log->Clear();
    rig.tMonitorongGPUTimer();
    const QString lStuckReason =
        "GPU #5 NVIDIA GTX 1060 6GB usage is -1, Mem: -1, Temp: -1 C° (PCI 0000:06:00.0)";
    EXPECT_EQ(lRig.Reason(), lStuckReason);
    EXPECT_TRUE(rig.GPUIsDown());
    EXPECT_FALSE(rig.TPingWD.Enabled());
    QStringList lExpected;
    for (int i = 0; i < 5; ++i)
        lExpected << QStringLiteral(
                         "#%1 NVIDIA GTX 1060 6GB занята 95, Mem:38, Temp:61 C° (PCI %2)")
                         .arg(i)
                         .arg(QString::fromStdString(Address(i + 1)));
    lExpected << "#5 NVIDIA GTX 1060 6GB занята -1, Mem:-1, Temp:-1 C° (PCI 0000:06:00.0)"
              << kPaused
              << "Драйвер видеокарты #5 NVIDIA GTX 1060 6GB не отвечает: показания не получены.";
    EXPECT_EQ(lRig.Log->Lines(), lExpected);
    EXPECT_EQ(lRig.F.LogKind(lRig.F.LogLines().size() - 1), ekError);

    // The driver comes back: what it read so late is not this minute's.
    lRig.Log->Clear();
    lGate.Release(100);
    ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
    EXPECT_TRUE(lRig.Log->Lines().isEmpty());
    EXPECT_FALSE(rig.TPingWD.Enabled());

    lRig.Nvml.SetScript(lScript);
    lRig.Pass();
    EXPECT_FALSE(rig.GPUIsDown());
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_EQ(lRig.Log->Lines().size(), 13);
    EXPECT_EQ(lRig.Log->Lines().back(), kResumed);
}

// The libraries load on the telemetry's threads, not on the rig's.
TEST_F(GpuWatchTest, StartUpNamesTheCardsFromTheDriverAndLoadsTheLibrariesOffTheWindow) {
    {
        SCOPED_TRACE("driver up");
        TGpuRig lRig({Gtx1060(kNvidia)}, NvmlCard(kNvidia, 95, 61, "NVIDIA GeForce GTX 1060 3GB"));
        TRig& rig = lRig.Start("IsGPUMonitoringNVIDIA=1\n");
        EXPECT_EQ(rig.VideoList().Items.at(0).ModelName, "GTX 1060 3GB");
        EXPECT_TRUE(Initialize_NVIDIA_OK);
    }
    {
        SCOPED_TRACE("driver stuck in its initialisation");
        TStandinGate lGate;
        ASSERT_TRUE(lGate.Valid());
        TGpuRig lRig({Gtx1060(kNvidia)},
                     "init_block " + lGate.Name() + "\n" +
                         NvmlCard(kNvidia, 95, 61, "NVIDIA GeForce GTX 1060 3GB"));
        lRig.F.Dir.Write("config.ini", "[SETTINGS]\nIsGPUMonitoringNVIDIA=1\n");
        QElapsedTimer lStart;
        lStart.start();
        TRig& rig = lRig.F.Start();
        EXPECT_LT(lStart.elapsed(), 30000);
        EXPECT_EQ(rig.VideoList().Items.at(0).ModelName, "GTX 1060 6GB"); // from pci.ids
        lRig.R = &rig;
        lRig.Log.emplace(lRig.F);
        rig.tMonitorongGPUTimer();
        EXPECT_EQ(
            lRig.Log->Lines(),
            QStringList({"#0 NVIDIA GTX 1060 6GB занята -1, Mem:-1, Temp:-1 C° (PCI 0000:03:00.0)",
                         kPaused, "Драйвер видеокарт NVIDIA не отвечает: показания не получены."}));
        EXPECT_EQ(
            lRig.Reason(),
            "GPU #0 NVIDIA GTX 1060 6GB usage is -1, Mem: -1, Temp: -1 C° (PCI 0000:03:00.0)");

        lGate.Release(10);
        ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
        lRig.Log->Clear();
        lRig.Pass();
        EXPECT_EQ(lRig.Log->Lines(), QStringList({"#0 NVIDIA GTX 1060 6GB занята 95, Mem:38, "
                                                  "Temp:61 C° (PCI 0000:03:00.0)",
                                                  kResumed}));
    }
    {
        SCOPED_TRACE("no driver");
        TGpuRig lRig({Gtx1060(kNvidia), Rx580(kAmd1, 100, 64)});
        lRig.Nvml.Remove();
        TRig& rig = lRig.Start("IsCheckGPUDegrices=1\n");
        const QStringList lLines = lRig.F.LogLines().filter("Телеметрия");
        ASSERT_EQ(lLines.size(), 1) << lRig.F.LogLines().join('\n').toStdString();
        EXPECT_TRUE(lLines[0].startsWith("Телеметрия NVIDIA недоступна: "))
            << lLines[0].toStdString();
        EXPECT_FALSE(rig.GpuTelemetry().Busy());
    }
}

// One gate for every section: the three rigs where one section used to undo
// another's finding keep the heartbeat stopped on the wire from the first
// pass on; a healthy rig's heartbeat goes out every second while the passes
// run, never stopped and restarted by one.
TEST_F(GpuWatchTest, SickRigsStayStoppedAndAHealthyRigTicksEverySecond) {
    const struct {
        const char* Name;
        std::vector<TEmulatedCard> Cards;
        std::string Nvml;
        QByteArray Settings;
        QString Reason; // empty: a healthy rig
    } rigs[] = {
        {"AMD-only rig with a dead card, the NVIDIA box ticked too",
         {Rx580(kAmd1, 100, 64), Rx580(kAmd2, 0, 64)},
         "",
         kAmdBox + kNvidiaBox,
         AmdReason(1, 0, 64)},
        {"a dead AMD card beside busy NVIDIA cards",
         {Rx580(kAmd1, 0, 64), Gtx1060(kNvidia)},
         NvmlCard(kNvidia, 95, 61),
         kAmdBox + kNvidiaBox,
         AmdReason(0, 0, 64)},
        {"a card at 0 % but warm, load and temperature checks on",
         {Rx580(kAmd1, 0, 60)},
         "",
         kAmdBox + kTempBox,
         AmdReason(0, 0, 60)},
        {"a healthy mixed rig, every box ticked",
         {Rx580(kAmd1, 100, 64), Rx580(kAmd2, 100, 64), Gtx1060(kNvidia)},
         NvmlCard(kNvidia, 95, 61),
         kAmdBox + kNvidiaBox + kTempBox,
         ""},
    };
    for (const auto& r : rigs) {
        SCOPED_TRACE(r.Name);
        TEmulatedWatchdog lBus;
        lBus.AddDevice();
        TGpuRig lRig(r.Cards, r.Nvml, TNvmlVariant::Current, lBus.Testbed());
        TRig& rig = lRig.Start("ResetAfter=1\n" + r.Settings);
        lRig.Log->Clear();
        lBus.ClearRecords();

        // Six minutes: the first pass at minute 2, then one a minute.
        TTimerDriver lTimers(lRig.F.Clock, {&rig.TPingWD, &rig.tWaitGPUScan, &rig.tMonitorongGPU});
        std::vector<qint64> lTicks, lPasses;
        lTimers.AfterFire = [&](TTimer& aTimer) {
            if (&aTimer == &rig.TPingWD)
                lTicks.push_back(lTimers.Elapsed());
            if (&aTimer == &rig.tMonitorongGPU) {
                lPasses.push_back(lTimers.Elapsed());
                ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
            }
        };
        lTimers.Advance(6 * 60 * 1000);
        ASSERT_EQ(lPasses, (std::vector<qint64>{120000, 180000, 240000, 300000, 360000}));

        qint64 lLargestGap = 0;
        for (std::size_t i = 1; i < lTicks.size(); ++i)
            lLargestGap = std::max(lLargestGap, lTicks[i] - lTicks[i - 1]);
        int lHeartbeatsOnTheWire = 0;
        for (const auto& lRequest : lBus.Requests())
            lHeartbeatsOnTheWire += lRequest.wValue == 0 && lRequest.bRequest == 18 ? 1 : 0;
        EXPECT_EQ(lHeartbeatsOnTheWire, int(lTicks.size()));
        const int lPauses = int(lRig.Log->Lines().count(kPaused));
        const int lResumes = int(lRig.Log->Lines().count(kResumed));
        if (r.Reason.isEmpty()) {
            RecordProperty("largest_heartbeat_gap_ms", int(lLargestGap));
            EXPECT_EQ(lTicks.size(), 360u);
            EXPECT_EQ(lLargestGap, 1000);
            EXPECT_EQ(lPauses + lResumes, 0);
            EXPECT_TRUE(rig.TPingWD.Enabled());
        } else {
            ASSERT_FALSE(lTicks.empty());
            EXPECT_LE(lTicks.back(), lPasses.front()); // silent from the first pass on
            EXPECT_EQ(lLargestGap, 1000);
            EXPECT_EQ(lPauses, 1);
            EXPECT_EQ(lResumes, 0);
            EXPECT_FALSE(rig.TPingWD.Enabled());
            EXPECT_TRUE(rig.GPUIsDown());
            EXPECT_EQ(lRig.Reason(), r.Reason);
        }
    }
}

// On-board graphics (an APU's) beside four mining cards: not listed, not
// read, and its 2 % load does not stop the heartbeat.
TEST_F(GpuWatchTest, AnApuBesideFourCardsIsLeftOutAndTheRigIsFed) {
    std::vector<TEmulatedCard> lCards = {TEmulatedCard::Apu(Address(0x0b), 2)};
    for (int lBus = 1; lBus <= 4; ++lBus)
        lCards.push_back(Rx580(Address(lBus), 100, 64));
    TGpuRig lRig(lCards);
    TRig& rig = lRig.Start(kAmdBox);
    ASSERT_EQ(rig.VideoList().Count(), 4);
    EXPECT_EQ(rig.VideoList().AMD_Devices_Count, 4);
    for (const TVideoDeviceItem& lItem : rig.VideoList().Items)
        EXPECT_NE(lItem.PciAddress, "0000:0b:00.0");
    const QStringList lStart = lRig.F.LogLines();
    EXPECT_TRUE(lStart.contains("Обнаружено 4 AMD видеокарт:"));
    EXPECT_FALSE(lStart.contains("# 4 AMD vega"));

    lRig.Pass();
    QStringList lExpected;
    for (int i = 0; i < 4; ++i)
        lExpected << AmdLine(i, 100, 64);
    EXPECT_EQ(lRig.Log->Lines(), lExpected);
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_FALSE(rig.GPUIsDown());
}

// A card that falls off the bus is named on every later pass; the cards
// after it keep their own readings.
TEST_F(GpuWatchTest, ACardThatFallsOffTheBusStaysTheOneNamed) {
    const int lLoads[] = {97, 98, 99, 96};
    std::vector<TEmulatedCard> lCards;
    for (int i = 0; i < 4; ++i)
        lCards.push_back(Rx580(Address(i + 1), lLoads[i], 64));
    TGpuRig lRig(lCards);
    TRig& rig = lRig.Start(kAmdBox);
    lRig.Pass();
    ASSERT_TRUE(rig.TPingWD.Enabled());

    lRig.Sysfs.RemoveCard(1);
    const QString lLost = "#1 AMD RX-580 занята -1, GPU:-1, Temp:-1 C° (PCI 0000:02:00.0)";
    for (int lPass = 1; lPass <= 3; ++lPass) {
        SCOPED_TRACE(lPass);
        lRig.Log->Clear();
        lRig.Pass();
        QStringList lExpected = {AmdLine(0, 97, 64), lLost};
        if (lPass == 1)
            lExpected << kPaused;
        EXPECT_EQ(lRig.Log->Lines(), lExpected);
        EXPECT_EQ(lRig.Reason(),
                  "GPU #1 AMD RX-580 usage is -1, GPU: -1, Temp: -1 C° (PCI 0000:02:00.0)");
        EXPECT_FALSE(rig.TPingWD.Enabled());
        EXPECT_EQ(rig.VideoList().Items[2].GPUUsagePercent, 99);
        EXPECT_EQ(rig.VideoList().Items[3].GPUUsagePercent, 96);
    }
}

// GPUExclude: a card listed there at start is shown once as excluded,
// never read or counted; one the owner adds on the GPU page is saved at
// once and judged no more from the next pass.
TEST_F(GpuWatchTest, ExcludedCardsAreNeitherReadNorCounted) {
    TGpuRig lRig({Rx580(Address(1), 100, 64), Rx580(Address(2), 0, 64), Rx580(Address(3), 0, 64),
                  Rx580(Address(4), 100, 64)});
    TRig& rig = lRig.Start(kAmdBox + "GPUExclude=0000:03:00.0, bogus\n");
    ASSERT_EQ(rig.VideoList().Count(), 3);
    EXPECT_EQ(rig.VideoList().AMD_Devices_Count, 3);
    ASSERT_EQ(rig.VideoList().ExcludedItems.size(), 1u);
    const QStringList lStart = lRig.F.LogLines();
    const qsizetype lFirst = lStart.indexOf("Обнаружено 3 AMD видеокарт:");
    ASSERT_GE(lFirst, 0) << lStart.join('\n').toStdString();
    EXPECT_EQ(
        lStart.mid(lFirst, 7),
        QStringList({"Обнаружено 3 AMD видеокарт:", "# 0 AMD rx-580 (PCI 0000:01:00.0)",
                     "# 1 AMD rx-580 (PCI 0000:02:00.0)", "# 2 AMD rx-580 (PCI 0000:04:00.0)",
                     "Обнаружено 0 nVidia видеокарт:",
                     "Не отслеживается (GPUExclude): AMD rx-580 0000:03:00.0",
                     "GPUExclude: не PCI-адрес (пример: 0000:0c:00.0), пропущено: «bogus»."}));
    EXPECT_EQ(lRig.F.LogKind(lFirst + 6), ekError);
    EXPECT_TRUE(lRig.F.Dir.Read("13.12.2024.ini").contains("AMD_CARDS_COUNT_1=3\n"));

    lRig.Pass();
    EXPECT_EQ(lRig.Log->Lines(), QStringList({AmdLine(0, 100, 64), AmdLine(1, 0, 64), kPaused}));
    EXPECT_EQ(lRig.Reason(), AmdReason(1, 0, 64));

    // The owner leaves the dead card out too, while the watch runs: saved
    // at once, and a pass without it runs at once.
    rig.tMonitorongGPU.SetEnabled(true);
    lRig.Log->Clear();
    rig.SetGPUExclude("0000:03:00.0, 02:00.0");
    ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
    TIniFile lIni(rig.ConfigFileName());
    ASSERT_TRUE(lIni.Load());
    EXPECT_EQ(lIni.ReadString("SETTINGS", "GPUExclude", {}), "0000:03:00.0, 02:00.0");
    EXPECT_EQ(lRig.Log->Lines(),
              QStringList({"Видеокарта 0000:02:00.0 больше не отслеживается.", AmdLine(0, 100, 64),
                           AmdLine(2, 100, 64, 4), kResumed}));
    EXPECT_TRUE(rig.TPingWD.Enabled());

    // Taking a card out of the list again: one watched since the start is
    // judged at once, one left out at start only after a restart.
    lRig.Log->Clear();
    rig.SetGPUExclude("");
    EXPECT_EQ(lRig.Log->Lines(),
              QStringList({"Видеокарта 0000:02:00.0 снова отслеживается.",
                           "Видеокарта 0000:03:00.0 будет отслеживаться после перезапуска "
                           "программы."}));
}

// A hung NVIDIA library at start holds up only its own cards: the AMD
// cards are read and the rig fed while the NVIDIA box is off; with the box
// ticked, the NVIDIA card is down and the red line names its driver.
TEST_F(GpuWatchTest, AHungNvidiaLibraryHoldsUpOnlyItsOwnCards) {
    using TVendor = TGpuReadRequest::TVendor;
    TStandinGate lGate;
    ASSERT_TRUE(lGate.Valid());
    TGpuRig lRig({Rx580(kAmd1, 100, 64), Rx580(kAmd2, 100, 64), Gtx1060(kNvidia)},
                 "init_block " + lGate.Name() + "\n" + NvmlCard(kNvidia, 95, 61));
    lRig.F.Dir.Write("config.ini", "[SETTINGS]\n" + kAmdBox);
    TRig& rig = lRig.F.Start();
    lRig.R = &rig;
    ASSERT_TRUE(rig.GpuTelemetry().WaitForJob(TVendor::AMD, 60000));
    EXPECT_TRUE(rig.GpuTelemetry().Busy(TVendor::NVIDIA));
    lRig.Log.emplace(lRig.F);

    for (int lPass = 0; lPass < 2; ++lPass) {
        lRig.Log->Clear();
        rig.tMonitorongGPUTimer();
        ASSERT_TRUE(rig.GpuTelemetry().WaitForJob(TVendor::AMD, 60000));
        EXPECT_EQ(lRig.Log->Lines(), QStringList({AmdLine(0, 100, 64), AmdLine(1, 100, 64)}));
        EXPECT_TRUE(rig.TPingWD.Enabled());
    }

    rig.SetSwitch(&TConfigFields::FIsGPUMonitoringNVIDIA, 1);
    lRig.Log->Clear();
    rig.tMonitorongGPUTimer();
    ASSERT_TRUE(rig.GpuTelemetry().WaitForJob(TVendor::AMD, 60000));
    EXPECT_EQ(
        lRig.Log->Lines(),
        QStringList({AmdLine(0, 100, 64), AmdLine(1, 100, 64),
                     "#2 NVIDIA GTX 1060 6GB занята -1, Mem:-1, Temp:-1 C° (PCI 0000:03:00.0)",
                     kPaused, "Драйвер видеокарт NVIDIA не отвечает: показания не получены."}));
    EXPECT_EQ(lRig.F.LogKind(lRig.F.LogLines().size() - 1), ekError);
    EXPECT_EQ(lRig.Reason(),
              "GPU #2 NVIDIA GTX 1060 6GB usage is -1, Mem: -1, Temp: -1 C° (PCI 0000:03:00.0)");
    EXPECT_FALSE(rig.TPingWD.Enabled());
}

// Each card's power draw reaches the metrics endpoint with the other
// readings of its pass: AMD from either of amdgpu's files, NVIDIA from
// NVML. A card that gives none has no power series at all, and one that
// stops giving it loses the series at the next pass.
TEST_F(GpuWatchTest, EachCardsPowerDrawReachesTheMetricsEndpoint) {
    TEmulatedCard lAverage = Rx580(kAmd1, 100, 64);
    lAverage.HwmonFiles["power1_average"] = "135250000\n";
    TEmulatedCard lInput = Rx580(kAmd2, 100, 64);
    lInput.HwmonFiles["power1_input"] = "98000000\n";
    const std::string kNvidiaWithout = Address(5);
    TGpuRig lRig(
        {lAverage, lInput, Gtx1060(kNvidia), Rx580(Address(4), 100, 64), Gtx1060(kNvidiaWithout)},
        NvmlCard(kNvidia, 95, 61) + "device bus=" + kNvidiaWithout +
            " util=95/5 mem=3221225472/8589934592 temp=61 clock=1500/4004 fan=55\n");
    const quint16 lPort = testsupport::UnusedLoopbackPort();
    TRig& rig = lRig.Start(kAmdBox + kNvidiaBox + QByteArray("[METRICS]\nEnabled=1\nPort=") +
                           QByteArray::number(lPort) + "\n");
    ASSERT_EQ(rig.MetricsPort(), lPort);
    ASSERT_EQ(rig.VideoList().Count(), 5);

    lRig.Pass();
    QByteArray lText;
    const std::map<QString, QString> lExpected = {
        {"0000:01:00.0", "135"}, {"0000:02:00.0", "98"}, {"0000:03:00.0", "143"}};
    EXPECT_EQ(ScrapePower(lPort, lText), lExpected) << lText.toStdString();
    EXPECT_TRUE(lText.contains("# TYPE vartek_gpu_power_watts gauge\n"));
    EXPECT_FALSE(lText.contains(" -1\n")) << lText.toStdString();
    // The log lines and the verdict are those of a pass without power.
    EXPECT_TRUE(lRig.Log->Lines().contains(AmdLine(0, 100, 64)));
    EXPECT_TRUE(rig.TPingWD.Enabled());

    lRig.Sysfs.RemoveHwmonFile(0, "power1_average");
    lRig.Pass();
    EXPECT_EQ(ScrapePower(lPort, lText),
              (std::map<QString, QString>{{"0000:02:00.0", "98"}, {"0000:03:00.0", "143"}}))
        << lText.toStdString();
}

// A miner restart for an idle card: the card is judged when the wait ends.
// The watch ticks every minute from its start, whereas the wait runs from
// the moment a pass came back; when the pass that asked for the restart
// came back late (here 3 s), the tick before the wait's end held the card
// back and the pause came with the next one, two minutes after the restart.
TEST_F(GpuWatchTest, AnIdleCardIsJudgedWhenTheRestartsWaitEnds) {
    testsupport::TTempDir lScripts;
    const QString lScript = lScripts.WriteExecutable(
        "restart.sh", "#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\n");
    TGpuRig lRig({Rx580(kAmd1, 0, 64)});
    TRig& rig = lRig.Start("IsGPUMonitoringAMD=1\n[SAFETY]\nMinerRestartCommand='" +
                           lScript.toUtf8() + "'\nMinerRestartWaitMin=1\n");
    TTimerDriver lTimers(lRig.F.Clock,
                         {&rig.tWaitGPUScan, &rig.tMonitorongGPU, &rig.tGpuRestartWait});
    int lPasses = 0;
    qint64 lRestartAt = -1;
    qint64 lPausedAt = -1;
    lTimers.AfterFire = [&](TTimer& aTimer) {
        if (&aTimer == &rig.tMonitorongGPU && lPasses++ == 0)
            lRig.F.Clock.Set(lRig.F.Clock.Now().addSecs(3)); // a slow first pass
        ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !rig.MinerRestartRunning(); }));
        if (lRestartAt < 0 && lScripts.Exists("runs"))
            lRestartAt = lTimers.Elapsed();
        if (lPausedAt < 0 && !rig.TPingWD.Enabled())
            lPausedAt = lTimers.Elapsed();
    };
    lTimers.Advance(8 * 60 * 1000);
    // A minute after the watch starts, which is ResetAfter after the start.
    const qint64 lFirstPass = 4 * 60 * 1000;
    EXPECT_EQ(lRestartAt, lFirstPass);
    EXPECT_EQ(lPausedAt, lFirstPass + 60000);
    EXPECT_EQ(lRig.Reason(), AmdReason(0, 0, 64));
    EXPECT_EQ(lScripts.Read("runs"), "run\n");
}

} // namespace
