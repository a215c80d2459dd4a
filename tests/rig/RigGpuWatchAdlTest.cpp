// The rig's GPU watch, without a window, on the cards of a display list, as
// Windows lists them, read through a stand-in ADL that the program's own
// loader finds: beside the executable on Windows, on LD_LIBRARY_PATH on
// Linux.
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"
#include "stats/MetricsExposition.h"
#include "support/RigFixture.h"

#include <QDir>

#include <gtest/gtest.h>

using testsupport::TAdlStandin;
using testsupport::TNvmlStandin;
using testsupport::TRigFixture;
using testsupport::TStandinGate;

namespace {

const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kResumed = QStringLiteral("Пинг возобновлён.");

// One RX 580 at entries 1-8, ADL adapter 0; load in percent, °C.
std::string AdlCard(int aLoad, int aTemp) {
    return "adapter activity=134000/200000/" + std::to_string(aLoad) +
           " temp=" + std::to_string(aTemp * 1000) + " fan=55\n";
}

// Every line the rig says from the moment this is made, those a pause
// clears away included.
class TLogLines {
  public:
    explicit TLogLines(TRig& aRig) {
        FConnection = QObject::connect(
            &aRig, &TRig::LogLine, &aRig, [this](const QString& aLine, int) { Lines << aLine; },
            Qt::DirectConnection);
    }
    ~TLogLines() { QObject::disconnect(FConnection); }
    QStringList Lines;

  private:
    QMetaObject::Connection FConnection;
};

// The day journals' text beside config.ini.
QString JournalText(const TRigFixture& aFixture) {
    QString lText;
    const QDir lDir(aFixture.Dir.Path());
    for (const QString& lName : lDir.entryList({QStringLiteral("*.ini")}, QDir::Files))
        if (lName != QLatin1String("config.ini"))
            lText += QString::fromUtf8(aFixture.Dir.Read(lName));
    return lText;
}

class GpuWatchAdlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        NVIDIA_Shutdown();
        AMD_Shutdown();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(GpuWatchAdlTest, IdleCardPausesTheHeartbeatAndABusyOneResumesIt) {
    TAdlStandin lAdl;
    lAdl.SetScript(AdlCard(100, 64));
    TRigFixture f;
    for (int i = 0; i < 8; ++i)
        f.DisplayDeviceStrings << QStringLiteral("Radeon RX 580 Series");
    f.Dir.Write("config.ini", "[SETTINGS]\nIsGPUMonitoringAMD=1\n");
    TRig& rig = f.Start();
    ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
    ASSERT_EQ(rig.VideoList().Count(), 1);
    EXPECT_EQ(rig.VideoList().Items[0].ATIadlxxId, 0);
    EXPECT_TRUE(f.LogLines().contains(QStringLiteral("# 0 AMD rx-580")))
        << f.LogLines().join('\n').toStdString();
    ASSERT_TRUE(rig.TPingWD.Enabled());
    TLogLines lLog(rig);

    const auto lPass = [&] {
        lLog.Lines.clear();
        rig.tMonitorongGPUTimer();
        ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
    };
    lPass();
    EXPECT_EQ(lLog.Lines,
              QStringList{QStringLiteral("#0 AMD RX-580 занята 100, GPU:1340, Temp:64 C°")});
    EXPECT_TRUE(rig.TPingWD.Enabled());

    // The card drops to 0 %.
    lAdl.SetScript(AdlCard(0, 64));
    lPass();
    EXPECT_EQ(
        lLog.Lines,
        QStringList({QStringLiteral("#0 AMD RX-580 занята 0, GPU:1340, Temp:64 C°"), kPaused}));
    EXPECT_TRUE(rig.GPUIsDown());
    EXPECT_FALSE(rig.TPingWD.Enabled());
    const QString lReason = QStringLiteral("GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 64 C°");
    ASSERT_FALSE(rig.LogsList().empty());
    EXPECT_EQ(rig.LogsList().back().LogRebootReson, lReason);
    EXPECT_TRUE(JournalText(f).contains(lReason)) << JournalText(f).toStdString();
    EXPECT_EQ(lAdl.CountCalls("ADL_Overdrive5_CurrentActivity_Get 0"), 2);

    // Busy again.
    lAdl.SetScript(AdlCard(97, 66));
    lPass();
    EXPECT_EQ(lLog.Lines.back(), kResumed);
    EXPECT_FALSE(rig.GPUIsDown());
    EXPECT_TRUE(rig.TPingWD.Enabled());
}

// A box ticked for a vendor whose library cannot be loaded: its cards
// cannot be judged, which a reboot would not mend. Red line, the rig fed,
// nothing journalled, the state in the card table and the metrics. A
// library that loads but fails (the driver crashed) is a sick rig.
TEST_F(GpuWatchAdlTest, ALibraryThatCannotBeLoadedGivesNoVerdict) {
    struct TCase {
        const char* Name;
        const char* Config;
        bool AdlPresent;
        std::string AdlScript;
        bool NvmlPresent;
        QStringList Displays;
        QString RedLine; // empty: a sick rig
        QString Reason;  // journalled
    };
    QStringList lRx580;
    for (int i = 0; i < 8; ++i)
        lRx580 << QStringLiteral("Radeon RX 580 Series");
    QStringList lMixed = {QStringLiteral("AMD Radeon RX 6600")};
    for (int i = 0; i < 4; ++i)
        lMixed << QStringLiteral("NVIDIA GeForce GTX 1060 6GB");
    const TCase lCases[] = {
        {"the AMD box without ADL", "IsGPUMonitoringAMD=1", false, "", false, lRx580,
         "Загруженность AMD GPU не проверяется: не загружена библиотека телеметрии AMD", ""},
        {"the NVIDIA and temperature boxes without NVML, ADL reading the AMD card",
         "IsGPUMonitoringAMD=1\nIsGPUMonitoringNVIDIA=1\nIsCheckGPUDegrices=1", true,
         AdlCard(100, 64), false, lMixed,
         "Загруженность NVIDIA GPU не проверяется: не загружена библиотека телеметрии NVIDIA", ""},
        {"ADL present but failing: a sick rig", "IsGPUMonitoringAMD=1", true,
         "create -1\n" + AdlCard(100, 64), false, lRx580, "",
         "GPU #0 AMD RX-580 usage is -1, GPU: -1, Temp: -1 C°"},
    };
    for (const TCase& c : lCases) {
        SCOPED_TRACE(c.Name);
        // Each case loads the libraries afresh.
        AMD_Shutdown();
        NVIDIA_Shutdown();
        TAdlStandin lAdl;
        lAdl.SetScript(c.AdlScript);
        if (!c.AdlPresent)
            lAdl.Remove();
        TNvmlStandin lNvml;
        if (!c.NvmlPresent)
            lNvml.Remove();
        TRigFixture f;
        f.DisplayDeviceStrings = c.Displays;
        f.Dir.Write("config.ini", "[SETTINGS]\n" + QByteArray(c.Config) + "\n");
        TRig& rig = f.Start();
        // The libraries are loaded off the rig's thread; their word comes after.
        TLogLines lLog(rig);
        ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
        if (!c.AdlPresent) {
            EXPECT_EQ(lLog.Lines.filter(QStringLiteral("Телеметрия AMD недоступна: ")).size(), 1)
                << lLog.Lines.join('\n').toStdString();
            EXPECT_EQ(lLog.Lines.filter(QString::fromLatin1(testsupport::kAdlFileName)).size(), 1);
        }
        for (int lPass = 0; lPass < 2; ++lPass) {
            rig.tMonitorongGPUTimer();
            ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
        }
        const QByteArray lMetrics = MetricsExposition(rig.MetricsSnapshot());
        if (c.RedLine.isEmpty()) {
            EXPECT_TRUE(rig.GPUIsDown()) << lLog.Lines.join('\n').toStdString();
            EXPECT_FALSE(rig.TPingWD.Enabled());
            EXPECT_EQ(rig.LogsList().back().LogRebootReson, c.Reason);
            EXPECT_TRUE(lMetrics.contains(R"(vartek_check_error{check="gpu"} 0)"));
            continue;
        }
        // Said once for the streak, after the library's own word at start.
        EXPECT_EQ(lLog.Lines.filter(c.RedLine).size(), 1) << lLog.Lines.join('\n').toStdString();
        EXPECT_FALSE(lLog.Lines.contains(kPaused)) << lLog.Lines.join('\n').toStdString();
        EXPECT_FALSE(rig.GPUIsDown());
        EXPECT_TRUE(rig.TPingWD.Enabled());
        EXPECT_EQ(rig.LogsList().back().LogRebootReson, QString());
        EXPECT_FALSE(JournalText(f).contains(QStringLiteral("usage is")))
            << JournalText(f).toStdString();
        EXPECT_TRUE(lMetrics.contains(R"(vartek_check_error{check="gpu"} 1)"))
            << lMetrics.toStdString();
        EXPECT_TRUE(lMetrics.contains(R"(vartek_check_down{check="gpu"} 0)"));
        int lUnjudged = 0;
        for (const TVideoDeviceItem& lItem : rig.VideoList().Items)
            lUnjudged += lItem.NoLibrary ? 1 : 0;
        EXPECT_EQ(lUnjudged, 1);
    }
}

// A hung NVIDIA library at start holds up only its own cards: the AMD card
// is read and the rig fed while the NVIDIA box is off; with the box ticked,
// the NVIDIA card is down and the red line names its driver.
TEST_F(GpuWatchAdlTest, AHungNvidiaLibraryHoldsUpOnlyItsOwnCards) {
    using TVendor = TGpuReadRequest::TVendor;
    TStandinGate lGate;
    ASSERT_TRUE(lGate.Valid());
    TAdlStandin lAdl;
    lAdl.SetScript(AdlCard(100, 64));
    TNvmlStandin lNvml;
    lNvml.SetScript("init_block " + lGate.Name() +
                    "\ndevice bus=0000:02:00.0 util=95/5 temp=61\ndevice util=95/5 temp=61\n");
    TRigFixture f;
    // A model the rules take at every entry (ADL adapter 0), then a GTX 1060
    // at entries 2-5, taken at entry 5.
    f.DisplayDeviceStrings << QStringLiteral("AMD Radeon RX 6600");
    for (int i = 0; i < 4; ++i)
        f.DisplayDeviceStrings << QStringLiteral("NVIDIA GeForce GTX 1060 6GB");
    f.Dir.Write("config.ini", "[SETTINGS]\nIsGPUMonitoringAMD=1\n");
    TRig& rig = f.Start();
    ASSERT_TRUE(rig.GpuTelemetry().WaitForJob(TVendor::AMD, 60000));
    EXPECT_TRUE(rig.GpuTelemetry().Busy(TVendor::NVIDIA));
    ASSERT_EQ(rig.VideoList().Count(), 2);
    TLogLines lLog(rig);
    const QString lAmdLine = QStringLiteral("#0 AMD RX-6600 занята 100, GPU:1340, Temp:64 C°");

    for (int lPass = 0; lPass < 2; ++lPass) {
        lLog.Lines.clear();
        rig.tMonitorongGPUTimer();
        ASSERT_TRUE(rig.GpuTelemetry().WaitForJob(TVendor::AMD, 60000));
        EXPECT_EQ(lLog.Lines, QStringList{lAmdLine});
        EXPECT_TRUE(rig.TPingWD.Enabled());
    }

    rig.SetSwitch(&TConfigFields::FIsGPUMonitoringNVIDIA, 1);
    lLog.Lines.clear();
    rig.tMonitorongGPUTimer();
    ASSERT_TRUE(rig.GpuTelemetry().WaitForJob(TVendor::AMD, 60000));
    EXPECT_EQ(
        lLog.Lines,
        QStringList({lAmdLine, "#1 NVIDIA GTX 1060 6GB занята -1, Mem:-1, Temp:-1 C°", kPaused,
                     "Драйвер видеокарт NVIDIA не отвечает: показания не получены."}));
    EXPECT_FALSE(rig.TPingWD.Enabled());

    // The library comes back before the rig goes, and is unloaded.
    lGate.Release(100);
    ASSERT_TRUE(rig.GpuTelemetry().WaitForPass(60000));
    NVIDIA_Shutdown();
}

} // namespace
