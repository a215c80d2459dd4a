// The service password at rest: sealed with a key of this user's own, kept
// outside the program folder and readable by its owner only.
#include "stats/ServiceSecret.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::ModeOf;
using testsupport::TTempDir;
using testsupport::TUserKeyPlace;

namespace {

class ServiceSecretTest : public ::testing::Test {
  protected:
    TTempDir Dir;
    QString Key() const { return Dir.File("alice/vartek/service.key"); }
};

TEST_F(ServiceSecretTest, SealedOnlyItsOwnersKeyOpensIt) {
    TUserKeyPlace alice(Dir.File("alice"));
    const std::optional<QString> sealed = SealServicePass("Pa55 слово");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->startsWith(cSealedPrefix));
    EXPECT_FALSE(sealed->contains("Pa55"));
    EXPECT_NE(*SealServicePass("Pa55 слово"), *sealed); // a fresh nonce each time
    // The key is made on first need, for its owner's eyes only.
    EXPECT_EQ(ModeOf(Dir.File("alice/vartek")), 0700u);
    EXPECT_EQ(ModeOf(Key()), 0600u);
    EXPECT_EQ(QFileInfo(Key()).size(), 32);

    const TServicePass opened = OpenServicePass(*sealed);
    EXPECT_EQ(opened.State, TServicePassState::Sealed);
    EXPECT_EQ(opened.Plain, "Pa55 слово");

    {
        TUserKeyPlace bob(Dir.File("bob"));
        const TServicePass noKey = OpenServicePass(*sealed);
        EXPECT_EQ(noKey.State, TServicePassState::Unreadable);
        EXPECT_TRUE(noKey.Plain.isEmpty());
        EXPECT_FALSE(QDir(Dir.File("bob")).exists()); // opening never makes a key
        ASSERT_TRUE(SealServicePass("bob's own"));
        const TServicePass otherKey = OpenServicePass(*sealed);
        EXPECT_EQ(otherKey.State, TServicePassState::Unreadable);
        EXPECT_FALSE(otherKey.Error.isEmpty());
    }

    const QString damaged[] = {*sealed + "x", cSealedPrefix + "AAAA", cSealedPrefix, "sealed:%%%"};
    for (const QString& value : damaged)
        EXPECT_EQ(OpenServicePass(value).State, TServicePassState::Unreadable)
            << value.toStdString();
    EXPECT_EQ(OpenServicePass("typed by hand").State, TServicePassState::Plain);
    EXPECT_EQ(OpenServicePass("typed by hand").Plain, "typed by hand");
    EXPECT_EQ(OpenServicePass("").State, TServicePassState::Empty);
}

// The Windows program's protected form: base64 of a DPAPI blob, which opens
// with its version and provider id whatever the password.
TEST_F(ServiceSecretTest, APasswordProtectedByWindowsIsToldApartFromATypedOne) {
    const struct {
        const char* Stored;
        TServicePassState State;
    } cases[] = {
        {"AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAAyJ2vFQ3yK0KzRUq1v3tb8AAAAAACAAAAAAAQZgAAAAEAAC==",
         TServicePassState::WindowsProtected},
        {" AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA ", TServicePassState::WindowsProtected},
        {"AQAAANCMnd8", TServicePassState::Plain}, // too short to be one
        {"aqaaancmnd8bfderjhoawe", TServicePassState::Plain},
        {"hunter2", TServicePassState::Plain},
    };
    for (const auto& c : cases) {
        const TServicePass pass = OpenServicePass(QString::fromLatin1(c.Stored));
        EXPECT_EQ(pass.State, c.State) << c.Stored;
        if (c.State == TServicePassState::WindowsProtected) {
            EXPECT_TRUE(pass.Plain.isEmpty()) << c.Stored;
        }
    }
}

TEST_F(ServiceSecretTest, ADamagedOrUnreachableKeyIsNeverReplaced) {
    TUserKeyPlace alice(Dir.File("alice"));
    ASSERT_TRUE(QDir().mkpath(Dir.File("alice/vartek")));
    Dir.Write("alice/vartek/service.key", "short");
    QString error;
    EXPECT_FALSE(SealServicePass("secret", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Dir.Read("alice/vartek/service.key"), "short");

    Dir.Write("not-a-folder", "x");
    TUserKeyPlace nowhere(Dir.File("not-a-folder"));
    error.clear();
    EXPECT_FALSE(SealServicePass("secret", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
