// Nothing of the program is left out of the Windows build: no facility is
// named as missing at start, and none behaves as a machine without it.
#include "platform/Availability.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaceholdersWindowsTest, NoFacilityIsMissing) {
    EXPECT_TRUE(platform::missingFacilities().empty());
    for (const platform::TFacility facility :
         {platform::TFacility::Ping, platform::TFacility::StartupShortcut,
          platform::TFacility::SingleCopy, platform::TFacility::ServicePassword})
        EXPECT_TRUE(platform::isAvailable(facility));
}

} // namespace
