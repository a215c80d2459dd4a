// The GPU page of the real window over the rig's GPU watch: the card table,
// the page's options and the exclusion box, with amdgpu and NVIDIA cards
// emulated in sysfs and a stand-in NVML found by the program's own dlopen.
// The watch itself is the rig's (tests/rig/RigGpuWatchTest.cpp).
#include "app/GpuCardTable.h"
#include "checks/GpuWatchReader.h"
#include "core/IniFile.h"
#include "device/EmulatedWatchdog.h"
#include "gpu/EmulatedAmdgpu.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using testsupport::TEmulatedAmdgpu;
using testsupport::TEmulatedCard;
using testsupport::TEmulatedWatchdog;
using testsupport::TManualClock;
using testsupport::TNvmlStandin;
using testsupport::TNvmlVariant;
using testsupport::TWindowFixture;

namespace {

const QByteArray kAmdBox = "IsGPUMonitoringAMD=1\n";
const QByteArray kNvidiaBox = "IsGPUMonitoringNVIDIA=1\n";

// An RX 580 as amdgpu runs it; load in percent, temperature in °C.
TEmulatedCard Rx580(const std::string& aAddress, int aLoad, int aTemp) {
    TEmulatedCard lCard = TEmulatedCard::Polaris(aAddress, aLoad, aTemp * 1000, 1340, 2000);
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

// Every line the event log is given, with the moment it came, including
// those a pause of the heartbeat clears away again.
class TLogRecorder {
  public:
    TLogRecorder(QTextEdit* aBox, const TManualClock& aClock) {
        FConnection = QObject::connect(aBox, &QTextEdit::textChanged, [this, aBox, &aClock] {
            const QTextDocument* lDoc = aBox->document();
            if (lDoc->isEmpty())
                return;
            Lines << lDoc->lastBlock().text();
            Times.push_back(aClock.Now());
        });
    }
    ~TLogRecorder() { QObject::disconnect(FConnection); }
    void Clear() {
        Lines.clear();
        Times.clear();
    }
    QStringList Lines;
    std::vector<QDateTime> Times;

  private:
    QMetaObject::Connection FConnection;
};

// A rig: its cards in sysfs, the NVIDIA library's stand-in, and the program
// in a folder of its own.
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
    TfrmMainUSB& Start(const QByteArray& aSettings) {
        F.Dir.Write("config.ini", "[SETTINGS]\n" + aSettings);
        W = &F.Start();
        EXPECT_TRUE(W->Rig().GpuTelemetry().WaitForPass(60000));
        Log.emplace(W->Memo_log, F.Clock);
        return *W;
    }

    // One pass of the watch, judged when its readings are back.
    void Pass() {
        W->Rig().tMonitorongGPUTimer();
        ASSERT_TRUE(W->Rig().GpuTelemetry().WaitForPass(60000));
    }

    QString Reason() const {
        return W->Rig().LogsList().empty() ? QString() : W->Rig().LogsList().back().LogRebootReson;
    }

    TEmulatedAmdgpu Sysfs;
    TNvmlStandin Nvml;
    TWindowFixture F;
    TfrmMainUSB* W = nullptr;
    std::optional<TLogRecorder> Log;
};

class GpuWatchWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
    }
};

// The GPU page's table shows every card of a 13-card rig, refreshed by
// each pass, in the room the event log leaves while the page is open.
TEST_F(GpuWatchWindowTest, TheGpuPageShowsEveryCardLive) {
    std::vector<TEmulatedCard> lCards;
    std::string lScript;
    for (int lBus = 1; lBus <= 11; ++lBus)
        lCards.push_back(Rx580(Address(lBus), lBus == 5 ? 0 : 100, 64));
    for (int lBus = 12; lBus <= 13; ++lBus) {
        lCards.push_back(Gtx1060(Address(lBus)));
        lScript += NvmlCard(Address(lBus), 95, 61);
    }
    TGpuRig lRig(lCards, lScript);
    TfrmMainUSB& w = lRig.Start(kAmdBox + kNvidiaBox + "GPUExclude=0000:0d:00.0\n");
    QTableWidget* lTable = w.sgGPUCards;
    ASSERT_EQ(lTable->rowCount(), 13);
    const auto lRow = [&](int aRow) {
        QStringList lCells;
        for (int c = 0; c < lTable->columnCount(); ++c)
            lCells << lTable->item(aRow, c)->text();
        return lCells;
    };
    const auto lState = [&](int aRow) {
        return TGpuCardState(lTable->item(aRow, 0)->data(Qt::UserRole).toInt());
    };
    // Before the first pass: listed, nothing read.
    EXPECT_EQ(lRow(0), QStringList({"0", "RX-580", "01:00.0", "", "", "", "", "", ""}));
    EXPECT_EQ(lRow(12), QStringList({"", "GTX 1060 6GB", "0d:00.0", "", "", "", "", "", "искл."}));
    EXPECT_EQ(lState(12), TGpuCardState::Excluded);

    lRig.Pass();
    EXPECT_EQ(lRow(0),
              QStringList({"0", "RX-580", "01:00.0", "100%", "1340", "2000", "64", "50%", "OK"}));
    EXPECT_EQ(lRow(4),
              QStringList({"4", "RX-580", "05:00.0", "0%", "1340", "2000", "64", "50%", "сбой"}));
    EXPECT_EQ(lState(4), TGpuCardState::Down);
    // Cards after the first down one are shown too, as the log cannot.
    EXPECT_EQ(lRow(10).last(), "OK");
    EXPECT_EQ(lRow(11), QStringList({"11", "GTX 1060 6GB", "0c:00.0", "95%", "1500", "4004", "61",
                                     "55%", "OK"}));
    EXPECT_EQ(lState(12), TGpuCardState::Excluded);
    EXPECT_TRUE(lTable->item(4, 1)->toolTip().contains("0000:05:00.0"));

    // The card comes back: the next pass shows it so.
    lRig.Sysfs.SetDeviceFile(4, "gpu_busy_percent", "100\n");
    lRig.Pass();
    EXPECT_EQ(lState(4), TGpuCardState::Passed);

    // The page takes the log's room while it is open.
    w.PageControl1->setCurrentIndex(2);
    EXPECT_TRUE(w.Memo_log->isHidden());
    EXPECT_EQ(w.PageControl1->height(), 487);
    w.PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(w.Memo_log->isHidden());
    EXPECT_EQ(w.PageControl1->height(), 228);
}

TEST_F(GpuWatchWindowTest, TheGpuPageSavesItsOptionsAtOnce) {
    TGpuRig lRig(std::vector<TEmulatedCard>{});
    TfrmMainUSB& w =
        lRig.Start("GPUDownPercent=0x5A\nIsCheckGPUDegrices=1\nIsGPUMonitoringNVIDIA=1\n");
    const QString lStartLog = lRig.F.LogLines().join('\n');
    EXPECT_TRUE(lStartLog.contains("Включено отслеживание NVIDIA GPUs"));
    EXPECT_FALSE(lStartLog.contains("AMD GPUs"));
    const auto lKey = [&](const char* aKey) {
        TIniFile lIni(w.Rig().ConfigFileName());
        lIni.Load();
        return lIni.ReadString("SETTINGS", aKey, "<absent>");
    };

    // Showing the window puts the thresholds into the spin edits and writes
    // nothing.
    w.show();
    EXPECT_TRUE(w.seGPUPercent->isEnabled());
    EXPECT_EQ(w.seGPUPercent->value(), 90);
    EXPECT_EQ(w.seGPUDegrice->value(), 50);
    EXPECT_EQ(lKey("GPUDownPercent"), "0x5A");

    const struct {
        QCheckBox* Box;
        const char* Key;
        std::function<int()> Field;
        QString On, Off;
    } boxes[] = {
        {w.cbGPUMonitoringAMD, "IsGPUMonitoringAMD", [&] { return w.Rig().IsGPUMonitoringAMD(); },
         "Включено отслеживание AMD GPUs", "Выключено отслеживание AMD GPUs"},
        {w.cbGPUMonitoringNvidia, "IsGPUMonitoringNVIDIA",
         [&] { return w.Rig().IsGPUMonitoringNVIDIA(); }, "Включено отслеживание NVIDIA GPUs",
         "Выключено отслеживание NVIDIA GPUs"},
        {w.cbIsCheckGPUDegrices,
         "IsCheckGPUDegrices",
         [&] { return w.Rig().IsCheckGPUDegrices(); },
         {},
         {}},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.Key);
        for (int lClick = 0; lClick < 2; ++lClick) {
            lRig.Log->Clear();
            b.Box->click();
            const int lValue = b.Box->isChecked() ? 1 : 0;
            EXPECT_EQ(lKey(b.Key), QString::number(lValue));
            EXPECT_EQ(b.Field(), lValue);
            const QString lLine = lValue == 1 ? b.On : b.Off;
            EXPECT_EQ(lRig.Log->Lines, lLine.isEmpty() ? QStringList() : QStringList{lLine});
        }
    }

    w.seGPUPercent->setValue(-7); // any whole number is taken
    w.seGPUDegrice->setValue(65);
    EXPECT_EQ(lKey("GPUDownPercent"), "-7");
    EXPECT_EQ(lKey("GPUDegrice"), "65");
    EXPECT_EQ(w.Rig().GPUDownPercent(), -7);
    EXPECT_EQ(w.Rig().GPUDegrice(), 65);
}

// GPUExclude's box is marked while it holds what is not a PCI address.
TEST_F(GpuWatchWindowTest, TheExcludeBoxIsMarkedWhileItHoldsWhatIsNoAddress) {
    TGpuRig lRig({Rx580(Address(1), 100, 64)});
    TfrmMainUSB& w = lRig.Start(kAmdBox + "GPUExclude=0000:03:00.0, bogus\n");
    EXPECT_TRUE(w.eGPUExclude->property("refused").toBool());
    w.eGPUExclude->setText("0000:03:00.0, 02:00.0");
    EXPECT_FALSE(w.eGPUExclude->property("refused").toBool());
}

} // namespace
