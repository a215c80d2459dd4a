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

TEST(HeartbeatRulesTest, AResetDelayBelowOneMinuteIsRefused) {
    const struct {
        int Wanted;
        int InForce;
        int Result;
        bool Accepted;
    } cases[] = {
        {1, 3, 1, true},   {12, 3, 12, true},           {0, 5, 5, false},
        {-4, 5, 5, false}, {INT_MIN, 7, 7, false},      {0, 0, 3, false}, // nothing valid yet
        {0, -1, 3, false}, {INT_MAX, 3, INT_MAX, true},
    };
    for (const auto& c : cases) {
        const TResetAfterChoice r = ChooseResetAfter(c.Wanted, c.InForce);
        EXPECT_EQ(r.InForce, c.Result) << c.Wanted << " over " << c.InForce;
        EXPECT_EQ(r.Accepted, c.Accepted) << c.Wanted << " over " << c.InForce;
    }
}

} // namespace
