// AMD readings from the amdgpu driver's sysfs files, emulated under
// umockdev, where no ADL library is installed.
#include "gpu/EmulatedAmdgpu.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

using testsupport::TAdlStandin;
using testsupport::TEmulatedAmdgpu;
using testsupport::TEmulatedCard;

namespace {

// Load, temperature, engine clock, memory clock, fan.
using TAmdValues = std::array<int, 5>;
const TAmdValues kUnread = {-1, -1, -1, -1, -1};

// "0000:0b:00.0" for bus 11.
std::string Address(int aBus) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "0000:%02x:00.0", aBus);
    return lText;
}

TAmdValues ReadAmd(uint8_t aIndex) {
    TAmdValues v;
    GPUusageAMD(aIndex, v[0], v[1], v[2], v[3], v[4]);
    return v;
}

class AmdgpuTelemetryTest : public ::testing::Test {
  protected:
    void SetUp() override { AMD_Shutdown(); }
    void TearDown() override { AMD_Shutdown(); }
    TEmulatedAmdgpu FSysfs;
};

TEST_F(AmdgpuTelemetryTest, ReadsTheCardsSensorFiles) {
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 97, 64000, 1340, 2000, 128));
    EXPECT_EQ(ReadAmd(0), (TAmdValues{97, 64, 1340, 2000, 50}));
    EXPECT_TRUE(Initialize_AMD_OK);
    EXPECT_EQ(AMD_Source(), TAmdSource::Amdgpu);
    EXPECT_EQ(GPU_count_AMD, 1);
}

TEST_F(AmdgpuTelemetryTest, HwmonFrequenciesArePreferredToTheDpmTables) {
    TEmulatedCard lCard = TEmulatedCard::Polaris("0000:01:00.0", 97, 64000, 300, 167);
    lCard.HwmonFiles["freq1_input"] = "1411000000\n";
    lCard.HwmonFiles["freq2_input"] = "875000000\n";
    FSysfs.AddCard(lCard);
    EXPECT_EQ(ReadAmd(0), (TAmdValues{97, 64, 1411, 875, 50}));
}

TEST_F(AmdgpuTelemetryTest, CardsAreNumberedInBusOrderAndOtherDriversSkipped) {
    // card0..card2 in the order the kernel probed them, not bus order.
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:0b:00.0", 11));
    FSysfs.AddCard(TEmulatedCard::OtherDriver("0000:01:00.0", "nvidia"));
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:03:00.0", 33));
    EXPECT_EQ(ReadAmd(0)[0], 33);
    EXPECT_EQ(ReadAmd(1)[0], 11);
    EXPECT_EQ(GPU_count_AMD, 2);
}

// By address a card stays itself when another one falls off the bus and
// the cards are listed again; by index the ones after it would shift.
TEST_F(AmdgpuTelemetryTest, ACardReadByItsAddressStaysItselfWhenAnotherVanishes) {
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 11));
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:02:00.0", 22));
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:03:00.0", 33));
    const auto lByAddress = [](const char* aAddress) {
        TAmdValues v;
        int lPower = 0;
        EXPECT_TRUE(GPUusageAMDByPciBusId(aAddress, v[0], v[1], v[2], v[3], v[4], lPower));
        return v;
    };
    EXPECT_EQ(lByAddress("0000:03:00.0")[0], 33);
    FSysfs.RemoveCard(1);
    EXPECT_EQ(lByAddress("0000:02:00.0"), kUnread);
    EXPECT_FALSE(Initialize_AMD_OK); // nothing read: listed again next time
    for (int lPass = 0; lPass < 2; ++lPass) {
        EXPECT_EQ(lByAddress("0000:01:00.0")[0], 11);
        EXPECT_EQ(lByAddress("0000:02:00.0"), kUnread);
        EXPECT_EQ(lByAddress("0000:03:00.0")[0], 33);
    }
    EXPECT_EQ(GPU_count_AMD, 2);
    EXPECT_EQ(ReadAmd(1)[0], 33); // the numbering has shifted
}

// Read by address, as the watch reads it: the driver's average where it
// keeps one, else the present value newer kernels give instead.
TEST_F(AmdgpuTelemetryTest, PowerDrawComesFromWhicheverFileTheDriverOffers) {
    const struct {
        const char* What;
        std::map<std::string, std::string> Files;
        int Watts;
    } kCases[] = {
        {"average", {{"power1_average", "135250000\n"}}, 135},
        {"present value only", {{"power1_input", "98500000\n"}}, 98},
        {"both", {{"power1_average", "135250000\n"}, {"power1_input", "150000000\n"}}, 135},
        {"average not a number", {{"power1_average", "N/A\n"}, {"power1_input", "99000000\n"}}, 99},
        {"neither", {}, -1},
        {"negative", {{"power1_average", "-5\n"}}, -1},
    };
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        TEmulatedCard lCard = TEmulatedCard::Polaris(Address(i + 1), 97);
        for (const auto& [lName, lContent] : kCases[i].Files)
            lCard.HwmonFiles[lName] = lContent;
        FSysfs.AddCard(lCard);
    }
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        SCOPED_TRACE(kCases[i].What);
        TAmdValues v;
        int lPower = 0;
        EXPECT_TRUE(GPUusageAMDByPciBusId(Address(i + 1), v[0], v[1], v[2], v[3], v[4], lPower));
        EXPECT_EQ(lPower, kCases[i].Watts);
        EXPECT_EQ(v, (TAmdValues{97, 64, 1340, 2000, 50}));
    }
    EXPECT_TRUE(Initialize_AMD_OK);
}

TEST_F(AmdgpuTelemetryTest, AMissingOrUnreadableFileLeavesOnlyItsValue) {
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 97, 64000, 1340, 2000, 128));
    struct TCase {
        const char* What;
        std::function<void(TEmulatedAmdgpu&)> Break;
        TAmdValues Expected;
    };
    const TCase kCases[] = {
        {"no fan control",
         [](TEmulatedAmdgpu& s) { s.RemoveHwmonFile(0, "pwm1"); },
         {97, 64, 1340, 2000, -1}},
        {"no temperature",
         [](TEmulatedAmdgpu& s) { s.RemoveHwmonFile(0, "temp1_input"); },
         {97, -1, 1340, 2000, -1}},
        {"engine table unreadable",
         [](TEmulatedAmdgpu& s) { s.BreakDeviceFile(0, "pp_dpm_sclk"); },
         {97, -1, -1, 2000, -1}},
        {"load not a number",
         [](TEmulatedAmdgpu& s) { s.SetDeviceFile(0, "gpu_busy_percent", "busy\n"); },
         {-1, -1, -1, 2000, -1}},
        {"no level marked",
         [](TEmulatedAmdgpu& s) { s.SetDeviceFile(0, "pp_dpm_mclk", "0: 300Mhz \n"); }, kUnread},
    };
    // Each case breaks one more file; the card stays readable to the end.
    for (const TCase& c : kCases) {
        c.Break(FSysfs);
        EXPECT_EQ(ReadAmd(0), c.Expected) << c.What;
    }
    EXPECT_FALSE(Initialize_AMD_OK); // nothing left: as ADL, shut down
}

TEST_F(AmdgpuTelemetryTest, CardWithoutHwmon) {
    TEmulatedCard lCard = TEmulatedCard::Polaris("0000:01:00.0", 97, 64000, 1340, 2000);
    lCard.HasHwmon = false;
    FSysfs.AddCard(lCard);
    EXPECT_EQ(ReadAmd(0), (TAmdValues{97, -1, 1340, 2000, -1}));
    EXPECT_TRUE(Initialize_AMD_OK);
}

TEST_F(AmdgpuTelemetryTest, ChangesShowInTheNextReading) {
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 97));
    EXPECT_EQ(ReadAmd(0)[0], 97);
    FSysfs.SetDeviceFile(0, "gpu_busy_percent", "0\n");
    FSysfs.SetHwmonFile(0, "temp1_input", "41000\n");
    EXPECT_EQ(ReadAmd(0)[0], 0);
    EXPECT_EQ(ReadAmd(0)[1], 41);
}

TEST_F(AmdgpuTelemetryTest, WithoutCardsEveryReadingLooksAgain) {
    EXPECT_EQ(ReadAmd(0), kUnread);
    EXPECT_FALSE(Initialize_AMD_OK);
    EXPECT_EQ(AMD_Source(), TAmdSource::None);
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 97));
    EXPECT_EQ(ReadAmd(0)[0], 97);
}

TEST_F(AmdgpuTelemetryTest, UnknownIndexShutsDownAndTheNextReadingListsAgain) {
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 97));
    EXPECT_EQ(ReadAmd(0)[0], 97);
    EXPECT_EQ(ReadAmd(254), kUnread);
    EXPECT_FALSE(Initialize_AMD_OK);
    // A second card came up (the driver was reloaded): listed afresh.
    FSysfs.AddCard(TEmulatedCard::Polaris("0000:02:00.0", 55));
    EXPECT_EQ(ReadAmd(1)[0], 55);
    EXPECT_EQ(GPU_count_AMD, 2);
}

// ADL, where it is installed, comes first.

TEST_F(AmdgpuTelemetryTest, AdlIsPreferredOverTheKernelDriversFiles) {
    TEmulatedAmdgpu lSysfs;
    lSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 11));
    TAdlStandin lAdl;
    lAdl.SetScript("adapter activity=130000/200000/97 temp=64000 fan=55\n");
    EXPECT_EQ(ReadAmd(0)[0], 97);
    EXPECT_EQ(AMD_Source(), TAmdSource::ADL);

    AMD_Shutdown();
    lAdl.Remove();
    EXPECT_EQ(ReadAmd(0)[0], 11);
    EXPECT_EQ(AMD_Source(), TAmdSource::Amdgpu);
}

TEST_F(AmdgpuTelemetryTest, AdlWithoutAdaptersGivesWayToTheKernelDriver) {
    TEmulatedAmdgpu lSysfs;
    lSysfs.AddCard(TEmulatedCard::Polaris("0000:01:00.0", 11));
    TAdlStandin lAdl;
    lAdl.SetScript("adapter active=0\n");
    EXPECT_EQ(ReadAmd(0)[0], 11);
    EXPECT_EQ(AMD_Source(), TAmdSource::Amdgpu);
    EXPECT_EQ(lAdl.CountCalls("ADL_Main_Control_Destroy"), 1);
    EXPECT_FALSE(lAdl.Mapped());
}

} // namespace
