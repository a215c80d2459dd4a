// The service password at rest on Windows: the bare base64 of a DPAPI blob,
// as the Windows program kept it, so the same value opens either way.
#include "stats/ServiceSecret.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceSecretWindowsTest, SealedAsTheWindowsProgramKeptItAndOpenedAgain) {
    const std::optional<QString> sealed = SealServicePass("Pa55 слово");
    ASSERT_TRUE(sealed);
    // A version 1 blob; Windows then writes its provider id ("AQAAANCMnd8B"),
    // Wine bytes of its own.
    EXPECT_TRUE(sealed->startsWith("AQAAA")) << sealed->toStdString();
    EXPECT_FALSE(sealed->contains("Pa55"));
    EXPECT_EQ(*SealServicePass(""), "");

    const TServicePass opened = OpenServicePass(*sealed);
    EXPECT_EQ(opened.State, TServicePassState::Sealed);
    EXPECT_EQ(opened.Plain, "Pa55 слово");
    // Spaces around the value, as a hand edit leaves them.
    EXPECT_EQ(OpenServicePass(" " + *sealed + " ").Plain, "Pa55 слово");
}

TEST(ServiceSecretWindowsTest, WhatDoesNotOpenWholeIsUnreadableWithItsReason) {
    const QString sealed = *SealServicePass("hunter2");
    QString flipped = sealed;
    flipped[flipped.size() - 8] = flipped[flipped.size() - 8] == 'A' ? 'B' : 'A';
    const QString values[] = {sealed.left(sealed.size() / 2), flipped, sealed + "%%",
                              "AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA",
                              // Sealed on Linux with a key of that user's own.
                              "sealed:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
    for (const QString& value : values) {
        const TServicePass pass = OpenServicePass(value);
        EXPECT_EQ(pass.State, TServicePassState::Unreadable) << value.toStdString();
        EXPECT_EQ(pass.Plain, "") << value.toStdString();
        EXPECT_NE(pass.Error, "") << value.toStdString();
    }
    EXPECT_EQ(OpenServicePass("typed by hand").State, TServicePassState::Plain);
    EXPECT_EQ(OpenServicePass("").State, TServicePassState::Empty);
}

} // namespace
