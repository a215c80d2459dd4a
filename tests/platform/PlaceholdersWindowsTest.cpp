// What the Windows build cannot do yet must be safe: no cards found, and
// each named for the start's event log.
#include "platform/Availability.h"
#include "platform/PciDevices.h"
#include "platform/Session.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaceholdersWindowsTest, NothingIsFound) {
    EXPECT_TRUE(platform::displayPciDevices().empty());
    EXPECT_FALSE(platform::startedAsService());
}

TEST(PlaceholdersWindowsTest, EachIsNamedAsNotAvailableOnThisSystem) {
    const std::vector<platform::TMissingFacility> missing = platform::missingFacilities();
    ASSERT_EQ(missing.size(), 1u);
    for (const platform::TMissingFacility& m : missing)
        EXPECT_EQ(m.Line.rfind("Недоступно в этой системе: ", 0), 0u) << m.Line;
    EXPECT_FALSE(platform::isAvailable(platform::TFacility::VideoAdapters));
    EXPECT_TRUE(platform::isAvailable(platform::TFacility::StartupShortcut));
    EXPECT_TRUE(platform::isAvailable(platform::TFacility::SingleCopy));
    EXPECT_TRUE(platform::isAvailable(platform::TFacility::ServicePassword));
}

} // namespace
