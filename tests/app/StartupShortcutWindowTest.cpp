// The start-up shortcut through the window: the desktop entry in the XDG
// autostart folder.
#include "desktop/StartupShortcut.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TWindowFixture;

namespace {

// The defaults stand in for settings that could not be read; they decide
// nothing on disk: an owner who turned autostart off keeps it off, and one
// who has it on keeps the entry.
TEST(SettingsFileTest, AnUnreadableFileLeavesTheAutostartEntryAsItIs) {
    for (const bool entry : {false, true}) {
        TWindowFixture f;
        ASSERT_TRUE(QDir(f.Dir.Path()).mkdir("config.ini"));
        const QString path = f.AutostartDir() + "/vartek.desktop";
        if (entry)
            f.Dir.Write("xdg/autostart/vartek.desktop", "owner's entry");
        TfrmMainUSB& w = f.Start();
        EXPECT_EQ(w.IsSetInStartUp(), 1); // the default
        EXPECT_EQ(QFile::exists(path), entry);
        if (entry) {
            EXPECT_EQ(f.Dir.Read("xdg/autostart/vartek.desktop"), "owner's entry");
        }
        EXPECT_EQ(f.LogLines().filter("автозагрузк").size(), 1)
            << f.LogLines().join('\n').toStdString();

        // The owner's own click still acts.
        w.cbSetLNKToStartUp->click();
        EXPECT_FALSE(QFile::exists(path));
    }
}

// ---------------------------------------------------------------- shortcut

TEST(StartupShortcutTest, CreatedRewrittenAndRemoved) {
    TWindowFixture f;
    const QString entry = f.AutostartDir() + "/vartek.desktop";
    TfrmMainUSB& w = f.Start();
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_EQ(f.LogLines().join(""), ""); // saving writes nothing to the log

    QFile::remove(entry);
    f.Dir.Write("xdg/autostart/vartek.desktop", "stale");
    EXPECT_TRUE(w.CreateLink());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), StartupShortcutText(f.Dir.File("vartek")));

    w.ClearLog();
    w.cbSetLNKToStartUp->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(f.LogLines(), QStringList({"", "Ярлык из автозагрузки удалён."}));
    EXPECT_FALSE(w.CreateLink()); // nothing left to remove: nothing said
    EXPECT_EQ(f.LogLines().size(), 2);
}

// A system service has no desktop session: its sandbox keeps the home folders
// read-only, and an entry there would start a second feeder at log-in.
TEST(StartupShortcutTest, AServiceLeavesTheAutostartEntryAlone) {
    TWindowFixture f;
    f.Dir.Write("xdg/autostart/vartek.desktop", "the owner's own entry");
    f.DesktopAutostart = false;
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(f.Dir.Read("xdg/autostart/vartek.desktop"), "the owner's own entry");
    const QString said = "Программа запущена как служба: ярлык автозагрузки не создаётся и не "
                         "удаляется.";
    EXPECT_EQ(f.LogLines().filter(said).size(), 1);
    EXPECT_EQ(f.LogLines().filter("автозагрузки не определена").size(), 0);
    w.cbSetLNKToStartUp->click();
    EXPECT_TRUE(f.Dir.Exists("xdg/autostart/vartek.desktop"));
    EXPECT_EQ(f.LogLines().filter(said).size(), 1);
}

mode_t modeOf(const QString& aPath) {
    struct stat st {};
    EXPECT_EQ(::stat(aPath.toLocal8Bit().constData(), &st), 0) << aPath.toStdString();
    return st.st_mode & 07777;
}

// A fresh account has no autostart folder: it is made, private to the user,
// when the entry is to be written, and only a folder that cannot be made is
// reported.
TEST(StartupShortcutTest, AMissingFolderIsMadeOnlyWhenTheEntryIsWritten) {
    const QString notFound = "Папка автозагрузки не определена! Создайте ярлык вручную.";
    testsupport::TTempDir dir;
    const QString autostart = dir.File("config/autostart");

    const TStartupShortcutOutcome off = ApplyStartupShortcut(0, autostart, "/opt/rig/vartek");
    EXPECT_FALSE(off.Result);
    EXPECT_EQ(off.Message, "");
    EXPECT_FALSE(dir.Exists("config"));

    const TStartupShortcutOutcome on = ApplyStartupShortcut(1, autostart, "/opt/rig/vartek");
    EXPECT_TRUE(on.Result);
    EXPECT_EQ(on.Message, "");
    EXPECT_TRUE(dir.Exists("config/autostart/vartek.desktop"));
    EXPECT_EQ(modeOf(dir.File("config")), 0700u);
    EXPECT_EQ(modeOf(autostart), 0700u);

    // An existing folder keeps its own mode.
    ASSERT_EQ(::chmod(autostart.toLocal8Bit().constData(), 0755), 0);
    EXPECT_TRUE(ApplyStartupShortcut(1, autostart + "/", "/opt/rig/vartek").Result);
    EXPECT_EQ(modeOf(autostart), 0755u);

    // A file where a folder should be cannot become one, root or not.
    dir.Write("blocked", "");
    for (const QString& folder : {dir.File("blocked/autostart"), QString()}) {
        const TStartupShortcutOutcome o = ApplyStartupShortcut(1, folder, "/opt/rig/vartek");
        EXPECT_FALSE(o.Result);
        EXPECT_EQ(o.Message, notFound) << folder.toStdString();
        EXPECT_EQ(o.Kind, 0);
        EXPECT_EQ(ApplyStartupShortcut(0, folder, "/opt/rig/vartek").Message, "");
    }
    EXPECT_TRUE(ApplyStartupShortcut(2, dir.File("other"), "/opt/x").Message.isEmpty());
    EXPECT_FALSE(dir.Exists("other"));
}

TEST(StartupShortcutTest, FirstStartOnAFreshAccountMakesTheFolder) {
    for (const bool on : {true, false}) {
        TWindowFixture f;
        ASSERT_TRUE(QDir(f.AutostartDir()).removeRecursively());
        if (!on)
            f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
        f.Start();
        EXPECT_EQ(QFile::exists(f.AutostartDir() + "/vartek.desktop"), on);
        EXPECT_EQ(QFileInfo(f.AutostartDir()).isDir(), on);
        EXPECT_EQ(f.LogLines().join(""), "") << on;
    }
}

TEST(StartupShortcutTest, ExecQuotesThePathSafely) {
    const struct {
        const char* Path;
        const char* Exec;
    } cases[] = {
        {"/opt/rig/vartek", R"("/opt/rig/vartek")"},
        {"/home/my rig/vartek", R"("/home/my rig/vartek")"},
        {"/r/$HOME`id`/a\"b", R"("/r/\\$HOME\\`id\\`/a\\"b")"},
        {"/r/100%/x\\y", R"("/r/100%%/x\\\\y")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(c.Path), c.Exec) << c.Path;
    EXPECT_EQ(StartupShortcutFileName("/opt/rig/vartek"), "vartek.desktop");
}

} // namespace
