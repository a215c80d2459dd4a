// The window's boxes over the heartbeat, down to watchdogs emulated at the
// kernel interface: a switch set in the program shows in its box, and a
// reboot delay typed into its box reaches the watchdog only when it is
// valid. The heartbeat itself is the rig's (tests/rig/RigHeartbeatTest.cpp).
#include "core/IniFile.h"
#include "device/EmulatedWatchdog.h"
#include "device/ULibUSBWrap.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using testsupport::TControlRequest;
using testsupport::TEmulatedWatchdog;
using testsupport::TWindowFixture;

namespace {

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

    TEmulatedWatchdog Bus;
    TWindowFixture F;
    TfrmMainUSB* W = nullptr;
};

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

} // namespace
