// The service password at rest: sealed with a key of this user's own, kept
// outside the program folder and readable by its owner only.
#include "stats/ServiceSecret.h"
#include "core/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TTempDir;

namespace {

unsigned ModeOf(const QString& aPath) {
    struct stat st {};
    if (::stat(aPath.toUtf8().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Plays the user whose configuration folder is `aFolder`.
class TUserKeyPlace {
  public:
    explicit TUserKeyPlace(const QString& aFolder) : FOld(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", aFolder.toUtf8());
    }
    ~TUserKeyPlace() {
        if (FOld.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", FOld);
    }

  private:
    QByteArray FOld;
};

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

TEST_F(ServiceSecretTest, StoringThePasswordSealsItAndMakesTheFileOwnerOnly) {
    TUserKeyPlace alice(Dir.File("alice"));
    const QString config = Dir.File("config.ini");
    Dir.Write("config.ini",
              "; rig 7\r\n[EXPORT_WD_INFO]\r\nServiceLogin=farm\r\nServicePass=old\r\n"
              "[SETTINGS]\r\nResetAfter=4\r\n");
    ASSERT_EQ(::chmod(config.toUtf8().constData(), 0644), 0);

    QString error;
    ASSERT_TRUE(StoreServicePassword(config, "new secret", &error)) << error.toStdString();
    EXPECT_EQ(ModeOf(config), 0600u);
    const QByteArray text = Dir.Read("config.ini");
    EXPECT_FALSE(text.contains("new secret"));
    EXPECT_TRUE(
        text.startsWith("; rig 7\r\n[EXPORT_WD_INFO]\r\nServiceLogin=farm\r\nServicePass=sealed:"));
    EXPECT_TRUE(text.endsWith("\r\n[SETTINGS]\r\nResetAfter=4\r\n"));
    TIniFile ini(config);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(OpenServicePass(ini.ReadString("EXPORT_WD_INFO", "ServicePass", "")).Plain,
              "new secret");

    // No file yet: it is created, owner-only from the first byte.
    const QString fresh = Dir.File("fresh/config.ini");
    ASSERT_TRUE(QDir().mkpath(Dir.File("fresh")));
    ASSERT_TRUE(StoreServicePassword(fresh, "s", &error));
    EXPECT_EQ(ModeOf(fresh), 0600u);

    // A key that cannot be made leaves the file as it was.
    const QByteArray before = Dir.Read("config.ini");
    Dir.Write("not-a-folder", "x");
    TUserKeyPlace nowhere(Dir.File("not-a-folder"));
    EXPECT_FALSE(StoreServicePassword(config, "other", &error));
    EXPECT_EQ(Dir.Read("config.ini"), before);
}

} // namespace
