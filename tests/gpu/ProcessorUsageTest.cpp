// The telemetry unit against stand-in vendor libraries that the unit's own
// loader finds: through LD_LIBRARY_PATH on Linux, beside the executable on
// Windows.
#include "gpu/ProcessorUsage.h"
#include "gpu/GpuStandins.h"
#include "gpu/GpuTelemetryRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

using testsupport::TAdlStandin;
using testsupport::TNvmlStandin;
using testsupport::TNvmlVariant;

namespace {

// GPU load, memory controller, memory used, temperature, graphics clock,
// memory clock, fan, power.
using TNvValues = std::array<int, 8>;
// Load, temperature, engine clock, memory clock, fan.
using TAmdValues = std::array<int, 5>;

const TNvValues kNvUnread = {-1, -1, -1, -1, -1, -1, -1, -1};
const TAmdValues kAmdUnread = {-1, -1, -1, -1, -1};

TNvValues ReadNvidia(uint8_t aIndex) {
    TNvValues v;
    GPUusageNVIDIA(aIndex, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return v;
}

TNvValues ReadNvidiaByBus(const std::string& aBusId, bool& aDone) {
    TNvValues v;
    aDone = GPUusageNVIDIAByPciBusId(aBusId, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return v;
}

TAmdValues ReadAmd(uint8_t aIndex) {
    TAmdValues v;
    GPUusageAMD(aIndex, v[0], v[1], v[2], v[3], v[4]);
    return v;
}

// 3 GiB of 8 GiB in use, 143.25 W.
const char kFullCard[] = "device bus=0000:01:00.0 util=87/12 mem=3221225472/8589934592 temp=64 "
                         "clock=1500/4004 fan=55 power=143250 name=NVIDIA GeForce GTX 1060 6GB\n";
const TNvValues kFullCardValues = {87, 12, 38, 64, 1500, 4004, 55, 143};

class ProcessorUsageTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        NVIDIA_Shutdown();
        AMD_Shutdown();
    }
};

TEST_F(ProcessorUsageTest, NvidiaReadingConvertsEveryValue) {
    TNvmlStandin lNvml;
    // 5.5 GiB of 8 GiB on the second card.
    lNvml.SetScript(std::string(kFullCard) +
                    "device bus=0000:02:00.0 util=100/40 mem=5905580032/8589934592 temp=71 "
                    "clock=1911/5005 fan=80 power=99999\n");

    EXPECT_EQ(ReadNvidia(0), kFullCardValues);
    EXPECT_EQ(ReadNvidia(1), (TNvValues{100, 40, 69, 71, 1911, 5005, 80, 100}));
    EXPECT_TRUE(Initialize_NVIDIA_OK);
    EXPECT_EQ(GPU_count_NVIDIA, 2);
    // Versioned entry points; the die sensor; graphics and memory clocks.
    const auto lCalls = lNvml.Calls();
    EXPECT_EQ(lNvml.CountCalls("nvmlInit_v2"), 1);
    EXPECT_EQ(std::count(lCalls.begin(), lCalls.end(), "nvmlInit"), 0);
    EXPECT_EQ(std::count(lCalls.begin(), lCalls.end(), "nvmlDeviceGetCount"), 0);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetHandleByIndex_v2 1"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetTemperature 1 0"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetClockInfo 1 0"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetClockInfo 1 2"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlShutdown"), 0);
}

TEST_F(ProcessorUsageTest, CardWithoutFanAndPowerSensorsKeepsNvmlUp) {
    TNvmlStandin lNvml;
    lNvml.SetScript("device util=87/12 mem=3221225472/8589934592 temp=64 clock=1500/4004\n");

    EXPECT_EQ(ReadNvidia(0), (TNvValues{87, 12, 38, 64, 1500, 4004, -1, -1}));
    EXPECT_TRUE(Initialize_NVIDIA_OK);
    EXPECT_EQ(lNvml.CountCalls("nvmlShutdown"), 0);
}

TEST_F(ProcessorUsageTest, EveryQueryFailingUnloadsAndTheNextReadingReloads) {
    TNvmlStandin lNvml;
    lNvml.SetScript("device util=err mem=err:999 temp=err clock=err fan=err power=err\n");

    EXPECT_EQ(ReadNvidia(0), kNvUnread);
    EXPECT_FALSE(Initialize_NVIDIA_OK);
    EXPECT_EQ(lNvml.CountCalls("nvmlShutdown"), 1);
    EXPECT_FALSE(lNvml.Mapped());

    lNvml.SetScript(kFullCard);
    EXPECT_EQ(ReadNvidia(0), kFullCardValues);
    EXPECT_EQ(lNvml.CountCalls("load"), 2);
    EXPECT_EQ(lNvml.CountCalls("nvmlInit_v2"), 2);
}

TEST_F(ProcessorUsageTest, NoNvidiaLibraryGivesUnreadValuesAndIsRetriedEachReading) {
    {
        TNvmlStandin lNvml;
        lNvml.Remove();
        EXPECT_EQ(ReadNvidia(0), kNvUnread);
        EXPECT_FALSE(Initialize_NVIDIA_OK);
        EXPECT_NE(NVIDIA_InitError().find(testsupport::kNvmlFileName), std::string::npos)
            << NVIDIA_InitError();
        EXPECT_EQ(ReadNvidia(0), kNvUnread);
        EXPECT_TRUE(lNvml.Calls().empty());

        // The driver is installed while the program runs.
        lNvml.Install(TNvmlVariant::Current);
        lNvml.SetScript(kFullCard);
        EXPECT_EQ(ReadNvidia(0), kFullCardValues);
        EXPECT_TRUE(NVIDIA_InitError().empty());
    }
}

TEST_F(ProcessorUsageTest, FailedNvidiaInitialisationReleasesTheLibrary) {
    const struct {
        const char* Script;
        std::vector<std::string> Calls;
    } kCases[] = {
        {"init 9\n", {"load", "nvmlInit_v2", "unload"}},
        // Initialised, then given up: shut down before unloading.
        {"count 9\n", {"load", "nvmlInit_v2", "nvmlDeviceGetCount_v2", "nvmlShutdown", "unload"}},
    };
    for (const auto& c : kCases) {
        TNvmlStandin lNvml;
        lNvml.SetScript(std::string(c.Script) + kFullCard);
        GPUusageInitializeNVIDIA();
        EXPECT_FALSE(Initialize_NVIDIA_OK) << c.Script;
        EXPECT_EQ(lNvml.Calls(), c.Calls) << c.Script;
        EXPECT_FALSE(lNvml.Mapped());
        EXPECT_NE(NVIDIA_InitError().find("9"), std::string::npos) << NVIDIA_InitError();
    }
}

TEST_F(ProcessorUsageTest, LegacyLibraryIsReadThroughItsPlainNames) {
    TNvmlStandin lNvml(TNvmlVariant::Legacy);
    lNvml.SetScript(kFullCard);

    EXPECT_EQ(ReadNvidia(0), kFullCardValues);
    EXPECT_EQ(lNvml.CountCalls("nvmlInit"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetCount"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetHandleByIndex 0"), 1);
    // No lookup by bus id: the caller is told to read by index, and NVML
    // stays up for it.
    bool lDone = true;
    EXPECT_EQ(ReadNvidiaByBus("0000:01:00.0", lDone), kNvUnread);
    EXPECT_FALSE(lDone);
    EXPECT_TRUE(Initialize_NVIDIA_OK);
    EXPECT_EQ(NVIDIA_DeviceName("0000:01:00.0"), "");
}

TEST_F(ProcessorUsageTest, EntryPointsAreLookedUpAgainAfterAReload) {
    TNvmlStandin lNvml(TNvmlVariant::Legacy);
    lNvml.SetScript(kFullCard);
    EXPECT_EQ(ReadNvidia(0), kFullCardValues);
    NVIDIA_Shutdown();
    ASSERT_FALSE(lNvml.Mapped());

    // A driver update between two readings: the new library's names.
    lNvml.Install(TNvmlVariant::Current);
    lNvml.ClearCalls();
    EXPECT_EQ(ReadNvidia(0), kFullCardValues);
    EXPECT_EQ(lNvml.CountCalls("nvmlInit_v2"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetHandleByIndex_v2 0"), 1);
}

TEST_F(ProcessorUsageTest, DeviceLostBetweenTwoReadings) {
    TNvmlStandin lNvml;
    const std::string lSecond = "device bus=0000:02:00.0 util=99/1 temp=60\n";
    lNvml.SetScript(kFullCard + lSecond);
    EXPECT_EQ(ReadNvidia(1)[0], 99);

    lNvml.SetScript(kFullCard + std::string("device bus=0000:02:00.0 lost\n"));
    EXPECT_EQ(ReadNvidia(1), kNvUnread);
    EXPECT_FALSE(Initialize_NVIDIA_OK);
    // The other card is read after a reload.
    EXPECT_EQ(ReadNvidia(0), kFullCardValues);

    lNvml.SetScript(kFullCard + lSecond);
    EXPECT_EQ(ReadNvidia(1)[0], 99);
    EXPECT_EQ(lNvml.CountCalls("load"), 2);
}

TEST_F(ProcessorUsageTest, IndexNvmlDoesNotKnowShutsItDown) {
    TNvmlStandin lNvml;
    lNvml.SetScript(kFullCard);
    EXPECT_EQ(ReadNvidia(2), kNvUnread);
    EXPECT_FALSE(Initialize_NVIDIA_OK);
    EXPECT_EQ(lNvml.CountCalls("nvmlShutdown"), 1);
}

TEST_F(ProcessorUsageTest, MissingEntryPointEndsTheReadingAndShutsNvmlDown) {
    TNvmlStandin lNvml(TNvmlVariant::WithoutPower);
    lNvml.SetScript(kFullCard);
    // Everything up to the missing call is kept.
    EXPECT_EQ(ReadNvidia(0), (TNvValues{87, 12, 38, 64, 1500, 4004, 55, -1}));
    EXPECT_FALSE(Initialize_NVIDIA_OK);
    EXPECT_FALSE(lNvml.Mapped());
}

TEST_F(ProcessorUsageTest, NvidiaCardsByPciAddress) {
    TNvmlStandin lNvml;
    lNvml.SetScript(std::string(kFullCard) +
                    "device bus=0000:0a:00.0 util=50/5 temp=55 name=NVIDIA P106-100\n");
    bool lDone = false;
    EXPECT_EQ(ReadNvidiaByBus("0000:0a:00.0", lDone)[0], 50);
    EXPECT_TRUE(lDone);
    EXPECT_EQ(lNvml.CountCalls("nvmlDeviceGetHandleByPciBusId_v2 00000000:0A:00.0"), 1);
    EXPECT_EQ(NVIDIA_DeviceName("0000:01:00.0"), "NVIDIA GeForce GTX 1060 6GB");
    EXPECT_EQ(NVIDIA_DeviceName("0000:0a:00.0"), "NVIDIA P106-100");
    EXPECT_EQ(NVIDIA_DeviceName("0000:05:00.0"), "");
    EXPECT_TRUE(Initialize_NVIDIA_OK); // a name not found is no failed reading

    // Not a PCI address: read by index instead, NVML untouched.
    EXPECT_EQ(ReadNvidiaByBus("card0", lDone), kNvUnread);
    EXPECT_FALSE(lDone);
    EXPECT_TRUE(Initialize_NVIDIA_OK);

    // A card gone from its slot is a failed lookup, as by index.
    EXPECT_EQ(ReadNvidiaByBus("0000:05:00.0", lDone), kNvUnread);
    EXPECT_TRUE(lDone);
    EXPECT_FALSE(Initialize_NVIDIA_OK);
}

TEST_F(ProcessorUsageTest, DeviceNameInitialisesNvmlItselfAndIsEmptyWithoutIt) {
    TNvmlStandin lNvml;
    lNvml.SetScript(kFullCard);
    EXPECT_EQ(NVIDIA_DeviceName("0000:01:00.0"), "NVIDIA GeForce GTX 1060 6GB");
    EXPECT_TRUE(Initialize_NVIDIA_OK);
    NVIDIA_Shutdown();
    lNvml.Remove();
    EXPECT_EQ(NVIDIA_DeviceName("0000:01:00.0"), "");
}

TEST_F(ProcessorUsageTest, InitialiseTwiceLoadsOnce) {
    TNvmlStandin lNvml;
    TAdlStandin lAdl;
    lNvml.SetScript(kFullCard);
    lAdl.SetScript("adapter activity=130000/200000/97\n");
    GPUusageInitialize();
    GPUusageInitialize();
    EXPECT_TRUE(Initialize_NVIDIA_OK);
    EXPECT_TRUE(Initialize_AMD_OK);
    EXPECT_EQ(lNvml.CountCalls("load"), 1);
    EXPECT_EQ(lNvml.CountCalls("nvmlInit_v2"), 1);
    EXPECT_EQ(lAdl.CountCalls("ADL_Main_Control_Create"), 1);
}

// ADL, as the old proprietary AMD driver ships it.

TEST_F(ProcessorUsageTest, AdlReadingConverts) {
    TAdlStandin lAdl;
    lAdl.SetScript("adapter activity=130000/200000/97 temp=64000 fan=55 fan_rpm=2100\n"
                   "adapter active=0\n"
                   "adapter activity=115050/175000/3 temp=-1500\n");

    EXPECT_EQ(ReadAmd(0), (TAmdValues{97, 64, 1300, 2000, 55}));
    EXPECT_EQ(ReadAmd(2), (TAmdValues{3, -2, 1150, 1750, -1})); // 1150.5 -> 1150, -1.5 -> -2
    EXPECT_EQ(AMD_Source(), TAmdSource::ADL);
    EXPECT_EQ(GPU_count_AMD, 2); // active adapters only
    // Present adapters only; a zeroed block from the callback; fan in percent.
    EXPECT_EQ(lAdl.CountCalls("ADL_Main_Control_Create 1"), 1);
    EXPECT_EQ(lAdl.CountCalls("malloc 64 zeroed"), 1);
    EXPECT_EQ(lAdl.CountCalls("ADL_Overdrive5_FanSpeed_Get 0 0 type=1 flags=1"), 1);
    EXPECT_EQ(lAdl.CountCalls("ADL_Overdrive5_Temperature_Get 0 0"), 1);
    EXPECT_TRUE(Initialize_AMD_OK); // the missing fan of adapter 2 is no failure
}

TEST_F(ProcessorUsageTest, AdlIndexUnknownShutsDownAndTheNextReadingReloads) {
    TAdlStandin lAdl;
    lAdl.SetScript("adapter activity=130000/200000/97 temp=64000 fan=55\n");

    EXPECT_EQ(ReadAmd(254), kAmdUnread); // an ATIadlxxId of -2
    EXPECT_FALSE(Initialize_AMD_OK);
    EXPECT_EQ(lAdl.CountCalls("ADL_Main_Control_Destroy"), 1);
    EXPECT_FALSE(lAdl.Mapped());

    EXPECT_EQ(ReadAmd(0), (TAmdValues{97, 64, 1300, 2000, 55}));
    EXPECT_EQ(lAdl.CountCalls("load"), 2);
}

TEST_F(ProcessorUsageTest, FailedAdlInitialisationReleasesTheLibrary) {
    const struct {
        const char* Script;
        int Destroys;
    } kCases[] = {
        {"create -1\n", 0},
        {"count -1\n", 1}, // created, then given up: destroyed before unloading
        {"adapter active=err\n", 1},
    };
    for (const auto& c : kCases) {
        TAdlStandin lAdl;
        lAdl.SetScript(std::string(c.Script) + "adapter activity=130000/200000/97\n");
        EXPECT_EQ(ReadAmd(0), kAmdUnread) << c.Script;
        EXPECT_FALSE(Initialize_AMD_OK) << c.Script;
        EXPECT_EQ(lAdl.CountCalls("ADL_Main_Control_Destroy"), c.Destroys) << c.Script;
        EXPECT_FALSE(lAdl.Mapped()) << c.Script;
        EXPECT_FALSE(AMD_InitError().empty());
    }
}

TAmdValues ReadAmdByBus(const std::string& aAddress, bool& aDone) {
    TAmdValues v;
    int lPower = 0;
    aDone = GPUusageAMDByPciBusId(aAddress, v[0], v[1], v[2], v[3], v[4], lPower);
    return v;
}

// Four RX 580 cards on buses 1-4 with aLogical logical adapters each, card
// k (1-4) at 10·k % load; aSkipBus leaves that card out of ADL's list.
std::string AdlRig(int aLogical, int aSkipBus = 0) {
    std::string lScript;
    for (int lBus = 1; lBus <= 4; ++lBus)
        if (lBus != aSkipBus)
            lScript += "adapter logical=" + std::to_string(aLogical) +
                       " bus=" + std::to_string(lBus) + " activity=130000/200000/" +
                       std::to_string(10 * lBus) + " temp=64000 fan=55 name=Radeon RX 580 Series\n";
    return lScript;
}

std::string Bus(int aBus) {
    return "0000:0" + std::to_string(aBus) + ":00.0";
}

// ADL lists a card once per logical adapter (one per display output): the
// cards are its distinct bus/device/function numbers, each read through
// its own first adapter, whatever the count per card.
TEST_F(ProcessorUsageTest, AdlCardsAreTheirBusNumbersAndEachIsReadByItsOwn) {
    for (int lLogical : {1, 4, 8}) {
        SCOPED_TRACE(lLogical);
        Reset();
        TAdlStandin lAdl;
        lAdl.SetScript(AdlRig(lLogical) + "adapter logical=2 bus=9 present=0 name=gone\n");
        const std::optional<std::vector<TGpuLibraryCard>> lCards = AMD_LibraryCards();
        ASSERT_TRUE(lCards);
        std::vector<TGpuLibraryCard> lExpected;
        for (int lBus = 1; lBus <= 4; ++lBus)
            lExpected.push_back({Bus(lBus), "Radeon RX 580 Series", (lBus - 1) * lLogical});
        EXPECT_EQ(*lCards, lExpected); // the adapters not present are no card
        for (int lBus = 1; lBus <= 4; ++lBus) {
            lAdl.ClearCalls();
            bool lDone = false;
            EXPECT_EQ(ReadAmdByBus(Bus(lBus), lDone)[0], 10 * lBus);
            EXPECT_TRUE(lDone);
            EXPECT_EQ(lAdl.CountCalls("ADL_Overdrive5_CurrentActivity_Get " +
                                      std::to_string((lBus - 1) * lLogical)),
                      1);
        }
    }
}

// A card that falls off the bus leaves ADL's list and the indices after
// it shift: read by its address it reads -1 while the others keep their
// own readings, and ADL stays up for them.
TEST_F(ProcessorUsageTest, AnAdlCardThatLeavesTheListReadsMinusOneAndTheOthersKeepTheirs) {
    TAdlStandin lAdl;
    lAdl.SetScript(AdlRig(4));
    ASSERT_TRUE(AMD_LibraryCards());
    lAdl.SetScript(AdlRig(4, 2));
    bool lDone = false;
    EXPECT_EQ(ReadAmdByBus(Bus(2), lDone), kAmdUnread);
    EXPECT_TRUE(lDone);
    EXPECT_TRUE(Initialize_AMD_OK);
    for (int lBus : {1, 3, 4})
        EXPECT_EQ(ReadAmdByBus(Bus(lBus), lDone)[0], 10 * lBus) << lBus;
    EXPECT_EQ(lAdl.CountCalls("load"), 1);

    // ADL no longer lists its adapters (its driver went): -1 and ADL shut
    // down, never a reading through an index that may be another card's.
    lAdl.SetScript("count -1\n" + AdlRig(4));
    lAdl.ClearCalls();
    EXPECT_EQ(ReadAmdByBus(Bus(3), lDone), kAmdUnread);
    EXPECT_TRUE(lDone);
    EXPECT_FALSE(Initialize_AMD_OK);
    EXPECT_EQ(lAdl.CountCalls("ADL_Overdrive5_CurrentActivity_Get"), 0);
}

// A library that cannot be loaded gives no list (not an empty one): the
// inventory then falls back to the display entries.
TEST_F(ProcessorUsageTest, NoLibraryCardListWithoutALoadableLibrary) {
    TAdlStandin lAdl;
    lAdl.Remove();
    EXPECT_FALSE(AMD_LibraryCards());
    TNvmlStandin lNvml;
    lNvml.Remove();
    EXPECT_FALSE(NVIDIA_LibraryCards());
}

// NVML's cards by their bus ids, in NVML's order, with its names; one it
// cannot give the address of is no card of the list; an old library
// without the PCI query gives no list.
TEST_F(ProcessorUsageTest, NvmlCardsAreItsDevicesByBusId) {
    {
        TNvmlStandin lNvml;
        lNvml.SetScript("device bus=0000:0a:00.0 util=95/5 name=NVIDIA GeForce RTX 3070\n"
                        "device util=95/5\n" +
                        std::string(kFullCard));
        const std::optional<std::vector<TGpuLibraryCard>> lCards = NVIDIA_LibraryCards();
        ASSERT_TRUE(lCards);
        EXPECT_EQ(*lCards, (std::vector<TGpuLibraryCard>{
                               {"0000:0a:00.0", "NVIDIA GeForce RTX 3070", 0},
                               {"0000:01:00.0", "NVIDIA GeForce GTX 1060 6GB", 2}}));
    }
    Reset();
    TNvmlStandin lLegacy(TNvmlVariant::Legacy);
    lLegacy.SetScript(kFullCard);
    EXPECT_FALSE(NVIDIA_LibraryCards());
}

// The places are tried in their order; the reasons of those that failed
// are kept, each with its place.
// A reading tells a library that cannot be loaded at all (the card cannot
// be judged, a reboot would not mend it) from one that loads but fails (the
// driver crashed: a sick rig).
TEST_F(ProcessorUsageTest, AReadingSaysWhenItsLibraryCannotBeLoaded) {
    using TVendor = TGpuReadRequest::TVendor;
    const struct {
        const char* Name;
        TVendor Vendor;
        bool Present;
        std::string Script;
        bool Missing;
    } cases[] = {
        {"no NVML", TVendor::NVIDIA, false, "", true},
        {"NVML whose initialisation fails", TVendor::NVIDIA, true,
         "init 9\n" + std::string(kFullCard), false},
        {"NVML that knows no such card", TVendor::NVIDIA, true, "", false},
        {"NVML that reads the card", TVendor::NVIDIA, true, kFullCard, false},
        {"no ADL", TVendor::AMD, false, "", true},
        {"ADL whose initialisation fails", TVendor::AMD, true,
         "create -1\nadapter activity=134000/200000/100 temp=64000 fan=55\n", false},
        {"ADL that reads the card", TVendor::AMD, true,
         "adapter activity=134000/200000/100 temp=64000 fan=55\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        TNvmlStandin lNvml;
        TAdlStandin lAdl;
        (c.Vendor == TVendor::NVIDIA ? static_cast<testsupport::TStandinLibrary&>(lNvml) : lAdl)
            .SetScript(c.Script);
        if (!c.Present)
            (c.Vendor == TVendor::NVIDIA ? static_cast<testsupport::TStandinLibrary&>(lNvml) : lAdl)
                .Remove();
        TGpuReadRequest lRequest;
        lRequest.Vendor = c.Vendor;
        for (int lRead = 0; lRead < 2; ++lRead) {
            const TGpuReading lReading = ReadGpu(lRequest);
            EXPECT_EQ(lReading.LibraryMissing, c.Missing);
            if (c.Missing) {
                EXPECT_EQ(lReading.GPU_usage, -1);
            }
        }
        Reset();
    }
}

TEST(LibraryPlacesTest, FirstPlaceThatLoadsWins) {
    int lHandle = 0;
    const struct {
        const char* Name;
        std::vector<std::string> Loadable;
        bool ReasonNamesFile; // as dlerror's does
        std::vector<std::string> Tried;
        std::string Error;
    } kCases[] = {
        {"the first", {"a.dll", "b.dll"}, false, {"a.dll"}, ""},
        {"the second", {"b.dll"}, false, {"a.dll", "b.dll"}, ""},
        {"none", {}, false, {"a.dll", "b.dll"}, "a.dll: not found; b.dll: not found"},
        {"none, named by the loader",
         {},
         true,
         {"a.dll", "b.dll"},
         "a.dll: not found; b.dll: not found"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> lTried;
        std::string lError = "stale";
        void* lLibrary = LoadFirstOf(
            {"a.dll", "b.dll"},
            [&](const std::string& aPlace, std::string& aError) -> void* {
                lTried.push_back(aPlace);
                if (std::find(c.Loadable.begin(), c.Loadable.end(), aPlace) != c.Loadable.end())
                    return &lHandle;
                aError = c.ReasonNamesFile ? aPlace + ": not found" : "not found";
                return nullptr;
            },
            lError);
        EXPECT_EQ(lTried, c.Tried) << c.Name;
        EXPECT_EQ(lLibrary != nullptr, c.Error.empty()) << c.Name;
        EXPECT_EQ(lError, c.Error) << c.Name;
    }
}

} // namespace
