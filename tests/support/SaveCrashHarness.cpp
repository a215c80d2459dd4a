#include "support/SaveCrashHarness.h"

#include <algorithm>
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

bool waitByte(int aFd, char aWhat) {
    pollfd p{aFd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1)
        return false;
    char c = 0;
    return ::read(aFd, &c, 1) == 1 && c == aWhat;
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

// How long the helper's first round of saves takes here, in microseconds;
// 0 when it cannot be told. Sanitizer builds and loaded machines save far
// more slowly than a plain build, and the shots must still land mid-save.
long roundMicroseconds(const QStringList& aArgs) {
    const TStressProcess process = startStress(aArgs);
    if (process.Pid < 0)
        return 0;
    long us = 0;
    if (waitByte(process.ReadyFd, 'r')) {
        const auto start = std::chrono::steady_clock::now();
        if (waitByte(process.ReadyFd, 's'))
            us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    }
    killStress(process);
    return us;
}

} // namespace

QString IniSaveStressProgram() {
    return QStringLiteral(VARTEK_INI_SAVE_STRESS);
}

QString KillDuringSaves(const QStringList& aArgs, int aRuns, int aMaxDelayMs,
                        const std::function<QString()>& aCheck) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Shots spread over a few rounds of saves, however long a round takes.
    const long maxDelayUs = std::max<long>(aMaxDelayMs * 1000L, 3 * roundMicroseconds(aArgs));
    std::uniform_int_distribution<long> delayUs(0, maxDelayUs);
    for (int run = 0; run < aRuns; ++run) {
        const auto where = [&](const QString& aWhat) {
            return QStringLiteral("run %1 (seed %2): %3").arg(run).arg(seed).arg(aWhat);
        };
        const TStressProcess process = startStress(aArgs);
        if (process.Pid < 0)
            return where(QStringLiteral("cannot start the helper: ") + std::strerror(errno));
        const bool ready = waitByte(process.ReadyFd, 'r');
        if (ready)
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        const QString killed = killStress(process);
        if (!ready)
            return where(QStringLiteral("the helper never started saving; ") + killed);
        if (!killed.isEmpty())
            return where(killed);
        const QString fault = aCheck();
        if (!fault.isEmpty())
            return where(fault);
    }
    return {};
}

} // namespace testsupport
