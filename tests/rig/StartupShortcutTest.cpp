// The start-up shortcut as the rig keeps it, without a window: the desktop
// entry in the XDG autostart folder, the shell link in Windows' Startup
// folder.
#include "rig/StartupShortcut.h"
#include "platform/ShellLink.h"
#include "support/RigFixture.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TRigFixture;

namespace {

// Where the fixture's program keeps its shortcut, relative to its folder.
QString shortcutInDir(const TRigFixture& f) {
    return "xdg/autostart/" + StartupShortcutFileName(f.ExecutablePath());
}

QString native(QString aPath) {
    return aPath.replace(u'/', u'\\');
}

// The defaults stand in for settings that could not be read; they decide
// nothing on disk: an owner who turned autostart off keeps it off, and one
// who has it on keeps the entry.
TEST(SettingsFileTest, AnUnreadableFileLeavesTheAutostartEntryAsItIs) {
    for (const bool entry : {false, true}) {
        TRigFixture f;
        ASSERT_TRUE(QDir(f.Dir.Path()).mkdir("config.ini"));
        const QString path = f.ShortcutPath();
        if (entry)
            f.Dir.Write(shortcutInDir(f), "owner's entry");
        TRig& rig = f.Start();
        EXPECT_EQ(rig.IsSetInStartUp(), 1); // the default
        EXPECT_EQ(testsupport::FileIsThere(path), entry);
        if (entry) {
            EXPECT_EQ(f.Dir.Read(shortcutInDir(f)), "owner's entry");
        }
        EXPECT_EQ(f.LogLines().filter("автозагрузк").size(), 1)
            << f.LogLines().join('\n').toStdString();

        // The owner's own switch still acts.
        rig.SetSwitch(&TConfigFields::FIsSetInStartUp, 0);
        EXPECT_FALSE(testsupport::FileIsThere(path));
    }
}

// ---------------------------------------------------------------- shortcut

TEST(StartupShortcutTest, CreatedRewrittenAndRemoved) {
    TRigFixture f;
    const QString entry = f.ShortcutPath();
    TRig& rig = f.Start();
    ASSERT_TRUE(testsupport::FileIsThere(entry));
    EXPECT_EQ(f.LogLines().join(""), ""); // saving writes nothing to the log

    QFile::remove(entry);
    f.Dir.Write(shortcutInDir(f), "stale");
    EXPECT_TRUE(rig.CreateLink());
#ifdef _WIN32
    EXPECT_EQ(QFileInfo(entry).fileName(), "vartek.lnk");
    const platform::TShellLinkTarget link = platform::readShellLink(entry.toStdString());
    ASSERT_EQ(link.error, "");
    EXPECT_EQ(QString::fromStdString(link.target), native(f.ExecutablePath()));
    EXPECT_EQ(QString::fromStdString(link.workingFolder), native(f.Dir.Path() + "/"));
    EXPECT_EQ(link.arguments, "");
#else
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), StartupShortcutText(f.ExecutablePath()));
#endif

    rig.ClearLog();
    rig.SetSwitch(&TConfigFields::FIsSetInStartUp, 0);
    EXPECT_FALSE(testsupport::FileIsThere(entry));
    EXPECT_EQ(f.LogLines(), QStringList({"Ярлык из автозагрузки удалён."}));
    EXPECT_FALSE(rig.CreateLink()); // nothing left to remove: nothing said
    EXPECT_EQ(f.LogLines().size(), 1);
}

// A system service has no desktop session: its sandbox keeps the home folders
// read-only, and an entry there would start a second feeder at log-in.
TEST(StartupShortcutTest, AServiceLeavesTheAutostartEntryAlone) {
    TRigFixture f;
    f.Dir.Write(shortcutInDir(f), "the owner's own entry");
    f.DesktopAutostart = false;
    TRig& rig = f.Start();
    EXPECT_EQ(f.Dir.Read(shortcutInDir(f)), "the owner's own entry");
    const QString said = "Программа запущена как служба: ярлык автозагрузки не создаётся и не "
                         "удаляется.";
    EXPECT_EQ(f.LogLines().filter(said).size(), 1);
    EXPECT_EQ(f.LogLines().filter("автозагрузки не определена").size(), 0);
    rig.SetSwitch(&TConfigFields::FIsSetInStartUp, 0);
    EXPECT_TRUE(testsupport::FileIsThere(f.ShortcutPath()));
    EXPECT_EQ(f.LogLines().filter(said).size(), 1);
}

#ifndef _WIN32
mode_t modeOf(const QString& aPath) {
    struct stat st {};
    EXPECT_EQ(::stat(aPath.toLocal8Bit().constData(), &st), 0) << aPath.toStdString();
    return st.st_mode & 07777;
}
#endif

// A fresh account has no autostart folder: it is made, private to the user,
// when the entry is to be written, and only a folder that cannot be made is
// reported.
TEST(StartupShortcutTest, AMissingFolderIsMadeOnlyWhenTheEntryIsWritten) {
    const QString notFound = "Папка автозагрузки не определена! Создайте ярлык вручную.";
    testsupport::TTempDir dir;
    const QString autostart = dir.File("config/autostart");
    const bool links = kNativeShortcutForm == TShortcutForm::ShellLink;
    const QString exe = dir.File(links ? "rig/vartek.exe" : "rig/vartek");
    const QString saved = "config/autostart/" + StartupShortcutFileName(exe);

    const TStartupShortcutOutcome off = ApplyStartupShortcut(0, autostart, exe);
    EXPECT_FALSE(off.Result);
    EXPECT_EQ(off.Message, "");
    EXPECT_FALSE(dir.Exists("config"));

    const TStartupShortcutOutcome on = ApplyStartupShortcut(1, autostart, exe);
    EXPECT_TRUE(on.Result);
    EXPECT_EQ(on.Message, "");
    EXPECT_TRUE(testsupport::FileIsThere(dir.File(saved)));
#ifndef _WIN32
    EXPECT_EQ(modeOf(dir.File("config")), 0700u);
    EXPECT_EQ(modeOf(autostart), 0700u);

    // An existing folder keeps its own mode.
    ASSERT_EQ(::chmod(autostart.toLocal8Bit().constData(), 0755), 0);
    EXPECT_TRUE(ApplyStartupShortcut(1, autostart + "/", exe).Result);
    EXPECT_EQ(modeOf(autostart), 0755u);
#endif
    // One separator before the name, whatever the folder ends with.
    for (const QString& folder : {autostart + "/", native(autostart) + "\\"}) {
        if (folder.endsWith(u'\\') && !links)
            continue;
        ASSERT_TRUE(QFile::remove(dir.File(saved)));
        EXPECT_TRUE(ApplyStartupShortcut(1, folder, exe).Result) << folder.toStdString();
        EXPECT_TRUE(testsupport::FileIsThere(dir.File(saved))) << folder.toStdString();
    }

    // A file where a folder should be cannot become one, root or not.
    dir.Write("blocked", "");
    for (const QString& folder : {dir.File("blocked/autostart"), QString()}) {
        const TStartupShortcutOutcome o = ApplyStartupShortcut(1, folder, exe);
        EXPECT_FALSE(o.Result);
        EXPECT_EQ(o.Message, notFound) << folder.toStdString();
        EXPECT_EQ(o.Kind, 0);
        EXPECT_EQ(ApplyStartupShortcut(0, folder, exe).Message, "");
    }
    EXPECT_TRUE(ApplyStartupShortcut(2, dir.File("other"), exe).Message.isEmpty());
    EXPECT_FALSE(dir.Exists("other"));
}

TEST(StartupShortcutTest, FirstStartOnAFreshAccountMakesTheFolder) {
    for (const bool on : {true, false}) {
        TRigFixture f;
        ASSERT_TRUE(QDir(f.AutostartDir()).removeRecursively());
        if (!on)
            f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
        f.Start();
        EXPECT_EQ(testsupport::FileIsThere(f.ShortcutPath()), on);
        EXPECT_EQ(QFileInfo(f.AutostartDir()).isDir(), on);
        EXPECT_EQ(f.LogLines().join(""), "") << on;
    }
}

#ifndef _WIN32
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
}
#endif

// X.exe starts from X.lnk; a name without the extension keeps all of itself.
TEST(StartupShortcutTest, TheShortcutIsNamedAfterTheProgram) {
    const struct {
        const char* Path;
        TShortcutForm Form;
        const char* Name;
    } cases[] = {
        {"/opt/rig/vartek", TShortcutForm::DesktopEntry, "vartek.desktop"},
        {"/opt/rig/vartek.exe", TShortcutForm::DesktopEntry, "vartek.exe.desktop"},
        {"C:/rig/vartek.exe", TShortcutForm::ShellLink, "vartek.lnk"},
        {"C:/rig/Rig 2.EXE", TShortcutForm::ShellLink, "Rig 2.lnk"},
        {"C:/rig/vartek.exe.exe", TShortcutForm::ShellLink, "vartek.exe.lnk"},
        {"C:/rig/vartek", TShortcutForm::ShellLink, "vartek.lnk"},
        {"C:/rig/wd.ex", TShortcutForm::ShellLink, "wd.ex.lnk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartupShortcutFileName(c.Path, c.Form), c.Name) << c.Path;
}

} // namespace
