// The card table of the window's GPU page over the rig's GPU watch, on the
// cards of a display list, as Windows lists them, with a vendor library the
// program's own loader cannot find. The watch itself is the rig's
// (tests/rig/RigGpuWatchAdlTest.cpp).
#include "app/GpuCardTable.h"
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"
#include "support/WindowFixture.h"

#include <gtest/gtest.h>

using testsupport::TAdlStandin;
using testsupport::TNvmlStandin;
using testsupport::TWindowFixture;

namespace {

class GpuWatchAdlWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        NVIDIA_Shutdown();
        AMD_Shutdown();
    }
    void TearDown() override { SetUp(); }
};

// A card whose vendor library cannot be loaded cannot be judged, and its row
// says so.
TEST_F(GpuWatchAdlWindowTest, ACardWhoseLibraryCannotBeLoadedSaysSoInTheTable) {
    struct TCase {
        const char* Name;
        const char* Config;
        bool AdlPresent;
        QStringList Displays;
    };
    QStringList lRx580;
    for (int i = 0; i < 8; ++i)
        lRx580 << QStringLiteral("Radeon RX 580 Series");
    QStringList lMixed = {QStringLiteral("AMD Radeon RX 6600")};
    for (int i = 0; i < 4; ++i)
        lMixed << QStringLiteral("NVIDIA GeForce GTX 1060 6GB");
    const TCase lCases[] = {
        {"the AMD box without ADL", "IsGPUMonitoringAMD=1", false, lRx580},
        {"the NVIDIA box without NVML, ADL reading the AMD card",
         "IsGPUMonitoringAMD=1\nIsGPUMonitoringNVIDIA=1", true, lMixed},
    };
    for (const TCase& c : lCases) {
        SCOPED_TRACE(c.Name);
        AMD_Shutdown();
        NVIDIA_Shutdown();
        TAdlStandin lAdl;
        lAdl.SetScript("adapter activity=134000/200000/100 temp=64000 fan=55\n");
        if (!c.AdlPresent)
            lAdl.Remove();
        TNvmlStandin lNvml;
        lNvml.Remove();
        TWindowFixture f;
        f.DisplayDeviceStrings = c.Displays;
        f.Dir.Write("config.ini", "[SETTINGS]\n" + QByteArray(c.Config) + "\n");
        TfrmMainUSB& w = f.Start();
        ASSERT_TRUE(w.Rig().GpuTelemetry().WaitForPass(60000));
        w.Rig().tMonitorongGPUTimer();
        ASSERT_TRUE(w.Rig().GpuTelemetry().WaitForPass(60000));
        int lUnjudged = 0;
        for (const TGpuCardRow& lRow : GpuCardRows(w.Rig().VideoList()))
            if (lRow.State == TGpuCardState::NoLibrary) {
                ++lUnjudged;
                EXPECT_EQ(lRow.Cells.last(), QStringLiteral("нет библ."));
            }
        EXPECT_EQ(lUnjudged, 1);
    }
}

} // namespace
