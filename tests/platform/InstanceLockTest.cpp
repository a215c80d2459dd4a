// The folder lock between real processes: held while its holder lives,
// gone the instant the holder dies, however it dies.
#include "platform/InstanceLock.h"
#include "support/TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that takes the lock (or the name), reports, and waits to
// be killed.
struct THolder {
    pid_t Pid = -1;
    explicit THolder(const std::string& aPath, bool aName = false) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        Pid = ::fork();
        if (Pid == 0) {
            platform::TFileLock lock =
                aName ? platform::claimName(aPath) : platform::lockFile(aPath);
            const char state = lock.state == platform::TLockState::Acquired ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &state, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char state = 0;
        EXPECT_EQ(::read(ready[0], &state, 1), 1);
        EXPECT_EQ(state, 'y');
        ::close(ready[0]);
    }
    void Kill(int aSignal) {
        ::kill(Pid, aSignal);
        int status = 0;
        ::waitpid(Pid, &status, 0);
        Pid = -1;
    }
    ~THolder() {
        if (Pid > 0)
            Kill(SIGKILL);
    }
};

TEST(InstanceLockTest, HeldLockNamesItsHolderAndDiesWithIt) {
    for (int sig : {SIGKILL, SIGTERM}) {
        testsupport::TTempDir dir;
        const std::string path = dir.File("vartek.lock").toStdString();
        THolder holder(path);

        platform::TFileLock refused = platform::lockFile(path);
        EXPECT_EQ(refused.state, platform::TLockState::HeldByOther);
        EXPECT_EQ(refused.holderPid, long(holder.Pid));
        EXPECT_EQ(refused.handle, -1);
        // The holder wrote its id for people who look at the file.
        EXPECT_EQ(dir.Read("vartek.lock"), QByteArray::number(holder.Pid) + "\n");

        holder.Kill(sig);
        platform::TFileLock taken = platform::lockFile(path);
        EXPECT_EQ(taken.state, platform::TLockState::Acquired) << taken.error;
        EXPECT_EQ(dir.Read("vartek.lock"), QByteArray::number(::getpid()) + "\n");
        platform::releaseFileLock(taken);
    }
}

TEST(InstanceLockTest, ReleasedLockCanBeTakenByAnotherProcess) {
    testsupport::TTempDir dir;
    const std::string path = dir.File("vartek.lock").toStdString();
    platform::TFileLock mine = platform::lockFile(path);
    ASSERT_EQ(mine.state, platform::TLockState::Acquired);

    const auto otherTakes = [&path] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(platform::lockFile(path).state == platform::TLockState::Acquired ? 0 : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(otherTakes());
    platform::releaseFileLock(mine);
    EXPECT_TRUE(otherTakes());
}

// A machine-wide name (one watchdog, one feeder): the holder is named by
// the holder itself, also after many have asked, and the name is free the
// instant the holder dies.
TEST(InstanceLockTest, AClaimedNameNamesItsHolderAndDiesWithIt) {
    const std::string name = "vartek-test-" + std::to_string(::getpid());
    for (int sig : {SIGKILL, SIGTERM}) {
        THolder holder(name, true);
        for (int ask = 0; ask < 3; ++ask) {
            platform::TFileLock refused = platform::claimName(name);
            EXPECT_EQ(refused.state, platform::TLockState::HeldByOther);
            EXPECT_EQ(refused.holderPid, long(holder.Pid)) << ask;
            EXPECT_EQ(refused.handle, -1);
        }
        holder.Kill(sig);
        platform::TFileLock taken = platform::claimName(name);
        ASSERT_EQ(taken.state, platform::TLockState::Acquired) << taken.error;
        // While held, asking never fills up: the holder answers each.
        for (int ask = 0; ask < 20; ++ask) {
            const pid_t asker = ::fork();
            if (asker == 0)
                ::_exit(platform::claimName(name).holderPid == ::getppid() ? 0 : 1);
            int status = 0;
            ::waitpid(asker, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ask;
            platform::answerNameClaims(taken);
        }
        platform::releaseFileLock(taken);
    }
}

TEST(InstanceLockTest, AFolderThatCannotHoldTheFileIsAnError) {
    testsupport::TTempDir dir;
    const platform::TFileLock lock =
        platform::lockFile(dir.File("missing/vartek.lock").toStdString());
    EXPECT_EQ(lock.state, platform::TLockState::Failed);
    EXPECT_NE(lock.error.find("No such file"), std::string::npos) << lock.error;
}

} // namespace
