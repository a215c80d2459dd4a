#include "app/Heartbeat.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(HeartbeatRulesTest, ParametersAreTheSixteenBitValuesOnTheWire) {
    const struct {
        int ResetAfter;
        int Heartbeat;
        int TestReboot;
    } cases[] = {
        {1, 60, 60},
        {3, 180, 180},
        {4, 240, 240},
        {5, 5, 300},
        {10, 10, 600},
        {0, 0, 0},
        {-1, 65476, 65476}, // a typed negative number, as the wire carries it
        {2000, 2000, 54464},
        {INT_MIN, 0, 0}, // hand-edited extremes: no overflow
        {INT_MAX, 65535, 65476},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeartbeatParameter(c.ResetAfter), c.Heartbeat) << c.ResetAfter;
        EXPECT_EQ(TestRebootParameter(c.ResetAfter), c.TestReboot) << c.ResetAfter;
    }
    EXPECT_EQ(MolexParameter(1), 2);
    EXPECT_EQ(MolexParameter(0), 1);
    EXPECT_EQ(MolexParameter(2), 1);
}

} // namespace
