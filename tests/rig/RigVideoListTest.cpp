// The adapter list at the rig's start: listed in the event log, counted in
// the journal, and the GPU watch's start delay armed, on an emulated rig.
#include "gpu/EmulatedPci.h"
#include "support/RigFixture.h"

#include <gtest/gtest.h>

using testsupport::TEmulatedPciBus;
using testsupport::TEmulatedPciDevice;
using testsupport::TRigFixture;

namespace {

TEmulatedPciDevice Card(const char* aAddress, const char* aBridge, uint16_t aVendor,
                        uint16_t aDevice, uint8_t aRevision, const char* aDriver) {
    return {aAddress, aVendor, aDevice, aRevision, 0, 0, 0x030000, aDriver, aBridge};
}

class VideoListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TEmulatedPciBus::PreloadActive()) << "run under umockdev-wrapper";
        Bus.AddDevice(Card("0000:00:02.0", "", 0x8086, 0x3e92, 0x00, "i915"));
    }
    void AddTwoAmdAndOneNvidia() {
        Bus.AddDevice(Card("0000:01:00.0", "0000:00:01.0", 0x1002, 0x67df, 0xe7, "amdgpu"));
        Bus.AddDevice(Card("0000:02:00.0", "0000:00:01.1", 0x10de, 0x1c03, 0xa1, "nvidia"));
        Bus.AddDevice(Card("0000:03:00.0", "0000:00:01.2", 0x1002, 0x731f, 0xc1, "amdgpu"));
    }
    QString Journal() const { return QString::fromUtf8(F.Dir.Read("13.12.2024.ini")); }

    TEmulatedPciBus Bus;
    TRigFixture F;
};

TEST_F(VideoListTest, StartListsTheAdaptersAndJournalsTheCardCounts) {
    AddTwoAmdAndOneNvidia();
    F.NvidiaDeviceName = [](const std::string& aPciBusId) {
        return aPciBusId == "0000:02:00.0" ? std::string("NVIDIA GeForce GTX 1060 6GB")
                                           : std::string();
    };
    TRig& rig = F.Start();

    // Each card under its place in the list, as the watch and the journal
    // name it, and its address.
    const QStringList expected = {
        "Обнаружено 2 AMD видеокарт:", "# 0 AMD rx-580 (PCI 0000:01:00.0)",
        "# 2 AMD rx-5700 xt (PCI 0000:03:00.0)",
        "Обнаружено 1 nVidia видеокарт:", "# 1 NVIDIA GTX 1060 6GB (PCI 0000:02:00.0)"};
    const QStringList lines = F.LogLines();
    const qsizetype first = lines.indexOf(expected.front());
    ASSERT_GE(first, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(first), expected);
    for (qsizetype i = first; i < lines.size(); ++i)
        EXPECT_EQ(F.LogKind(i), ekInfo) << i;

    ASSERT_EQ(rig.VideoList().Count(), 3);
    EXPECT_EQ(rig.VideoList().Items[2].PciAddress, "0000:03:00.0");
    EXPECT_TRUE(Journal().endsWith("StartTime_1=8:00:00\nAMD_CARDS_COUNT_1=2\n"
                                   "NVIDIA_CARDS_COUNT_1=1\n"))
        << Journal().toStdString();
    EXPECT_TRUE(rig.tWaitGPUScan.Enabled());
    EXPECT_EQ(rig.tWaitGPUScan.Interval(), 3 * 60000);

    // The next start counts its cards in its own run.
    F.Clock.AdvanceSecs(600);
    F.Restart();
    EXPECT_TRUE(Journal().endsWith("StartTime_2=8:10:00\nAMD_CARDS_COUNT_2=2\n"
                                   "NVIDIA_CARDS_COUNT_2=1\n"))
        << Journal().toStdString();
}

TEST_F(VideoListTest, WithoutCardsNothingIsListedOrJournalledAndTheWatchIsStillArmed) {
    TRig& rig = F.Start();
    EXPECT_EQ(rig.VideoList().Count(), 0);
    for (const QString& line : F.LogLines())
        EXPECT_FALSE(line.startsWith("Обнаружено") || line.startsWith("# ")) << line.toStdString();
    EXPECT_FALSE(Journal().contains("CARDS_COUNT"));
    EXPECT_TRUE(rig.tWaitGPUScan.Enabled());
    EXPECT_EQ(rig.tWaitGPUScan.Interval(), 3 * 60000);
}

TEST_F(VideoListTest, TheWatchStartsOneRebootDelayAfterTheStart) {
    AddTwoAmdAndOneNvidia();
    const struct {
        const char* ResetAfter;
        int Interval;
    } cases[] = {
        {"5", 5 * 60000},
        // A delay below 1 is not in force: the default 3 minutes is.
        {"0", 3 * 60000},
        {"-2", 3 * 60000},
        // Past what the device takes: refused, and the default 3 minutes is in force.
        {"99999999", 3 * 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ResetAfter);
        F.Dir.Write("config.ini", QByteArray("[SETTINGS]\nResetAfter=") + c.ResetAfter + "\n");
        TRig& rig = F.Restart();
        EXPECT_TRUE(rig.tWaitGPUScan.Enabled());
        EXPECT_EQ(rig.tWaitGPUScan.Interval(), c.Interval);
    }
}

} // namespace
