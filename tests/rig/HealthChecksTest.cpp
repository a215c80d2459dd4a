// The table of the health checks against what the rest of the program
// assumes of it: one row per check in the gate's order, each turned on by a
// switch of the settings table, and the checks of one cause sharing what
// the safety net and the event log know of that cause.
#include "rig/HealthChecks.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

TEST(HealthChecksTest, EveryCheckHasItsRowAndASwitchOfTheSettings) {
    const auto& table = HealthCheckTable();
    std::vector<int TConfigFields::*> switches;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const THealthCheckRow& row = table[i];
        EXPECT_EQ(std::size_t(row.Check), i) << row.Title;
        const TSettingDef* def = SettingDef(row.Switch);
        ASSERT_NE(def, nullptr) << row.Title;
        EXPECT_TRUE(def->Switch) << row.Title;
        EXPECT_EQ(std::find(switches.begin(), switches.end(), row.Switch), switches.end())
            << "two checks on one switch: " << row.Title;
        switches.push_back(row.Switch);
        EXPECT_NE(row.Cause, TRebootCause::Other) << row.Title;
        EXPECT_LT(row.RestartSlot, kRestartSlots) << row.Title;
        EXPECT_NE(QString::fromUtf8(row.Title), QString()) << i;
        EXPECT_NE(QString::fromLatin1(row.MetricLabel), QString()) << row.Title;
    }
}

// A cause is one restart slot, one sentence and one series in the metrics,
// whichever of its checks asks.
TEST(HealthChecksTest, TheChecksOfOneCauseShareItsSlotItsNounAndItsLabel) {
    std::set<int> restartSlots;
    for (const TRebootCause cause :
         {TRebootCause::Internet, TRebootCause::Miner, TRebootCause::Gpu}) {
        const std::vector<THealthCheck> checks = ChecksOfCause(cause);
        ASSERT_FALSE(checks.empty()) << CauseName(cause).toStdString();
        for (const THealthCheck check : checks) {
            EXPECT_EQ(HealthCheckRow(check).RestartSlot, RestartSlotOfCause(cause));
            EXPECT_EQ(QString::fromUtf8(HealthCheckRow(check).CauseNoun), CauseNoun(cause));
            EXPECT_STREQ(HealthCheckRow(check).MetricLabel,
                         HealthCheckRow(checks.front()).MetricLabel);
        }
        if (RestartSlotOfCause(cause) >= 0) {
            EXPECT_TRUE(restartSlots.insert(RestartSlotOfCause(cause)).second)
                << "two causes in one restart slot";
        }
    }
    EXPECT_TRUE(ChecksOfCause(TRebootCause::Other).empty());
    EXPECT_EQ(RestartSlotOfCause(TRebootCause::Other), -1);
    EXPECT_EQ(MetricCheckLabels(), (std::vector<QString>{"internet", "miner", "gpu"}));
}

} // namespace
