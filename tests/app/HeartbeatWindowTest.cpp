// The heartbeat, the power-hold tick, the test reboots and the pause toggle,
// driven through the real window down to watchdogs emulated at the kernel
// interface; and what the heartbeat leaves in the reboot journal.
#include "core/IniFile.h"
#include "device/EmulatedWatchdog.h"
#include "device/ULibUSBWrap.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

using ::testing::ElementsAre;
using testsupport::TControlRequest;
using testsupport::TEmulatedWatchdog;
using testsupport::TUsbStage;
using testsupport::TWindowFixture;

namespace {

const QString kSent = QStringLiteral("Успешно передали пакет устройству WatchDog");
const QColor kGreen(0, 0x80, 0);

TControlRequest Command(uint16_t aValue, uint16_t aIndex, int aDevice = 0) {
    return {aDevice, 0x40, 18, aValue, aIndex, 0, 5000};
}

class HeartbeatWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
        W = &F.Start();
        W->Rig().ClearLog();
    }

    QString Journal(const char* aKey) const {
        TIniFile ini(F.Dir.File("13.12.2024.ini"));
        ini.Load();
        return ini.ReadString("LOG_DATA", aKey, "<absent>");
    }

    TEmulatedWatchdog Bus;
    TWindowFixture F;
    TfrmMainUSB* W = nullptr;
};

TEST_F(HeartbeatWindowTest, OneGreenLinePerHeartbeatCarryingTheDelay) {
    Bus.AddDevice();
    for (int i = 0; i < 3; ++i)
        W->Rig().TPingWDTimer();
    EXPECT_EQ(F.LogLines(), QStringList({"", kSent, kSent, kSent}));
    for (int line = 1; line <= 3; ++line)
        EXPECT_EQ(F.LogLineColor(line), kGreen);
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180), Command(0, 180), Command(0, 180)));
    EXPECT_EQ(W->Rig().CurrentUSBDev(), nullptr);
}

TEST_F(HeartbeatWindowTest, DelayParameterFollowsTheResetAfterRule) {
    Bus.AddDevice();
    const struct {
        int ResetAfter;
        uint16_t Heartbeat;
    } cases[] = {{1, 60}, {4, 240}, {5, 5}, {10, 10}, {12, 12}};
    for (const auto& c : cases) {
        Bus.ClearRecords();
        W->Rig().SetResetAfter(c.ResetAfter);
        W->Rig().TPingWDTimer();
        EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, c.Heartbeat))) << c.ResetAfter;
    }
}

TEST_F(HeartbeatWindowTest, TestRebootsStopTheHeartbeatAndSendMinutesTimesSixty) {
    Bus.AddDevice();
    W->Rig().SetResetAfter(10);
    W->Rig().AddMessage("old", 2);
    W->bSetRebootClick();
    EXPECT_FALSE(W->Rig().TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"", "Отправляем команду перезагрузки по RESET!", kSent}));

    W->bTestPWRClick(); // also while the heartbeat is already off
    EXPECT_FALSE(W->Rig().TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"", "Отправляем команду перезагрузки по POWER!", kSent}));
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(1, 600), Command(2, 600)));
}

TEST_F(HeartbeatWindowTest, PowerHoldTickSendsHoldTimeThenMolexModeOnlyWhileTheHeartbeatRuns) {
    Bus.AddDevice();
    W->Rig().SetPowerAfter(7);
    W->Rig().SetIsMolexMonitorON(1);
    W->Rig().tSendPWRHoldTimer();
    W->Rig().SetIsMolexMonitorON(0);
    W->Rig().tSendPWRHoldTimer();
    EXPECT_THAT(Bus.Requests(),
                ElementsAre(Command(3, 7), Command(4, 2), Command(3, 7), Command(4, 1)));
    EXPECT_EQ(F.LogLines().size(), 5);

    W->bPingPauseClick();
    const QStringList paused = F.LogLines();
    Bus.ClearRecords();
    W->Rig().tSendPWRHoldTimer();
    EXPECT_TRUE(Bus.Requests().empty());
    EXPECT_EQ(F.LogLines(), paused);
}

// Values the device cannot take never reach it: what is in force goes instead.
TEST_F(HeartbeatWindowTest, RefusedDeviceValuesNeverReachTheDevice) {
    Bus.AddDevice();
    F.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=65536\nPowerAfter=0\n");
    W = &F.Restart();
    W->Rig().TPingWDTimer();
    W->Rig().tSendPWRHoldTimer();
    W->cbPowerAfter->setEditText("0");
    W->Rig().tSendPWRHoldTimer();
    W->bSetRebootClick();
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180), Command(3, 5), Command(4, 2),
                                            Command(3, 5), Command(4, 2), Command(1, 180)));
}

// Two programs on one watchdog, each with a folder of its own (the desktop
// program and the service): the first to command it feeds it; the other
// sends it nothing, says who does, and takes over once that one is gone.
TEST_F(HeartbeatWindowTest, OnlyOneProgramFeedsAWatchdog) {
    Bus.AddDevice();
    W->Rig().TPingWDTimer();
    ASSERT_THAT(Bus.Requests(), ElementsAre(Command(0, 180)));

    TWindowFixture other;
    TfrmMainUSB& second = other.Start();
    second.Rig().ClearLog();
    Bus.ClearRecords();
    second.Rig().TPingWDTimer();
    second.Rig().tSendPWRHoldTimer();
    EXPECT_TRUE(Bus.Requests().empty());
    const QStringList lines = other.LogLines();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QRegularExpression refusal(
        QStringLiteral("^WatchDog \\(USB (\\S+)\\) уже кормит другая программа \\(процесс %1\\): "
                       "эта программа ему команд не отправляет\\.$")
            .arg(::getpid()));
    for (int line : {1, 2, 3}) {
        EXPECT_TRUE(refusal.match(lines[line]).hasMatch()) << lines[line].toStdString();
        EXPECT_EQ(other.LogLineColor(line), QColor(Qt::red));
    }
    // Nothing failed on the bus: the journal records no USB fault.
    EXPECT_EQ(Journal("RebootReson_1"), "<absent>");
    // Nor does a test reboot go out.
    second.bSetRebootClick();
    EXPECT_TRUE(Bus.Requests().empty());
    EXPECT_TRUE(refusal.match(other.LogLines().last()).hasMatch());

    // The first program ends: the other takes the watchdog at its next beat.
    W = &F.Restart();
    second.Rig().TPingWDTimer();
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180)));
    EXPECT_TRUE(
        other.LogLines().last(2)[0].endsWith("освободился: теперь его кормит эта программа."))
        << other.LogLines().join('\n').toStdString();
    EXPECT_EQ(other.LogLines().last(), kSent);
}

TEST_F(HeartbeatWindowTest, PauseButtonPressedTwice) {
    W->Rig().AddMessage("earlier", 2);
    W->bPingPauseClick();
    EXPECT_FALSE(W->Rig().TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"", "Пинг приостановлен!"}));
    W->bPingPauseClick();
    EXPECT_TRUE(W->Rig().TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"", "Пинг приостановлен!", "Пинг возобновлён."}));
}

TEST_F(HeartbeatWindowTest, UsbFailureIsJournalledUntilAHeartbeatGetsThrough) {
    Bus.AddDevice();
    W->Rig().TPingWDTimer();
    EXPECT_EQ(Journal("RebootReson_1"), "<absent>");

    Bus.FailNext(TUsbStage::Transfer, EPIPE);
    W->Rig().TPingWDTimer();
    EXPECT_TRUE(F.LogLines().back().startsWith(
        "Ошибка записи в устройство с использованием usb_control_msg: Код: [-"));
    EXPECT_EQ(F.LogLineColor(F.LogLines().size() - 1), QColor(Qt::red));
    EXPECT_EQ(Journal("RebootReson_1"), "The driver of USB controller not respond.");

    W->Rig().TPingWDTimer();
    EXPECT_EQ(Journal("RebootReson_1"), "");

    // A reason of a health check is never withdrawn by the heartbeat.
    W->Rig().MakeLog(1, "Internet. Пропал доступ к Интернет.");
    W->Rig().TPingWDTimer();
    EXPECT_EQ(Journal("RebootReson_1"), "Internet. Пропал доступ к Интернет.");
}

TEST_F(HeartbeatWindowTest, AnAbsentWatchdogCountsAsGettingThroughForTheJournal) {
    W->Rig().MakeLog(1, "The driver of USB controller not respond.");
    W->Rig().TPingWDTimer();
    EXPECT_EQ(F.LogLines(), QStringList({"", "WatchDog не подключен!"}));
    EXPECT_EQ(Journal("RebootReson_1"), "");
    EXPECT_TRUE(W->Rig().TPingWD.Enabled()); // the heartbeat keeps trying
}

// The day file stays the only truth: what is changed on disk between two
// heartbeats is what the next one works on.
TEST_F(HeartbeatWindowTest, AChangeOfTheDayFileBetweenTwoHeartbeatsIsSeen) {
    Bus.AddDevice();
    W->Rig().TPingWDTimer();
    W->Rig().TPingWDTimer();
    {
        // A save of another program (a file put back after a crash, an
        // editor's save): a new file in place of the old one.
        TIniFile ini(F.Dir.File("13.12.2024.ini"));
        ini.Load();
        ini.WriteString("LOG_DATA", "RebootReson_1", "The driver of USB controller not respond.");
        ASSERT_TRUE(ini.Save());
    }
    W->Rig().TPingWDTimer(); // the watchdog answers: the USB reason is withdrawn
    EXPECT_EQ(Journal("RebootReson_1"), "");

    const QByteArray text = F.Dir.Read("13.12.2024.ini");
    F.Dir.Write("13.12.2024.ini", text + "LastMinerLine_1=edited by hand\n");
    W->Rig().TPingWDTimer();
    ASSERT_EQ(W->Rig().LogsList().size(), 1u);
    EXPECT_EQ(W->Rig().LogsList()[0].LogLastMinerLine, "edited by hand");
}

// A switch set in the program shows in its box at once, not a heartbeat
// later, and is stored; the tick rewrites no box.
TEST_F(HeartbeatWindowTest, ASwitchSetInTheProgramShowsInItsBoxAndIsStored) {
    Bus.AddDevice();
    ASSERT_TRUE(W->cbIsMolexMonitorON->isChecked());
    W->Rig().SetIsMolexMonitorON(0);
    W->Rig().SetIsPingInternet(1);
    W->Rig().TPingWDTimer();
    EXPECT_FALSE(W->cbIsMolexMonitorON->isChecked());
    EXPECT_TRUE(W->cbPingInternet->isChecked());
    TIniFile ini(F.Dir.File("config.ini"));
    ini.Load();
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "IsMolexMonitorON", -1), 0);
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "IsPingInternet", -1), 1);
}

// The device object of a command is known while the command is under way and
// cleared on every way out.
TEST_F(HeartbeatWindowTest, TheCurrentDeviceIsClearedAfterEveryCommand) {
    Bus.AddDevice();
    std::atomic<int> seenDuringTransfer{0};
    Bus.OnRequest([&](const TControlRequest&) {
        // The window's thread waits in the ioctl meanwhile.
        if (W->Rig().CurrentUSBDev() != nullptr)
            ++seenDuringTransfer;
    });
    W->Rig().TPingWDTimer();
    EXPECT_EQ(seenDuringTransfer, 1);
    EXPECT_EQ(W->Rig().CurrentUSBDev(), nullptr);

    for (const TUsbStage stage : {TUsbStage::Configure, TUsbStage::Claim, TUsbStage::Transfer}) {
        Bus.FailNext(stage, EIO);
        W->Rig().tSendPWRHoldTimer();
        EXPECT_EQ(W->Rig().CurrentUSBDev(), nullptr) << int(stage);
    }
    Bus.OnRequest(nullptr);
}

// A reboot delay below one minute would ask the device to reboot the rig at
// once: it never reaches the device, from the box or from the file.
TEST_F(HeartbeatWindowTest, AResetDelayBelowOneMinuteIsNeverSent) {
    Bus.AddDevice();
    F.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=0\n");
    W = &F.Restart();
    EXPECT_EQ(W->Rig().ResetAfter(), 3);
    EXPECT_EQ(W->cbResetAfter->currentText(), "0");
    W->show();
    W->Rig().TPingWDTimer();
    W->bSetRebootClick();
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180), Command(1, 180)));

    Bus.ClearRecords();
    W->cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(W->cbResetAfter->lineEdit(), "5");
    W->cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(W->cbResetAfter->lineEdit(), "0");
    W->Rig().TPingWDTimer();
    EXPECT_EQ(W->Rig().ResetAfter(), 5);
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 5)));
}

// The watchdog has no command that disarms it: closing says when it reboots
// the rig, counted from the last heartbeat it took with the delay that one
// carried, also when a check had paused the heartbeat before. A watchdog
// that never took one this run gets no word of a reboot.
TEST_F(HeartbeatWindowTest, ClosingSaysWhenTheWatchdogRebootsTheRig) {
    const QString coming = QStringLiteral("Программа закрыта, а WatchDog продолжает отсчёт: ПК "
                                          "будет перезагружен в %1, если до этого не запустить "
                                          "программу снова или не отключить WatchDog.");
    const struct {
        const char* Name;
        bool Device;
        int PausedSecs; // after the last heartbeat; -1: still running
        QString Expected;
    } cases[] = {
        {"no watchdog took a heartbeat", false, -1, QString()},
        {"running", true, -1, coming.arg("08:10:05")},
        {"paused a minute after its last feed", true, 60, coming.arg("08:10:05")},
    };
    bool plugged = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Device && !plugged) {
            Bus.AddDevice();
            plugged = true;
        }
        F.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\nResetAfter=10\n");
        W = &F.Restart();
        W->Rig().TPingWDTimer();
        F.Clock.AdvanceSecs(5);
        W->Rig().TPingWDTimer();
        W->cbResetAfter->setEditText("3"); // in force from the next heartbeat on
        if (c.PausedSecs >= 0) {
            W->bPingPauseClick();
            F.Clock.AdvanceSecs(c.PausedSecs);
        }
        W->close();
        const QStringList warnings = F.LogLines().filter("Программа закрыта");
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        } else {
            EXPECT_EQ(warnings, QStringList(c.Expected));
            EXPECT_EQ(F.LogLineColor(int(F.LogLines().size()) - 1), QColor(0xFF, 0, 0));
        }
        F.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)));
    }
}

} // namespace
