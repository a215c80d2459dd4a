// The shortcut in the user's real Startup folder, as the shell reads it back.
#include "platform/FileSystem.h"
#include "platform/Session.h"
#include "platform/ShellLink.h"
#include "rig/StartupShortcut.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QString native(QString aPath) {
    return aPath.replace(u'/', u'\\');
}

TEST(StartupShortcutWindowsTest, WrittenInTheStartupFolderAndRemoved) {
    const QString folder = QString::fromStdString(platform::startupFolder());
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(folder.contains(u'\\'));
    // This test's own program stands in for vartek.exe, so that nothing a
    // rig would start is touched.
    const QString exe = QString::fromStdString(platform::executablePath());
    const QString link = folder + "/" + QFileInfo(exe).completeBaseName() + ".lnk";
    QFile::remove(link);

    const TStartupShortcutOutcome saved = ApplyStartupShortcut(1, folder, exe);
    EXPECT_TRUE(saved.Result);
    EXPECT_EQ(saved.Message, "");
    const platform::TShellLinkTarget read = platform::readShellLink(link.toStdString());
    ASSERT_EQ(read.error, "") << link.toStdString();
    EXPECT_EQ(QString::fromStdString(read.target), native(exe));
    EXPECT_EQ(QString::fromStdString(read.workingFolder), native(QFileInfo(exe).path() + "/"));
    EXPECT_EQ(read.arguments, "");
    // No half-written copy is left beside it.
    EXPECT_EQ(QDir(folder).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden), QStringList());

    // Saved again over the old one, as every start does.
    EXPECT_TRUE(ApplyStartupShortcut(1, folder, exe).Result);
    EXPECT_EQ(platform::readShellLink(link.toStdString()).target, read.target);

    const TStartupShortcutOutcome removed = ApplyStartupShortcut(0, folder, exe);
    EXPECT_FALSE(removed.Result);
    EXPECT_EQ(removed.Message, "Ярлык из автозагрузки удалён.");
    EXPECT_EQ(removed.Kind, ekInfo);
    EXPECT_FALSE(platform::fileStamp(link.toStdString()).has_value());
    EXPECT_EQ(ApplyStartupShortcut(0, folder, exe).Message, "");
}

// The owner's read-only link stays as it is, and the owner is told.
TEST(StartupShortcutWindowsTest, AReadOnlyLinkIsLeftAndReported) {
    testsupport::TTempDir dir;
    dir.Write("vartek.lnk", "the owner's own");
    QFile(dir.File("vartek.lnk")).setPermissions(QFileDevice::ReadOwner);
    const TStartupShortcutOutcome o = ApplyStartupShortcut(1, dir.Path(), "C:/rig/vartek.exe");
    EXPECT_FALSE(o.Result);
    EXPECT_EQ(o.Message, "Не удалось добавить ярлык  в автозагрузку! Создайте ярлык вручную.");
    EXPECT_EQ(dir.Read("vartek.lnk"), "the owner's own");
    QFile(dir.File("vartek.lnk")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace
