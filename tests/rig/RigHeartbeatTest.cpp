// The rig's heartbeat, its power-hold tick, the test reboots and the pause
// toggle, without a window, down to watchdogs emulated at the kernel
// interface; and what the heartbeat leaves in the reboot journal.
#include "core/IniFile.h"
#include "device/EmulatedWatchdog.h"
#include "device/ULibUSBWrap.h"
#include "support/RigFixture.h"

#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

using ::testing::ElementsAre;
using testsupport::TControlRequest;
using testsupport::TEmulatedWatchdog;
using testsupport::TRigFixture;
using testsupport::TUsbStage;

namespace {

const QString kSent = QStringLiteral("Успешно передали пакет устройству WatchDog");

TControlRequest Command(uint16_t aValue, uint16_t aIndex, int aDevice = 0) {
    return {aDevice, 0x40, 18, aValue, aIndex, 0, 5000};
}

class HeartbeatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
        R = &F.Start();
        R->ClearLog();
    }

    QString Journal(const char* aKey) const {
        TIniFile ini(F.Dir.File("13.12.2024.ini"));
        ini.Load();
        return ini.ReadString("LOG_DATA", aKey, "<absent>");
    }

    TEmulatedWatchdog Bus;
    TRigFixture F;
    TRig* R = nullptr;
};

TEST_F(HeartbeatTest, OneGreenLinePerHeartbeatCarryingTheDelay) {
    Bus.AddDevice();
    for (int i = 0; i < 3; ++i)
        R->TPingWDTimer();
    EXPECT_EQ(F.LogLines(), QStringList({kSent, kSent, kSent}));
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(F.LogKind(line), ekDevice);
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180), Command(0, 180), Command(0, 180)));
    EXPECT_EQ(R->CurrentUSBDev(), nullptr);
}

// The close path is the last word: a tick that comes before the program
// has ended sends nothing, so the reboot time it said stays true.
TEST_F(HeartbeatTest, NoCommandAfterTheClosePath) {
    Bus.AddDevice();
    R->TPingWDTimer();
    R->Close();
    Bus.ClearRecords();
    const qsizetype lines = F.LogLines().size();
    R->TPingWDTimer();
    R->tSendPWRHoldTimer();
    EXPECT_TRUE(Bus.Requests().empty());
    EXPECT_EQ(F.LogLines().size(), lines) << F.LogLines().join('\n').toStdString();
}

TEST_F(HeartbeatTest, DelayParameterFollowsTheResetAfterRule) {
    Bus.AddDevice();
    const struct {
        int ResetAfter;
        uint16_t Heartbeat;
    } cases[] = {{1, 60}, {4, 240}, {5, 5}, {10, 10}, {12, 12}};
    for (const auto& c : cases) {
        Bus.ClearRecords();
        R->SetResetAfter(c.ResetAfter);
        R->TPingWDTimer();
        EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, c.Heartbeat))) << c.ResetAfter;
    }
}

TEST_F(HeartbeatTest, TestRebootsStopTheHeartbeatAndSendMinutesTimesSixty) {
    Bus.AddDevice();
    R->SetResetAfter(10);
    R->AddMessage("old", 2);
    R->TestReboot(cmdRebootReset);
    EXPECT_FALSE(R->TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"Отправляем команду перезагрузки по RESET!", kSent}));

    R->TestReboot(cmdRebootPower); // also while the heartbeat is already off
    EXPECT_FALSE(R->TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"Отправляем команду перезагрузки по POWER!", kSent}));
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(1, 600), Command(2, 600)));
}

TEST_F(HeartbeatTest, PowerHoldTickSendsHoldTimeThenMolexModeOnlyWhileTheHeartbeatRuns) {
    Bus.AddDevice();
    R->SetPowerAfter(7);
    R->SetIsMolexMonitorON(1);
    R->tSendPWRHoldTimer();
    R->SetIsMolexMonitorON(0);
    R->tSendPWRHoldTimer();
    EXPECT_THAT(Bus.Requests(),
                ElementsAre(Command(3, 7), Command(4, 2), Command(3, 7), Command(4, 1)));
    EXPECT_EQ(F.LogLines().size(), 4);

    R->TogglePause();
    const QStringList paused = F.LogLines();
    Bus.ClearRecords();
    R->tSendPWRHoldTimer();
    EXPECT_TRUE(Bus.Requests().empty());
    EXPECT_EQ(F.LogLines(), paused);
}

// Values the device cannot take never reach it: what is in force goes instead.
TEST_F(HeartbeatTest, RefusedDeviceValuesNeverReachTheDevice) {
    Bus.AddDevice();
    F.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=65536\nPowerAfter=0\n");
    R = &F.Restart();
    R->TPingWDTimer();
    R->tSendPWRHoldTimer();
    R->OfferPowerAfter(0);
    R->tSendPWRHoldTimer();
    R->TestReboot(cmdRebootReset);
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180), Command(3, 5), Command(4, 2),
                                            Command(3, 5), Command(4, 2), Command(1, 180)));
}

// Two programs on one watchdog, each with a folder of its own (the desktop
// program and the service): the first to command it feeds it; the other
// sends it nothing, says who does, and takes over once that one is gone.
TEST_F(HeartbeatTest, OnlyOneProgramFeedsAWatchdog) {
    Bus.AddDevice();
    R->TPingWDTimer();
    ASSERT_THAT(Bus.Requests(), ElementsAre(Command(0, 180)));

    TRigFixture other;
    TRig& second = other.Start();
    second.ClearLog();
    Bus.ClearRecords();
    second.TPingWDTimer();
    second.tSendPWRHoldTimer();
    EXPECT_TRUE(Bus.Requests().empty());
    const QStringList lines = other.LogLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    const QRegularExpression refusal(
        QStringLiteral("^WatchDog \\(USB (\\S+)\\) уже кормит другая программа \\(процесс %1\\): "
                       "эта программа ему команд не отправляет\\.$")
            .arg(::getpid()));
    for (int line : {0, 1, 2}) {
        EXPECT_TRUE(refusal.match(lines[line]).hasMatch()) << lines[line].toStdString();
        EXPECT_EQ(other.LogKind(line), ekError);
    }
    // Nothing failed on the bus: the journal records no USB fault.
    EXPECT_EQ(Journal("RebootReson_1"), "<absent>");
    // Nor does a test reboot go out.
    second.TestReboot(cmdRebootReset);
    EXPECT_TRUE(Bus.Requests().empty());
    EXPECT_TRUE(refusal.match(other.LogLines().last()).hasMatch());

    // The first program ends: the other takes the watchdog at its next beat.
    R = &F.Restart();
    second.TPingWDTimer();
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(0, 180)));
    EXPECT_TRUE(
        other.LogLines().last(2)[0].endsWith("освободился: теперь его кормит эта программа."))
        << other.LogLines().join('\n').toStdString();
    EXPECT_EQ(other.LogLines().last(), kSent);
}

TEST_F(HeartbeatTest, PauseButtonPressedTwice) {
    R->AddMessage("earlier", 2);
    R->TogglePause();
    EXPECT_FALSE(R->TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"Пинг приостановлен!"}));
    R->TogglePause();
    EXPECT_TRUE(R->TPingWD.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList({"Пинг приостановлен!", "Пинг возобновлён."}));
}

TEST_F(HeartbeatTest, UsbFailureIsJournalledUntilAHeartbeatGetsThrough) {
    Bus.AddDevice();
    R->TPingWDTimer();
    EXPECT_EQ(Journal("RebootReson_1"), "<absent>");

    Bus.FailNext(TUsbStage::Transfer, EPIPE);
    R->TPingWDTimer();
    EXPECT_TRUE(F.LogLines().back().startsWith(
        "Ошибка записи в устройство с использованием usb_control_msg: Код: [-"));
    EXPECT_EQ(F.LogKind(F.LogLines().size() - 1), ekError);
    EXPECT_EQ(Journal("RebootReson_1"), "The driver of USB controller not respond.");

    R->TPingWDTimer();
    EXPECT_EQ(Journal("RebootReson_1"), "");

    // A reason of a health check is never withdrawn by the heartbeat.
    R->MakeLog(1, "Internet. Пропал доступ к Интернет.");
    R->TPingWDTimer();
    EXPECT_EQ(Journal("RebootReson_1"), "Internet. Пропал доступ к Интернет.");
}

TEST_F(HeartbeatTest, AnAbsentWatchdogCountsAsGettingThroughForTheJournal) {
    R->MakeLog(1, "The driver of USB controller not respond.");
    R->TPingWDTimer();
    EXPECT_EQ(F.LogLines(), QStringList({"WatchDog не подключен!"}));
    EXPECT_EQ(Journal("RebootReson_1"), "");
    EXPECT_TRUE(R->TPingWD.Enabled()); // the heartbeat keeps trying
}

// The day file stays the only truth: what is changed on disk between two
// heartbeats is what the next one works on.
TEST_F(HeartbeatTest, AChangeOfTheDayFileBetweenTwoHeartbeatsIsSeen) {
    Bus.AddDevice();
    R->TPingWDTimer();
    R->TPingWDTimer();
    {
        // A save of another program (a file put back after a crash, an
        // editor's save): a new file in place of the old one.
        TIniFile ini(F.Dir.File("13.12.2024.ini"));
        ini.Load();
        ini.WriteString("LOG_DATA", "RebootReson_1", "The driver of USB controller not respond.");
        ASSERT_TRUE(ini.Save());
    }
    R->TPingWDTimer(); // the watchdog answers: the USB reason is withdrawn
    EXPECT_EQ(Journal("RebootReson_1"), "");

    const QByteArray text = F.Dir.Read("13.12.2024.ini");
    F.Dir.Write("13.12.2024.ini", text + "LastMinerLine_1=edited by hand\n");
    R->TPingWDTimer();
    ASSERT_EQ(R->LogsList().size(), 1u);
    EXPECT_EQ(R->LogsList()[0].LogLastMinerLine, "edited by hand");
}

// The device object of a command is known while the command is under way and
// cleared on every way out.
TEST_F(HeartbeatTest, TheCurrentDeviceIsClearedAfterEveryCommand) {
    Bus.AddDevice();
    std::atomic<int> seenDuringTransfer{0};
    Bus.OnRequest([&](const TControlRequest&) {
        // The rig's thread waits in the ioctl meanwhile.
        if (R->CurrentUSBDev() != nullptr)
            ++seenDuringTransfer;
    });
    R->TPingWDTimer();
    EXPECT_EQ(seenDuringTransfer, 1);
    EXPECT_EQ(R->CurrentUSBDev(), nullptr);

    for (const TUsbStage stage : {TUsbStage::Configure, TUsbStage::Claim, TUsbStage::Transfer}) {
        Bus.FailNext(stage, EIO);
        R->tSendPWRHoldTimer();
        EXPECT_EQ(R->CurrentUSBDev(), nullptr) << int(stage);
    }
    Bus.OnRequest(nullptr);
}

// The watchdog has no command that disarms it: closing says when it reboots
// the rig, counted from the last heartbeat it took with the delay that one
// carried, also when a check had paused the heartbeat before. A watchdog
// that never took one this run gets no word of a reboot.
TEST_F(HeartbeatTest, ClosingSaysWhenTheWatchdogRebootsTheRig) {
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
        R = &F.Restart();
        R->TPingWDTimer();
        F.Clock.AdvanceSecs(5);
        R->TPingWDTimer();
        R->OfferResetAfter(3); // in force from the next heartbeat on
        if (c.PausedSecs >= 0) {
            R->TogglePause();
            F.Clock.AdvanceSecs(c.PausedSecs);
        }
        R->Close();
        const QStringList warnings = F.LogLines().filter("Программа закрыта");
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        } else {
            EXPECT_EQ(warnings, QStringList(c.Expected));
            EXPECT_EQ(F.LogKind(F.LogLines().size() - 1), ekError);
        }
        F.Clock.Set(QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)));
    }
}

} // namespace
