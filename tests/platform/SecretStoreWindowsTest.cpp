// Secrets at rest on Windows: the user's DPAPI store, in the form the
// Windows program always kept, and nothing opened that does not open whole.
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretStoreWindowsTest, ItOpensWhatItSealedAndTheBlobIsDpapis) {
    EXPECT_TRUE(platform::sealsWithDpapi());
    const std::string plains[] = {"Pa55 слово", std::string(1, '\0'), "", std::string(300, 'x')};
    for (const std::string& plain : plains) {
        std::string sealed;
        ASSERT_EQ(platform::sealForUser(plain, sealed), "");
        // Version 1 (Windows then writes its provider id, Wine bytes of its own).
        ASSERT_GE(sealed.size(), 20u);
        EXPECT_EQ(sealed.substr(0, 4), std::string("\x01\0\0\0", 4));
        if (plain.size() > 3) {
            EXPECT_EQ(sealed.find(plain), std::string::npos);
        }
        std::string opened, error;
        EXPECT_EQ(platform::unsealForUser(sealed, opened, error), platform::UnsealStatus::Ok)
            << error;
        EXPECT_EQ(opened, plain);
    }
}

TEST(SecretStoreWindowsTest, ADamagedBlobIsNeverOpened) {
    std::string sealed;
    ASSERT_EQ(platform::sealForUser("hunter2", sealed), "");
    std::string flipped = sealed;
    flipped[flipped.size() - 1] = char(flipped.back() ^ 0x01);
    const std::string damaged[] = {"", "AAAA", sealed.substr(0, sealed.size() / 2),
                                   sealed.substr(0, sealed.size() - 1), flipped};
    for (const std::string& value : damaged) {
        std::string plain, error;
        EXPECT_EQ(platform::unsealForUser(value, plain, error), platform::UnsealStatus::WrongKey)
            << value.size();
        EXPECT_EQ(plain, "");
        EXPECT_NE(error, "");
    }
}

} // namespace
