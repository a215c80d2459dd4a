// The safety page of the real window: what it shows of settings the rig
// replaced. The safety net itself is the rig's
// (tests/rig/RigSafetyNetTest.cpp).
#include "support/WindowFixture.h"

#include <QSpinBox>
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

} // namespace
