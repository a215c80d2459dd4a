// What the Windows build cannot do yet must be safe: no verdict from a ping
// that cannot run, no cards found, and each named for the start's event
// log.
#include "platform/Availability.h"
#include "platform/PciDevices.h"
#include "platform/Ping.h"
#include "platform/Session.h"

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

TEST(PlaceholdersWindowsTest, NothingIsFound) {
    EXPECT_TRUE(platform::displayPciDevices().empty());
    EXPECT_FALSE(platform::startedAsService());
}

TEST(PlaceholdersWindowsTest, EachIsNamedAsNotAvailableOnThisSystem) {
    const std::vector<platform::TMissingFacility> missing = platform::missingFacilities();
    ASSERT_EQ(missing.size(), 3u);
    for (const platform::TMissingFacility& m : missing)
        EXPECT_EQ(m.Line.rfind("Недоступно в этой системе: ", 0), 0u) << m.Line;
    EXPECT_FALSE(platform::isAvailable(platform::TFacility::Ping));
    EXPECT_TRUE(platform::isAvailable(platform::TFacility::ServicePassword));
}

} // namespace
