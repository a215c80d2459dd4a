// The statistics password stored into config.ini (vartek
// --set-service-password): sealed, owner-only, every other line kept.
#include "rig/ConfigFile.h"
#include "core/IniFile.h"
#include "stats/ServiceSecret.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::ModeOf;
using testsupport::TTempDir;
using testsupport::TUserKeyPlace;

namespace {

class ConfigFileTest : public ::testing::Test {
  protected:
    TTempDir Dir;
};

TEST_F(ConfigFileTest, StoringThePasswordSealsItAndMakesTheFileOwnerOnly) {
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
