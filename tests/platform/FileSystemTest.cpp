#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

TEST(FileSystemTest, ReplacesTheFileKeepsItsModeAndSweepsOldLeftovers) {
    testsupport::TTempDir dir;
    dir.Write("config.ini", "old");
    const std::string path = dir.File("config.ini").toStdString();
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // What saves cut short by a reset left behind: an old one and a fresh
    // one that may belong to a save under way.
    dir.Write(".config.ini.tmp-old123", "torn");
    dir.Write(".config.ini.tmp-new456", "in progress");
    const utimbuf longAgo{1000, 1000};
    ASSERT_EQ(::utime(dir.File(".config.ini.tmp-old123").toUtf8().constData(), &longAgo), 0);

    EXPECT_EQ(platform::writeFileAtomically(path, "new"), "");
    EXPECT_EQ(dir.Read("config.ini"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(dir.Exists(".config.ini.tmp-old123"));
    EXPECT_TRUE(dir.Exists(".config.ini.tmp-new456"));
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(FileSystemTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    testsupport::TTempDir dir;
    ASSERT_TRUE(QDir(dir.Path()).mkdir("real"));
    dir.Write("real/config.ini", "old");
    ASSERT_TRUE(QFile::link(dir.File("real/config.ini"), dir.File("config.ini")));
    EXPECT_EQ(platform::writeFileAtomically(dir.File("config.ini").toStdString(), "new"), "");
    EXPECT_TRUE(QFileInfo(dir.File("config.ini")).isSymLink());
    EXPECT_EQ(dir.Read("real/config.ini"), "new");
}

// Root passes every access check, so the mode bits decide: a file nobody
// may write stays as it is, for root too (the tests run as root in CI).
TEST(FileSystemTest, AFileWithoutWritePermissionIsNeverReplaced) {
    testsupport::TTempDir dir;
    for (const mode_t mode : {0444, 0400, 0555}) {
        dir.Write("config.ini", "old");
        const std::string path = dir.File("config.ini").toStdString();
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string error = platform::writeFileAtomically(path, "new");
        EXPECT_EQ(error, "файл только для чтения (Permission denied)") << std::oct << mode;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << std::oct << mode;
        EXPECT_EQ(dir.Read("config.ini"), "old");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
    // Any write bit lets the owner's program (or root) replace it.
    dir.Write("config.ini", "old");
    ASSERT_EQ(::chmod(dir.File("config.ini").toUtf8().constData(), 0600), 0);
    EXPECT_EQ(platform::writeFileAtomically(dir.File("config.ini").toStdString(), "new"), "");
    EXPECT_EQ(dir.Read("config.ini"), "new");
}

TEST(FileSystemTest, AFailedSaveLeavesTheOldFileAndSaysWhy) {
    testsupport::TTempDir dir;
    EXPECT_EQ(platform::writeFileAtomically(dir.File("missing/config.ini").toStdString(), "x"),
              "не удалось создать временный файл (No such file or directory)");
    EXPECT_EQ(platform::removeFile(dir.File("nothing-here").toStdString()),
              "не удалось удалить файл (No such file or directory)");
}

// The journal trusts a stamp to tell every version of the day file apart:
// a write in place, a crash-safe save, a removal.
TEST(FileSystemTest, AStampTellsTheVersionsOfAFileApart) {
    testsupport::TTempDir dir;
    dir.Write("day.ini", "one");
    const std::string path = dir.File("day.ini").toStdString();
    const std::optional<platform::FileStamp> first = platform::fileStamp(path);
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(first->inode, st.st_ino);
    EXPECT_EQ(first->size, 3);
    EXPECT_EQ(first->modifiedNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
    EXPECT_EQ(first->changedNs, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
    // Taken on the clock the file times come from, after the write.
    EXPECT_GE(first->takenNs, first->changedNs);
    EXPECT_LT(first->takenNs - first->changedNs, 60'000'000'000LL);

    dir.Write("day.ini", "three");
    const std::optional<platform::FileStamp> inPlace = platform::fileStamp(path);
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(inPlace->inode, first->inode);
    EXPECT_EQ(inPlace->size, 5);

    ASSERT_EQ(platform::writeFileAtomically(path, "three"), "");
    const std::optional<platform::FileStamp> saved = platform::fileStamp(path);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->inode, first->inode);

    ASSERT_EQ(platform::removeFile(path), "");
    EXPECT_FALSE(platform::fileStamp(path));
}

} // namespace
