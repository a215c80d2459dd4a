// The desktop entry that starts the program at log-in names its icon.
#include "rig/StartupShortcut.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(StartupEntryIconTest, TheEntryNamesTheIconBesideTheExecutable) {
    const QString text = StartupShortcutText("/opt/my rig/vartek");
    EXPECT_TRUE(text.contains("\nIcon=/opt/my rig/vartek.svg\n")) << text.toStdString();
    // The build puts the icon there.
    EXPECT_TRUE(
        QFileInfo(QFileInfo(VARTEK_EXECUTABLE).dir().filePath(kProgramIconFileName)).isFile());
}

} // namespace
