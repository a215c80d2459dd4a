// What the Windows build cannot do yet must be safe: no verdict from a ping
// that cannot run, no lock claimed, and each named
// for the start's event log.
#include "platform/Availability.h"
#include "platform/InstanceLock.h"
#include "platform/Ping.h"
#include "platform/Session.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaceholdersWindowsTest, APingThatCannotRunIsNoFinding) {
    int pumped = 0;
    const platform::TPingRun run = platform::runPing("127.0.0.1", [&] {
        ++pumped;
        return true;
    });
    EXPECT_EQ(run.status, platform::TPingStatus::Unavailable);
    EXPECT_EQ(run.report, "");
    EXPECT_NE(run.error, "");
    EXPECT_EQ(platform::findPingProgram(), "");
}

TEST(PlaceholdersWindowsTest, NothingIsFoundAndNothingClaimed) {
    EXPECT_EQ(platform::startupFolder(), "");
    EXPECT_FALSE(platform::startedAsService());

    testsupport::TTempDir dir;
    platform::TFileLock lock = platform::lockFile(dir.File(".vartek.lock").toStdString());
    EXPECT_EQ(lock.state, platform::TLockState::Failed);
    EXPECT_NE(lock.error, "");
    platform::releaseFileLock(lock);
    EXPECT_EQ(platform::claimName("vartek-watchdog-usb-1-1").state, platform::TLockState::Failed);
}

TEST(PlaceholdersWindowsTest, EachIsNamedAsNotAvailableOnThisSystem) {
    const std::vector<platform::TMissingFacility> missing = platform::missingFacilities();
    ASSERT_EQ(missing.size(), 4u);
    for (const platform::TMissingFacility& m : missing)
        EXPECT_EQ(m.Line.rfind("Недоступно в этой системе: ", 0), 0u) << m.Line;
    EXPECT_FALSE(platform::isAvailable(platform::TFacility::Ping));
    EXPECT_FALSE(platform::isAvailable(platform::TFacility::StartupShortcut));
    EXPECT_TRUE(platform::isAvailable(platform::TFacility::ServicePassword));
}

} // namespace
