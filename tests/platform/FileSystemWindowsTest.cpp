// Saves on Windows: the replace must leave the complete old or the complete
// new file, never a temporary, and say why when it cannot.
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

using testsupport::TTempDir;

std::string path(const TTempDir& aDir, const char* aName) {
    return aDir.File(QString::fromUtf8(aName)).toStdString();
}

QStringList entries(const TTempDir& aDir) {
    return QDir(aDir.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(FileSystemWindowsTest, ReplacesTheFileAndSweepsOnlyOldLeftovers) {
    TTempDir dir;
    dir.Write("config.ini", "[SETTINGS]\nResetAfter=3\n");
    dir.Write(".config.ini.tmp-old", "cut short an hour ago");
    dir.Write(".config.ini.tmp-recent", "a save under way elsewhere");
    QFile old(dir.File(".config.ini.tmp-old"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                QFileDevice::FileModificationTime));
    old.close();

    EXPECT_EQ(platform::writeFileAtomically(path(dir, "config.ini"), "[SETTINGS]\nResetAfter=5\n"),
              "");
    EXPECT_EQ(dir.Read("config.ini"), "[SETTINGS]\nResetAfter=5\n");
    EXPECT_EQ(entries(dir), QStringList({".config.ini.tmp-recent", "config.ini"}));
}

TEST(FileSystemWindowsTest, ANewFileInAFolderWithCyrillicName) {
    TTempDir dir;
    ASSERT_TRUE(QDir(dir.Path()).mkdir(QStringLiteral("Ферма")));
    const std::string file = dir.File(QStringLiteral("Ферма/13.12.2024.ini")).toStdString();
    EXPECT_EQ(platform::writeFileAtomically(file, "[LOG_DATA]\n"), "");
    EXPECT_EQ(dir.Read(QStringLiteral("Ферма/13.12.2024.ini")), "[LOG_DATA]\n");
}

TEST(FileSystemWindowsTest, AReadOnlyFileIsNeverReplaced) {
    TTempDir dir;
    dir.Write("config.ini", "kept");
    ASSERT_TRUE(::SetFileAttributesW(dir.File("config.ini").toStdWString().c_str(),
                                     FILE_ATTRIBUTE_READONLY));
    const std::string error = platform::writeFileAtomically(path(dir, "config.ini"), "new");
    EXPECT_EQ(error.rfind("файл только для чтения (", 0), 0u) << error;
    EXPECT_EQ(dir.Read("config.ini"), "kept");
    EXPECT_EQ(entries(dir), QStringList({"config.ini"}));
    ::SetFileAttributesW(dir.File("config.ini").toStdWString().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program that holds the file open without letting it be replaced:
// the save fails with the system's reason and leaves no temporary.
TEST(FileSystemWindowsTest, AFileHeldOpenKeepsItsContentAndTheFailureIsSaid) {
    TTempDir dir;
    dir.Write("config.ini", "kept");
    const HANDLE held = ::CreateFileW(dir.File("config.ini").toStdWString().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string error = platform::writeFileAtomically(path(dir, "config.ini"), "new");
    ::CloseHandle(held);
    EXPECT_EQ(error.rfind("не удалось заменить файл (", 0), 0u) << error;
    EXPECT_EQ(dir.Read("config.ini"), "kept");
    EXPECT_EQ(entries(dir), QStringList({"config.ini"}));
}

TEST(FileSystemWindowsTest, AMissingFolderIsAFailureWithItsReason) {
    TTempDir dir;
    const std::string error =
        platform::writeFileAtomically(path(dir, "gone/config.ini"), "[SETTINGS]\n");
    EXPECT_EQ(error.rfind("не удалось создать временный файл (", 0), 0u) << error;
    EXPECT_FALSE(QFileInfo::exists(dir.File("gone")));
}

TEST(FileSystemWindowsTest, FoldersAreMadeWithTheirParentsAndNeverOverAFile) {
    TTempDir dir;
    EXPECT_EQ(platform::makePrivateFolder(path(dir, "a/b/c")), "");
    EXPECT_TRUE(QFileInfo(dir.File("a/b/c")).isDir());
    EXPECT_EQ(platform::makePrivateFolder(path(dir, "a/b/c")), ""); // already there
    dir.Write("file", "x");
    EXPECT_NE(platform::makePrivateFolder(path(dir, "file")), "");
    EXPECT_NE(platform::makePrivateFolder(path(dir, "file/below")), "");
    EXPECT_NE(platform::makePrivateFolder(""), "");

    EXPECT_TRUE(platform::canWriteFolder(dir.Path().toStdString()));
    EXPECT_FALSE(platform::canWriteFolder(path(dir, "missing")));
    EXPECT_EQ(entries(dir), QStringList({"file"})); // the probe leaves nothing

    EXPECT_EQ(platform::removeFile(path(dir, "file")), "");
    EXPECT_NE(platform::removeFile(path(dir, "file")), "");
}

// The journal reads the day file again only when its stamp says it changed.
TEST(FileSystemWindowsTest, TheStampTellsASaveFromNoSave) {
    TTempDir dir;
    const std::string file = path(dir, "13.12.2024.ini");
    EXPECT_FALSE(platform::fileStamp(file));
    ASSERT_EQ(platform::writeFileAtomically(file, "[LOG_DATA]\n"), "");
    const std::optional<platform::FileStamp> first = platform::fileStamp(file);
    ASSERT_TRUE(first);
    const long long nowNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    EXPECT_EQ(first->size, 11);
    EXPECT_LT(std::abs(first->takenNs - nowNs), 60'000'000'000LL);
    EXPECT_LE(first->modifiedNs, first->takenNs);
    EXPECT_LT(first->takenNs - first->modifiedNs, 60'000'000'000LL);

    const std::optional<platform::FileStamp> again = platform::fileStamp(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->device, first->device);
    EXPECT_EQ(again->inode, first->inode);
    EXPECT_EQ(again->modifiedNs, first->modifiedNs);
    EXPECT_EQ(again->changedNs, first->changedNs);
    EXPECT_GE(again->takenNs, first->takenNs);

    // The same bytes saved again are a new file all the same.
    ASSERT_EQ(platform::writeFileAtomically(file, "[LOG_DATA]\n"), "");
    const std::optional<platform::FileStamp> saved = platform::fileStamp(file);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->inode, first->inode);
    EXPECT_EQ(saved->size, first->size);
}

TEST(FileSystemWindowsTest, ProgramFilesAndTheSystemFolderAreSystemProgramFolders) {
    const QString programFiles = qEnvironmentVariable("ProgramFiles");
    const QString windows = qEnvironmentVariable("SystemRoot");
    ASSERT_FALSE(programFiles.isEmpty());
    ASSERT_FALSE(windows.isEmpty());
    const struct {
        QString Path;
        bool System;
    } cases[] = {
        {programFiles + QStringLiteral("\\Vartek"), true},
        {QDir::fromNativeSeparators(programFiles).toLower() + QStringLiteral("/vartek/"), true},
        {programFiles, true},
        {windows + QStringLiteral("\\System32"), true},
        {programFiles + QStringLiteral(" Extra\\Vartek"), false},
        {QStringLiteral("C:\\Rig\\vartek"), false},
        {TTempDir().Path(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isSystemProgramFolder(c.Path.toStdString()), c.System)
            << c.Path.toStdString();
}

} // namespace
