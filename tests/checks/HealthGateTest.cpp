// The one rule for the heartbeat: what the gate does with the findings of
// the checks, as a table of steps.
#include "checks/HealthGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using C = THealthCheck;
using H = THeartbeatAction;

// One step of a scenario and what the gate must answer; the heartbeat
// follows the answer as the window makes it.
struct TStep {
    enum TKind { Report, Untick, OwnerClick };
    TKind Kind = Report;
    std::vector<THealthFinding> Findings; // Report
    H Expected = H::None;
    C Check = C::Internet; // Untick
};

TStep Found(std::vector<THealthFinding> aFindings, H aExpected) {
    return {TStep::Report, std::move(aFindings), aExpected};
}
TStep Untick(C aCheck, H aExpected) {
    return {TStep::Untick, {}, aExpected, aCheck};
}
// The pause button: the heartbeat toggles, the gate is not asked.
TStep OwnerClick() {
    return {TStep::OwnerClick, {}, H::None, C::Internet};
}

// A check that could not run: its tool or library is missing.
THealthFinding NoRun(C aCheck) {
    return {aCheck, false, true};
}
// The same, with a Down that must be ignored.
THealthFinding NoRunDown(C aCheck) {
    return {aCheck, true, true};
}

struct TScenario {
    const char* Name;
    bool HeartbeatOn; // at the start
    std::vector<TStep> Steps;
};

TEST(HealthGateTest, OneRuleForEveryCheck) {
    const TScenario scenarios[] = {
        {"a check down pauses; it passing again resumes",
         true,
         {Found({{C::Internet, true}}, H::Pause), Found({{C::Internet, false}}, H::Resume)}},
        {"a state that does not change does nothing",
         true,
         {Found({{C::Internet, false}}, H::None), Found({{C::Miner, false}}, H::None),
          Found({{C::Internet, true}}, H::Pause), Found({{C::Internet, true}}, H::None),
          Found({{C::Internet, true}}, H::None)}},
        {"any down holds: a passing check does not resume what another found",
         true,
         {Found({{C::GpuAmdLoad, true}}, H::Pause), Found({{C::Internet, false}}, H::None),
          Found({{C::Miner, false}}, H::None), Found({{C::GpuAmdLoad, false}}, H::Resume)}},
        {"a GPU pass decides once: a dead AMD card and busy NVIDIA cards",
         true,
         {Found({{C::GpuAmdLoad, true}, {C::GpuNvidiaLoad, false}}, H::Pause),
          Found({{C::GpuAmdLoad, true}, {C::GpuNvidiaLoad, false}}, H::None)}},
        {"idle but warm: the temperature section does not undo the load section",
         true,
         {Found({{C::GpuAmdLoad, true}, {C::GpuTemperature, false}}, H::Pause),
          Found({{C::GpuAmdLoad, true}, {C::GpuTemperature, false}}, H::None)}},
        {"a section with no cards reports nothing, which changes nothing",
         true,
         {Found({{C::GpuAmdLoad, true}}, H::Pause), Found({}, H::None)}},
        {"two checks down: the heartbeat resumes only when both pass",
         true,
         {Found({{C::Internet, true}}, H::Pause), Found({{C::Miner, true}}, H::None),
          Found({{C::Internet, false}}, H::None), Found({{C::Miner, false}}, H::Resume)}},
        {"unticking the check that holds resumes",
         true,
         {Found({{C::GpuAmdLoad, true}}, H::Pause), Untick(C::GpuAmdLoad, H::Resume)}},
        {"unticking one of two that hold resumes nothing",
         true,
         {Found({{C::GpuAmdLoad, true}}, H::Pause), Found({{C::Internet, true}}, H::None),
          Untick(C::GpuAmdLoad, H::None), Untick(C::Internet, H::Resume)}},
        {"unticking a healthy check leaves the owner's pause",
         true,
         {OwnerClick(), Untick(C::Internet, H::None)}},
        {"a passing check resumes a heartbeat stopped by the owner or a test reboot",
         true,
         {OwnerClick(), Found({{C::Miner, false}}, H::Resume)}},
        {"... but not while another check holds it",
         true,
         {OwnerClick(), Found({{C::Internet, true}}, H::None),
          Found({{C::Miner, false}}, H::None)}},
        {"a heartbeat the owner restarts while a check holds it is stopped by that check",
         true,
         {Found({{C::Internet, true}}, H::Pause), OwnerClick(), Found({{C::Miner, false}}, H::None),
          Found({{C::Internet, true}}, H::Pause)}},
        // A check that cannot run gives no verdict: it neither pauses nor
        // resumes, and holds nothing, until it can run again.
        {"a check that cannot run does not pause a running heartbeat",
         true,
         {Found({NoRun(C::Internet)}, H::None), Found({NoRunDown(C::Internet)}, H::None),
          Found({NoRun(C::GpuNvidiaLoad), NoRun(C::GpuTemperature)}, H::None)}},
        {"... nor resume one the owner stopped",
         true,
         {OwnerClick(), Found({NoRun(C::Internet)}, H::None), Found({NoRun(C::Miner)}, H::None),
          Found({{C::Miner, false}}, H::Resume)}},
        {"... nor one another check stopped, and it does not hold it either",
         true,
         {Found({{C::GpuAmdLoad, true}}, H::Pause), Found({NoRun(C::Internet)}, H::None),
          Found({{C::GpuAmdLoad, false}}, H::Resume)}},
        {"it replaces what it found before, without resuming",
         true,
         {Found({{C::Internet, true}}, H::Pause), Found({NoRun(C::Internet)}, H::None),
          Found({{C::Miner, false}}, H::Resume)}},
        {"once it runs again, its verdict counts as any other",
         true,
         {Found({NoRun(C::Internet)}, H::None), Found({{C::Internet, true}}, H::Pause),
          Found({NoRun(C::Internet)}, H::None), Found({{C::Internet, false}}, H::Resume)}},
        {"a pass with one section that cannot run: the others decide",
         true,
         {Found({NoRun(C::GpuNvidiaLoad), {C::GpuAmdLoad, true}}, H::Pause),
          Found({NoRun(C::GpuNvidiaLoad), {C::GpuAmdLoad, false}}, H::Resume),
          Found({NoRun(C::GpuNvidiaLoad), {C::GpuTemperature, false}}, H::None)}},
        {"unticking a check that cannot run changes nothing",
         true,
         {OwnerClick(), Found({NoRun(C::Internet)}, H::None), Untick(C::Internet, H::None)}},
    };
    for (const TScenario& sc : scenarios) {
        SCOPED_TRACE(sc.Name);
        THealthGate lGate;
        bool lOn = sc.HeartbeatOn;
        int n = 0;
        for (const TStep& st : sc.Steps) {
            SCOPED_TRACE(++n);
            H lAction = H::None;
            if (st.Kind == TStep::OwnerClick)
                lOn = !lOn;
            else if (st.Kind == TStep::Untick)
                lAction = lGate.Clear(st.Check, lOn);
            else
                lAction = lGate.Report(st.Findings, lOn);
            EXPECT_EQ(lAction, st.Expected);
            if (lAction != H::None)
                lOn = lAction == H::Resume;
        }
    }
}

TEST(HealthGateTest, FindingsAreKeptPerCheck) {
    THealthGate lGate;
    EXPECT_FALSE(lGate.Holds());
    lGate.Set(C::GpuTemperature, true);
    EXPECT_TRUE(lGate.Holds());
    EXPECT_TRUE(lGate.IsDown(C::GpuTemperature));
    EXPECT_FALSE(lGate.IsDown(C::GpuAmdLoad));
    // Another check's pass leaves it as it was.
    EXPECT_EQ(lGate.Report(C::GpuAmdLoad, false, false), H::None);
    EXPECT_TRUE(lGate.IsDown(C::GpuTemperature));
    EXPECT_EQ(lGate.Clear(C::GpuTemperature, false), H::Resume);
    EXPECT_FALSE(lGate.Holds());
}

TEST(HealthGateTest, ACheckThatCannotRunIsKeptApartUntilItRunsOrIsUnticked) {
    THealthGate lGate;
    lGate.Set(C::Internet, true);
    EXPECT_EQ(lGate.Report({NoRunDown(C::Internet)}, false), H::None);
    EXPECT_TRUE(lGate.CannotRun(C::Internet));
    EXPECT_FALSE(lGate.IsDown(C::Internet));
    EXPECT_FALSE(lGate.Holds());
    EXPECT_FALSE(lGate.CannotRun(C::GpuAmdLoad));
    EXPECT_EQ(lGate.Report(C::Internet, true, true), H::Pause);
    EXPECT_FALSE(lGate.CannotRun(C::Internet));
    lGate.Report({NoRun(C::GpuTemperature)}, false);
    EXPECT_EQ(lGate.Clear(C::GpuTemperature, false), H::None);
    EXPECT_FALSE(lGate.CannotRun(C::GpuTemperature));
}

} // namespace
