#pragma once
// The table of the health checks: one row per check the health gate judges,
// with the switch that turns it on, the cause its reboots are journalled
// under, its slot in the safety net's miner restart, its label in the
// metrics and how the event log names it. The rig's code asks the table;
// a new check adds its row here, its own file and its test.
#include "checks/HealthGate.h"
#include "journal/RebootLoop.h"
#include "rig/Settings.h"

#include <QString>
#include <array>
#include <cstddef>
#include <vector>

struct THealthCheckRow {
    THealthCheck Check;
    // The switch of config.ini that turns the check on.
    int TConfigFields::*Switch;
    // What its reboots are journalled as, and what the reboot-loop guard
    // counts them under.
    TRebootCause Cause;
    // The miner restart's slot this check waits in after a restart; -1: a
    // restart of the miner mends nothing the check finds.
    int RestartSlot;
    // vartek_check_*{check="..."}; checks with one label are one series.
    const char* MetricLabel;
    // How the owner knows the check in the lines and notifications.
    const char* Title;
    // "проверки интернета": the check in a sentence, shared by the checks of
    // one cause.
    const char* CauseNoun;
};

inline constexpr int kRestartSlots = 2;

// The rows, in the order of THealthCheck.
const std::array<THealthCheckRow, std::size_t(THealthCheck::Count_)>& HealthCheckTable();
const THealthCheckRow& HealthCheckRow(THealthCheck aCheck);
// The checks whose reboots are journalled as aCause.
std::vector<THealthCheck> ChecksOfCause(TRebootCause aCause);
// The restart slot of aCause; -1 for a cause a restart does not serve.
int RestartSlotOfCause(TRebootCause aCause);
// "проверки интернета" and the like; empty for Other.
QString CauseNoun(TRebootCause aCause);
// The metric labels in order, each once.
std::vector<QString> MetricCheckLabels();
