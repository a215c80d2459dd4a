// The folder lock and the watchdog's name between real Windows processes:
// held while the holder lives, free the instant TerminateProcess ends it.
#include "platform/InstanceLock.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The lock_holder helper: takes the lock (or the name), says how it went,
// and holds it until killed. The destructor kills it.
struct THolder {
    QProcess Process;
    QString Said;
    THolder(const char* aKind, const std::string& aWhat) {
        Process.start(VARTEK_LOCK_HOLDER, {aKind, QString::fromStdString(aWhat)});
        EXPECT_TRUE(Process.waitForStarted(60000)) << Process.errorString().toStdString();
        while (!Process.canReadLine() && Process.waitForReadyRead(60000)) {
        }
        Said = QString::fromUtf8(Process.readLine()).trimmed();
    }
    long Pid() const { return long(Process.processId()); }
    void Kill() {
        Process.kill(); // TerminateProcess
        EXPECT_TRUE(Process.waitForFinished(60000));
    }
};

TEST(InstanceLockWindowsTest, HeldLockNamesItsHolderAndDiesWithIt) {
    testsupport::TTempDir dir;
    const std::string path = dir.File("vartek.lock").toStdString();
    THolder holder("file", path);
    ASSERT_EQ(holder.Said, "y");

    const platform::TFileLock refused = platform::lockFile(path);
    EXPECT_EQ(refused.state, platform::TLockState::HeldByOther);
    EXPECT_EQ(refused.holderPid, holder.Pid());
    EXPECT_EQ(refused.handle, -1);
    // The holder's id stays readable while it holds the lock.
    EXPECT_EQ(dir.Read("vartek.lock"), QByteArray::number(qint64(holder.Pid())) + "\n");

    holder.Kill();
    platform::TFileLock taken = platform::lockFile(path);
    EXPECT_EQ(taken.state, platform::TLockState::Acquired) << taken.error;
    EXPECT_EQ(dir.Read("vartek.lock"), QByteArray::number(qint64(::GetCurrentProcessId())) + "\n");
    platform::releaseFileLock(taken);
    EXPECT_EQ(taken.handle, -1);
}

// A program started while the lock is held (ping, the miner's restart
// command) must not keep the folder taken once this one lets go.
TEST(InstanceLockWindowsTest, AReleasedLockIsFreeAlthoughAChildRunsOn) {
    testsupport::TTempDir dir;
    const std::string path = dir.File("vartek.lock").toStdString();
    platform::TFileLock mine = platform::lockFile(path);
    ASSERT_EQ(mine.state, platform::TLockState::Acquired) << mine.error;
    EXPECT_EQ(THolder("file", path).Said, "n " + QString::number(qint64(::GetCurrentProcessId())));

    QProcess child;
    child.start(VARTEK_SLEEPER, {"120"});
    ASSERT_TRUE(child.waitForStarted(60000));
    platform::releaseFileLock(mine);
    EXPECT_EQ(THolder("file", path).Said, "y");
    child.kill();
    child.waitForFinished(60000);
}

TEST(InstanceLockWindowsTest, AClaimedNameNamesItsHolderAndDiesWithIt) {
    const std::string name = "vartek-test-" + std::to_string(::GetCurrentProcessId());
    for (int round = 0; round < 2; ++round) {
        THolder holder("name", name);
        ASSERT_EQ(holder.Said, "y") << round;
        for (int ask = 0; ask < 3; ++ask) {
            const platform::TFileLock refused = platform::claimName(name);
            EXPECT_EQ(refused.state, platform::TLockState::HeldByOther);
            EXPECT_EQ(refused.holderPid, holder.Pid()) << ask;
            EXPECT_EQ(refused.handle, -1);
        }
        holder.Kill();
        platform::TFileLock taken = platform::claimName(name);
        ASSERT_EQ(taken.state, platform::TLockState::Acquired) << taken.error;
        EXPECT_FALSE(taken.answersClaims); // the id is there to be read
        EXPECT_EQ(THolder("name", name).Said,
                  "n " + QString::number(qint64(::GetCurrentProcessId())));
        platform::releaseFileLock(taken);
        // Released, the name is free at once, for the next round too.
        EXPECT_EQ(THolder("name", name).Said, "y");
    }
}

TEST(InstanceLockWindowsTest, AFolderThatCannotHoldTheFileIsAnError) {
    testsupport::TTempDir dir;
    const platform::TFileLock lock =
        platform::lockFile(dir.File("missing/vartek.lock").toStdString());
    EXPECT_EQ(lock.state, platform::TLockState::Failed);
    EXPECT_NE(lock.error, "");
    EXPECT_EQ(lock.handle, -1);
}

} // namespace
