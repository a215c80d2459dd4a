// The rig's heartbeat state and its watchdog link, without a window: the
// log lines it says are recorded from its signal, down to watchdogs emulated
// at the kernel interface.
#include "device/EmulatedWatchdog.h"
#include "rig/HeartbeatRules.h"
#include "rig/Rig.h"

#include <QList>
#include <QPair>
#include <atomic>
#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using testsupport::TControlRequest;
using testsupport::TEmulatedWatchdog;
using testsupport::TUsbStage;

namespace {

const QString kVid = QStringLiteral("0x16c0");
const QString kPid = QStringLiteral("0x03e8");
const QString kSent = QStringLiteral("Успешно передали пакет устройству WatchDog");

TControlRequest Command(uint16_t aValue, uint16_t aIndex) {
    return {0, 0x40, 18, aValue, aIndex, 0, 5000};
}

// A rig whose log lines and heartbeat changes are kept, in order.
struct TRecordedRig {
    TRecordedRig() {
        QObject::connect(&Rig, &TRig::LogLine, &Rig, [this](const QString& aMsg, int aKind) {
            Lines.append({aMsg, aKind});
        });
        QObject::connect(&Rig, &TRig::HeartbeatChanged, &Rig,
                         [this](bool aOn) { Changes.append(aOn); });
        QObject::connect(&Rig, &TRig::LogCleared, &Rig, [this] {
            Lines.append({QStringLiteral("<cleared>"), -1});
        });
    }
    TRig Rig{TRigEnvironment()};
    QList<QPair<QString, int>> Lines;
    QList<bool> Changes;
};

class RigDeviceLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
    }
    TEmulatedWatchdog Bus;
    TRecordedRig R;
};

TEST_F(RigDeviceLinkTest, ACommandReachesTheWatchdogAndSaysOneGreenLine) {
    Bus.AddDevice();
    const TLogsArray report = R.Rig.SendDeviceCommand(kVid, kPid, cmdHeartbeat, 180);
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report[0].LogStatus, ekDevice);
    EXPECT_THAT(R.Lines, ElementsAre(QPair<QString, int>(kSent, ekDevice)));
    EXPECT_THAT(Bus.Requests(), ElementsAre(Command(cmdHeartbeat, 180)));
}

TEST_F(RigDeviceLinkTest, AnAbsentWatchdogIsOneRedLineThatIsNoDriverFailure) {
    const TLogsArray report = R.Rig.SendDeviceCommand(kVid, kPid, cmdHeartbeat, 180);
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report[0].ErrorCode, 0);
    EXPECT_THAT(R.Lines, ElementsAre(QPair<QString, int>(QStringLiteral("WatchDog не подключен!"),
                                                         ekError)));
}

// Known while the command is under way and cleared on every way out.
TEST_F(RigDeviceLinkTest, TheCurrentDeviceIsClearedAfterEveryCommand) {
    Bus.AddDevice();
    std::atomic<int> seenDuringTransfer{0};
    Bus.OnRequest([&](const TControlRequest&) {
        if (R.Rig.CurrentUSBDev() != nullptr)
            ++seenDuringTransfer;
    });
    R.Rig.SendDeviceCommand(kVid, kPid, cmdHeartbeat, 180);
    EXPECT_EQ(seenDuringTransfer, 1);
    EXPECT_EQ(R.Rig.CurrentUSBDev(), nullptr);
    for (const TUsbStage stage : {TUsbStage::Configure, TUsbStage::Claim, TUsbStage::Transfer}) {
        Bus.FailNext(stage, EIO);
        const TLogsArray report = R.Rig.SendDeviceCommand(kVid, kPid, cmdPowerHoldTime, 5);
        EXPECT_EQ(R.Rig.CurrentUSBDev(), nullptr) << int(stage);
        ASSERT_EQ(report.size(), 1) << int(stage);
        EXPECT_LT(report[0].ErrorCode, 0) << int(stage);
        EXPECT_EQ(R.Lines.last().second, ekError) << int(stage);
    }
    Bus.OnRequest(nullptr);
}

// On at the start; a change is said once, a repeat of the state not at all.
TEST_F(RigDeviceLinkTest, TheHeartbeatStateSaysEachChangeOnce) {
    EXPECT_TRUE(R.Rig.HeartbeatOn());
    R.Rig.SetHeartbeatOn(true);
    R.Rig.SetHeartbeatOn(false);
    R.Rig.SetHeartbeatOn(false);
    EXPECT_FALSE(R.Rig.HeartbeatOn());
    R.Rig.SetHeartbeatOn(true);
    EXPECT_THAT(R.Changes, ElementsAre(false, true));
    EXPECT_TRUE(R.Lines.isEmpty());
}

// The hold time, then the Molex mode, and neither while the heartbeat is off.
TEST_F(RigDeviceLinkTest, ThePowerHoldTickSendsOnlyWhileTheHeartbeatIsOn) {
    Bus.AddDevice();
    R.Rig.SendPowerHold(kVid, kPid, 7, 1);
    R.Rig.SendPowerHold(kVid, kPid, 7, 0);
    EXPECT_THAT(Bus.Requests(),
                ElementsAre(Command(cmdPowerHoldTime, 7), Command(cmdMolexMode, 2),
                            Command(cmdPowerHoldTime, 7), Command(cmdMolexMode, 1)));
    EXPECT_EQ(R.Lines.size(), 4);
    Bus.ClearRecords();
    R.Lines.clear();
    R.Rig.SetHeartbeatOn(false);
    R.Rig.SendPowerHold(kVid, kPid, 7, 1);
    EXPECT_TRUE(Bus.Requests().empty());
    EXPECT_TRUE(R.Lines.isEmpty());
}

// The log emptied first, the heartbeat off, the command said, then sent
// with the delay in seconds; also while the heartbeat is already off.
TEST_F(RigDeviceLinkTest, ATestRebootStopsTheHeartbeatAndSaysItsCommandFirst) {
    Bus.AddDevice();
    using TLine = QPair<QString, int>;
    const TLine cleared(QStringLiteral("<cleared>"), -1);
    R.Rig.TestReboot(kVid, kPid, cmdRebootReset, 10);
    EXPECT_FALSE(R.Rig.HeartbeatOn());
    R.Rig.TestReboot(kVid, kPid, cmdRebootPower, 10);
    EXPECT_THAT(R.Lines,
                ElementsAre(cleared, TLine("Отправляем команду перезагрузки по RESET!", ekInfo),
                            TLine(kSent, ekDevice), cleared,
                            TLine("Отправляем команду перезагрузки по POWER!", ekInfo),
                            TLine(kSent, ekDevice)));
    EXPECT_THAT(R.Changes, ElementsAre(false));
    EXPECT_THAT(Bus.Requests(),
                ElementsAre(Command(cmdRebootReset, 600), Command(cmdRebootPower, 600)));
}

} // namespace
