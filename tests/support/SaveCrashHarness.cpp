#include "support/SaveCrashHarness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

struct TStressProcess {
    pid_t Pid = -1;
    int ReadyFd = -1;
};

// Starts the helper with its stdout on a pipe; returns Pid -1 on failure.
TStressProcess startStress(const QStringList& aArgs) {
    std::vector<std::string> args{IniSaveStressProgram().toStdString()};
    for (const QString& a : aArgs)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    return {pid, fds[0]};
}

using TClock = std::chrono::steady_clock;

// Waits for the helper's next signal. The bound only catches a helper that
// hangs: a loaded machine can take many seconds to start one.
constexpr int cSignalTimeoutMs = 120000;

// Reads the helper's next byte; returns what went wrong, or an empty string
// when it was `aWhat`.
QString waitByte(int aFd, char aWhat) {
    pollfd p{aFd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, cSignalTimeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready == 0)
        return QStringLiteral("no signal from the helper in %1 s").arg(cSignalTimeoutMs / 1000);
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(aFd, &c, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1)
        return QStringLiteral("the helper closed its output");
    if (c != aWhat)
        return QStringLiteral("the helper sent '%1' instead of '%2'").arg(c).arg(aWhat);
    return {};
}

// Kills the helper; returns what went wrong, or an empty string when it was
// still saving when the signal came.
QString killStress(const TStressProcess& aProcess) {
    ::kill(aProcess.Pid, SIGKILL);
    int status = 0;
    while (::waitpid(aProcess.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(aProcess.ReadyFd);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return {};
    return QStringLiteral("the helper stopped by itself (status %1)").arg(status);
}

// Lets the helper complete `aRounds` rounds, then kills it after a random
// part of the round it measured last (or of `aRoundUs`, the last round seen
// in an earlier run, when it is to die in its first). Returns the fault.
QString runOnce(const TStressProcess& aProcess, int aRounds, long& aRoundUs,
                std::mt19937& aRandom) {
    QString fault = waitByte(aProcess.ReadyFd, 'r');
    auto since = TClock::now();
    for (int round = 0; fault.isEmpty() && round < aRounds; ++round) {
        fault = waitByte(aProcess.ReadyFd, 's');
        const auto now = TClock::now();
        aRoundUs = std::chrono::duration_cast<std::chrono::microseconds>(now - since).count();
        since = now;
    }
    if (fault.isEmpty())
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, aRoundUs)(aRandom)));
    const QString killed = killStress(aProcess);
    return fault.isEmpty() ? killed : fault + QStringLiteral("; ") + killed;
}

} // namespace

QString IniSaveStressProgram() {
    return QStringLiteral(VARTEK_INI_SAVE_STRESS);
}

QString KillDuringSaves(const QStringList& aArgs, int aRuns,
                        const std::function<QString()>& aCheck) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Until a round has been seen, a shot in the first round may come at
    // any time within 20 ms.
    long roundUs = 20000;
    for (int run = 0; run < aRuns; ++run) {
        const auto where = [&](const QString& aWhat) {
            return QStringLiteral("run %1 (seed %2): %3").arg(run).arg(seed).arg(aWhat);
        };
        const TStressProcess process = startStress(aArgs);
        if (process.Pid < 0)
            return where(QStringLiteral("cannot start the helper: ") + std::strerror(errno));
        const int rounds = std::uniform_int_distribution<int>(0, 2)(random);
        QString fault = runOnce(process, rounds, roundUs, random);
        if (fault.isEmpty())
            fault = aCheck();
        if (!fault.isEmpty())
            return where(fault);
    }
    return {};
}

} // namespace testsupport
