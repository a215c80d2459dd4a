// The watch's rules without a window: what a pass reads, and the steps and
// findings its sections produce.
#include "checks/GpuWatch.h"

#include <gtest/gtest.h>

namespace {

using TVendor = TGpuReadRequest::TVendor;
using A = TGpuWatchAction;
using C = THealthCheck;

std::vector<std::pair<C, bool>> Findings(const TGpuWatchOutcome& aOutcome) {
    std::vector<std::pair<C, bool>> lFindings;
    for (const THealthFinding& lFinding : aOutcome.Findings)
        lFindings.emplace_back(lFinding.Check, lFinding.Down);
    return lFindings;
}

TVideoDeviceItem Item(const QString& aProduct, const QString& aModel, int aATIadlxxId,
                      const QString& aPciAddress = {}) {
    TVideoDeviceItem lItem =
        NewVideoDeviceItem(aProduct, aProduct + " " + aModel, aModel, aATIadlxxId);
    lItem.PciAddress = aPciAddress;
    return lItem;
}

TGpuReading Reading(int aLoad, int aTemp, int aClock = 1340, int aMemory = -1) {
    TGpuReading lReading;
    lReading.GPU_usage = aLoad;
    lReading.Temperature = aTemp;
    lReading.GPU_freq = aClock;
    lReading.MEM_freq = 2000;
    lReading.FanSpeed = 50;
    lReading.MemoryUsage = aMemory;
    return lReading;
}

// AMD read by index 1, AMD by 0, NVIDIA by bus id, AMD without an index,
// NVIDIA without an address.
TVideoDevicesColl MixedRig() {
    TVideoDevicesColl lList;
    lList.Items = {Item("AMD", "rx-580", 1), Item("AMD", "5700", 0),
                   Item("NVIDIA", "GTX 1060 6GB", 3, "0000:03:00.0"), Item("AMD", "rx-470", -1),
                   Item("NVIDIA", "P106-100", 7)};
    return lList;
}

TEST(GpuWatchPlanTest, EachSectionReadsItsCardsByTheRightIndex) {
    struct TRead {
        int Position;
        TVendor Vendor;
        int Index;
        std::string PciBusId;
    };
    const struct {
        const char* Name;
        TGpuWatchSections Sections;
        std::vector<TRead> Reads;
    } cases[] = {
        {"AMD", {true, false, false}, {{0, TVendor::AMD, 1, ""}, {1, TVendor::AMD, 0, ""}}},
        // By position among the NVIDIA cards, not in the whole list.
        {"NVIDIA",
         {false, true, false},
         {{2, TVendor::NVIDIA, 0, "0000:03:00.0"}, {4, TVendor::NVIDIA, 1, ""}}},
        {"temperature alone reads every card it can",
         {false, false, true},
         {{0, TVendor::AMD, 1, ""},
          {1, TVendor::AMD, 0, ""},
          {2, TVendor::NVIDIA, 0, "0000:03:00.0"},
          {4, TVendor::NVIDIA, 1, ""}}},
        {"nothing ticked", {}, {}},
    };
    const TVideoDevicesColl lList = MixedRig();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TGpuPassPlan lPlan = PlanGpuPass(lList, c.Sections);
        ASSERT_EQ(lPlan.Positions.size(), c.Reads.size());
        ASSERT_EQ(lPlan.Requests.size(), c.Reads.size());
        for (std::size_t i = 0; i < c.Reads.size(); ++i) {
            EXPECT_EQ(lPlan.Positions[i], c.Reads[i].Position);
            EXPECT_EQ(lPlan.Requests[i].Vendor, c.Reads[i].Vendor);
            EXPECT_EQ(lPlan.Requests[i].Index, c.Reads[i].Index);
            EXPECT_EQ(lPlan.Requests[i].PciBusId, c.Reads[i].PciBusId);
        }
    }
}

TEST(GpuWatchPlanTest, IndexesAreTheLowEightBits) {
    TVideoDevicesColl lList;
    lList.Items = {Item("AMD", "rx-580", 257)};
    EXPECT_EQ(PlanGpuPass(lList, {true, false, false}).Requests.at(0).Index, 1);
}

TEST(GpuWatchPassTest, EachSectionThatRanGivesOneFinding) {
    // Card 0 idle but warm, card 1 busy and warm, card 2 (NVIDIA) busy.
    TVideoDevicesColl lList = MixedRig();
    TGpuPassReadings lReadings(5);
    lReadings[0] = Reading(0, 60);
    lReadings[1] = Reading(100, 70, 1500);
    lReadings[2] = Reading(95, 55, 1800, 38);
    lReadings[2]->Power = 143;
    lReadings[4] = Reading(97, 61, 1700, 12);
    // Card 3 has no index: nothing read, it stays -1 and fails the
    // temperature check; its power draw of an earlier pass goes too.
    lList.Items[3].GPUPowerWatts = 120;
    const TGpuWatchOutcome lOutcome = GpuWatchPass(lList, lReadings, {true, true, true}, {});
    const std::vector<TGpuWatchStep> lExpected = {
        {A::Log, "#0 AMD RX-580 занята 0, GPU:1340, Temp:60 C°"},
        {A::Journal, "GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 60 C°"},
        {A::Log, "#2 NVIDIA GTX 1060 6GB занята 95, Mem:38, Temp:55 C° (PCI 0000:03:00.0)"},
        {A::Log, "#4 NVIDIA P106-100 занята 97, Mem:12, Temp:61 C°"},
        {A::Journal, "GPU #3 AMD RX-470 could not be read, usage is -1, GPU: -1, Temp: -1 C°"},
    };
    EXPECT_EQ(lOutcome.Steps, lExpected);
    EXPECT_EQ(Findings(lOutcome),
              (std::vector<std::pair<C, bool>>{
                  {C::GpuAmdLoad, true}, {C::GpuNvidiaLoad, false}, {C::GpuTemperature, true}}));
    EXPECT_EQ(lList.Items[3].GPUTemperature, -1);
    EXPECT_FALSE(lList.Items[3].GPUIsUsing);
    EXPECT_TRUE(lList.Items[0].GPUIsUsing); // warm enough: the last check it had
    // ... but the card is down for this pass, whatever section found it so.
    const std::vector<std::pair<bool, bool>> lJudgedDown = {
        {true, true}, {true, false}, {true, false}, {true, true}, {true, false}};
    for (std::size_t i = 0; i < lJudgedDown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lList.Items[i].Judged, lJudgedDown[i].first);
        EXPECT_EQ(lList.Items[i].Down, lJudgedDown[i].second);
    }
    EXPECT_EQ(lList.Items[1].GPUFrequance, 1500);
    EXPECT_EQ(lList.Items[1].GPUFanSpeed, 50);
    EXPECT_EQ(lList.Items[1].GPUPowerWatts, -1);
    EXPECT_EQ(lList.Items[2].GPUPowerWatts, 143);
    EXPECT_EQ(lList.Items[3].GPUPowerWatts, -1);
}

TEST(GpuWatchPassTest, ThresholdsAndFailedReadings) {
    const struct {
        const char* Name;
        int Load;
        bool Down;
    } cases[] = {
        {"below the threshold", 10, true},
        {"above", 95, false},
        {"at the threshold passes", 90, false},
        {"a failed reading is down", -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVideoDevicesColl lList;
        lList.Items = {Item("AMD", "rx-580", 0)};
        const TGpuWatchOutcome lOutcome =
            GpuWatchPass(lList, {Reading(c.Load, 60)}, {true}, {.GPUDownPercent = 90});
        EXPECT_EQ(Findings(lOutcome), (std::vector<std::pair<C, bool>>{{C::GpuAmdLoad, c.Down}}));
        EXPECT_EQ(lList.Items[0].Down, c.Down);
    }
}

// A section finds only on cards it can judge: a vendor without cards on the
// rig, an empty list, or cards the owner left out give no finding at all,
// so they can never clear what another section found.
TEST(GpuWatchPassTest, ASectionWithoutCardsFindsNothing) {
    TVideoDevicesColl lAmdOnly;
    lAmdOnly.Items = {Item("AMD", "rx-580", 0), Item("AMD", "rx-580", 1)};
    TVideoDevicesColl lExcluded = lAmdOnly;
    for (TVideoDeviceItem& lItem : lExcluded.Items)
        lItem.Excluded = true;
    const struct {
        const char* Name;
        TVideoDevicesColl List;
        TGpuWatchSections Sections;
        std::vector<std::pair<C, bool>> Findings;
    } cases[] = {
        {"AMD-only rig, a dead card, NVIDIA box ticked too",
         lAmdOnly,
         {true, true, false},
         {{C::GpuAmdLoad, true}}},
        {"empty list", {}, {true, true, true}, {}},
        {"every card excluded", lExcluded, {true, true, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVideoDevicesColl lList = c.List;
        const TGpuPassReadings lReadings = {Reading(0, 60), Reading(100, 60)};
        const TGpuWatchOutcome lOutcome = GpuWatchPass(lList, lReadings, c.Sections, {});
        EXPECT_EQ(Findings(lOutcome), c.Findings);
    }
    // An excluded card is neither read, judged nor shown.
    TVideoDevicesColl lList = MixedRig();
    lList.Items[0].Excluded = true;
    lList.Items[3].Excluded = true; // the one no driver reads
    const TGpuPassPlan lPlan = PlanGpuPass(lList, {true, false, true});
    EXPECT_EQ(lPlan.Positions, (std::vector<int>{1, 2, 4}));
    TGpuPassReadings lReadings(5);
    lReadings[1] = Reading(100, 70);
    const TGpuWatchOutcome lOutcome = GpuWatchPass(lList, lReadings, {true, false, false}, {});
    EXPECT_EQ(lOutcome.Steps.size(), 1u);
    EXPECT_EQ(Findings(lOutcome), (std::vector<std::pair<C, bool>>{{C::GpuAmdLoad, false}}));
    EXPECT_FALSE(lList.Items[0].Judged);
    EXPECT_EQ(lList.Items[0].GPUUsagePercent, 0); // as listed
}

TEST(GpuWatchPassTest, ALoadSectionOfOneVendorPassesOverTheOther) {
    // NVIDIA alone, on a rig whose AMD card would fail: the AMD card is
    // neither read nor judged, and the pass is healthy.
    TVideoDevicesColl lList = MixedRig();
    TGpuPassReadings lReadings(5);
    lReadings[2] = Reading(95, 55, 1800, 38);
    lReadings[4] = Reading(97, 61, 1700, 12);
    const TGpuWatchOutcome lOutcome = GpuWatchPass(lList, lReadings, {false, true, false}, {});
    EXPECT_EQ(Findings(lOutcome), (std::vector<std::pair<C, bool>>{{C::GpuNvidiaLoad, false}}));
    EXPECT_EQ(lList.Items[0].GPUUsagePercent, 0); // as listed
    EXPECT_FALSE(lList.Items[0].Judged);
    EXPECT_EQ(lOutcome.Steps.size(), 2u);
}

// A card whose library could not be loaded cannot be judged: a section with
// such a card finds it down only through another card; else it cannot run
// (no verdict, nothing journalled). A library that loaded but read nothing
// (-1) is a sick card, as ever.
TEST(GpuWatchPassTest, ACardWhoseLibraryIsMissingCannotBeJudged) {
    enum TVerdict { Up, Down, NoRun };
    const TGpuReading lMissing = [] {
        TGpuReading r;
        r.LibraryMissing = true;
        return r;
    }();
    const TGpuReading lBusyWarm = Reading(100, 60);
    const TGpuReading lIdle = Reading(0, 60);
    const TGpuReading lCold = Reading(100, 30);
    const TGpuReading lFailed = Reading(-1, -1, -1);
    const struct {
        const char* Name;
        TGpuWatchSections Sections;
        std::vector<TGpuReading> Readings; // AMD, AMD, NVIDIA, NVIDIA
        std::vector<std::pair<C, TVerdict>> Verdicts;
        int Journalled; // list position in the journal text, -1: none
    } cases[] = {
        {"NVIDIA box, no NVML",
         {false, true, false},
         {lBusyWarm, lBusyWarm, lMissing, lMissing},
         {{C::GpuNvidiaLoad, NoRun}},
         -1},
        {"both load boxes, no NVML, AMD busy",
         {true, true, false},
         {lBusyWarm, lBusyWarm, lMissing, lMissing},
         {{C::GpuAmdLoad, Up}, {C::GpuNvidiaLoad, NoRun}},
         -1},
        {"both load boxes, no NVML, an AMD card idle",
         {true, true, false},
         {lBusyWarm, lIdle, lMissing, lMissing},
         {{C::GpuAmdLoad, Down}, {C::GpuNvidiaLoad, NoRun}},
         1},
        {"temperature box, no NVML, AMD warm",
         {false, false, true},
         {lBusyWarm, lBusyWarm, lMissing, lMissing},
         {{C::GpuTemperature, NoRun}},
         -1},
        {"temperature box, no NVML, an AMD card cold",
         {false, false, true},
         {lCold, lBusyWarm, lMissing, lMissing},
         {{C::GpuTemperature, Down}},
         0},
        {"no ADL either: nothing can be judged",
         {true, true, true},
         {lMissing, lMissing, lMissing, lMissing},
         {{C::GpuAmdLoad, NoRun}, {C::GpuNvidiaLoad, NoRun}, {C::GpuTemperature, NoRun}},
         -1},
        {"one NVIDIA card unjudged, the other idle",
         {false, true, false},
         {lBusyWarm, lBusyWarm, lMissing, lIdle},
         {{C::GpuNvidiaLoad, Down}},
         3},
        {"NVML loaded but read nothing: a sick card",
         {false, true, false},
         {lBusyWarm, lBusyWarm, lBusyWarm, lFailed},
         {{C::GpuNvidiaLoad, Down}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVideoDevicesColl lList;
        lList.Items = {Item("AMD", "rx-580", 0), Item("AMD", "rx-580", 1),
                       Item("NVIDIA", "GTX 1060 6GB", 2), Item("NVIDIA", "GTX 1060 6GB", 3)};
        TGpuPassReadings lReadings;
        for (const TGpuReading& r : c.Readings)
            lReadings.push_back(r);
        const TGpuWatchOutcome lOutcome = GpuWatchPass(lList, lReadings, c.Sections, {});
        std::vector<std::pair<C, TVerdict>> lVerdicts;
        for (const THealthFinding& f : lOutcome.Findings)
            lVerdicts.emplace_back(f.Check, f.CannotRun ? NoRun : f.Down ? Down : Up);
        EXPECT_EQ(lVerdicts, c.Verdicts);
        std::vector<QString> lJournal;
        for (const TGpuWatchStep& lStep : lOutcome.Steps) {
            if (lStep.Action == A::Journal)
                lJournal.push_back(lStep.Text);
            // No line shows an unjudged card's -1 as a reading.
            for (std::size_t i = 0; i < c.Readings.size(); ++i)
                if (lList.Items[i].NoLibrary) {
                    EXPECT_FALSE(lStep.Text.contains(QStringLiteral("#%1 ").arg(i)))
                        << lStep.Text.toStdString();
                }
        }
        if (c.Journalled < 0) {
            EXPECT_TRUE(lJournal.empty());
        } else {
            ASSERT_EQ(lJournal.size(), 1u);
            EXPECT_TRUE(lJournal[0].startsWith(QStringLiteral("GPU #%1 ").arg(c.Journalled)))
                << lJournal[0].toStdString();
        }
        for (std::size_t i = 0; i < c.Readings.size(); ++i) {
            SCOPED_TRACE(i);
            const bool lRead = lList.Items[i].Product == "AMD"
                                   ? c.Sections.AMD || c.Sections.Temperature
                                   : c.Sections.NVIDIA || c.Sections.Temperature;
            EXPECT_EQ(lList.Items[i].NoLibrary, lRead && c.Readings[i].LibraryMissing);
            if (lList.Items[i].NoLibrary) {
                EXPECT_FALSE(lList.Items[i].Judged || lList.Items[i].Down);
            }
        }
    }
}

TEST(GpuWatchTextsTest, AModelNameIsTakenAsItIs) {
    TVideoDeviceItem lItem = Item("NVIDIA", "gtx %4 é", 0);
    lItem.GPUUsagePercent = 5;
    lItem.GPUTemperature = 40;
    EXPECT_EQ(GpuNvidiaJournalText(1, lItem, -1), "GPU #1 NVIDIA GTX %4 É usage is 5, Mem: -1, "
                                                  "Temp: 40 C°");
}

} // namespace
