// A save the file system refuses part way: reported, the list still built,
// the day file as it was.
#include "journal/JournalFixture.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using journaltest::cPhoenixReson;
using journaltest::JournalTest;

// Makes every write of this process beyond a few bytes fail, root or not.
class TFileSizeLimit {
  public:
    TFileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = FOld;
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

  private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_F(JournalTest, FailedSaveIsReportedAndTheListStillBuilt) {
    Start(QTime(8, 0, 0));
    Start(QTime(9, 0, 0));
    const QString before = Text();
    TMakeLogResult r;
    {
        TFileSizeLimit noRoom;
        r = Log(QTime(9, 30, 0), loRebootReson, cPhoenixReson);
    }
    EXPECT_TRUE(r.SaveFailed);
    EXPECT_TRUE(r.Error.contains(LogFileName(FDay))) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains("File too large")) << r.Error.toStdString();
    ASSERT_EQ(r.LogsList.size(), 2u);
    EXPECT_EQ(r.LogsList[1].LogRebootReson, cPhoenixReson);
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder that is not there.
    const TMakeLogResult missing =
        MakeLog(FDir.File("gone"), QDateTime(FDay, QTime(8, 0, 0)), loNewRun, {});
    EXPECT_TRUE(missing.SaveFailed);
    EXPECT_TRUE(missing.Error.contains("не удалось создать временный файл (No such file"))
        << missing.Error.toStdString();
    const TCheckLogFileResult check = CheckLogFile(FDir.File("gone"), FDay);
    EXPECT_FALSE(check.Created);
    EXPECT_TRUE(check.SaveFailed);
    EXPECT_FALSE(check.Error.isEmpty());
}

} // namespace
