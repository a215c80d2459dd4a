// The safety page of the real window over the rig's settings: what it shows
// of settings the rig replaced, and each control saved at once. The safety
// net itself is the rig's (tests/rig/RigSafetyNetTest.cpp).
#include "core/IniFile.h"
#include "support/WindowFixture.h"

#include <QLineEdit>
#include <QSpinBox>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::TWindowFixture;

// Values outside their range show as the ones in force.
TEST(SafetyNetWindowTest, SettingsOutsideTheirRangeShowAsReplaced) {
    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n[SAFETY]\nMinerRestartWaitMin=0\n"
                              "RebootLoopLimit=-2\nRebootLoopHours=1000\n"
                              "MinerRestartCommand=\"/opt/miner/restart\n");
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(w.seMinerRestartWaitMin->value(), 3);
    EXPECT_EQ(w.seRebootLoopHours->value(), 6);
}

// Each control writes its own key the moment it changes.
TEST(SafetyNetWindowTest, TheSafetyPageSavesItsOptionsAtOnce) {
    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
    TfrmMainUSB& w = f.Start();
    const struct {
        const char* Key;
        std::function<void()> Edit;
        const char* Saved;
    } controls[] = {
        {"MinerRestartCommand",
         [&] { w.eMinerRestartCommand->setText("'/opt/miner/restart me' -q"); },
         "'/opt/miner/restart me' -q"},
        {"MinerRestartWaitMin", [&] { w.seMinerRestartWaitMin->setValue(2); }, "2"},
        {"RebootLoopLimit", [&] { w.seRebootLoopLimit->setValue(4); }, "4"},
        {"RebootLoopHours", [&] { w.seRebootLoopHours->setValue(12); }, "12"},
    };
    for (const auto& c : controls) {
        c.Edit();
        TIniFile ini(f.Dir.File("config.ini"));
        ASSERT_TRUE(ini.Load());
        EXPECT_EQ(ini.ReadString("SAFETY", c.Key, "<absent>"), c.Saved) << c.Key;
    }
}

} // namespace
