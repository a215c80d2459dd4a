/*
 * Runs a helper program as a child process with its standard output on a pipe, and kills it on
 * demand. The constructor leaves either a pid with the pipe's read end or an error text, so
 * StartError must be asked before WaitByte or Kill, which use both unchecked. WaitByte takes one
 * byte per call; Kill also reaps the child and closes the pipe.
 */
#include "support/StressProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

struct TStressProcess::TState {
    pid_t Pid = -1;
    int ReadyFd = -1;
    QString Error;
};

// Started with fork and exec, its stdout on a pipe: the shot is aimed by
// the byte read straight from the pipe.
TStressProcess::TStressProcess(const QString& aProgram, const QStringList& aArgs)
    : F(std::make_unique<TState>()) {
    std::vector<std::string> args{aProgram.toStdString()};
    for (const QString& a : aArgs)
        args.push_back(a.toStdString());
    // Filled only once args is complete: a later push_back there could move the strings these
    // pointers refer to.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC closes both original ends at exec, while the copy dup2 makes lacks the flag and
    // stays open as standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        F->Error = std::strerror(errno);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        F->Error = std::strerror(errno);
        ::close(fds[0]);
        return;
    }
    F->Pid = pid;
    F->ReadyFd = fds[0];
}

TStressProcess::~TStressProcess() {
    if (F->Pid > 0)
        Kill();
}

QString TStressProcess::StartError() const {
    return F->Pid > 0 ? QString() : F->Error;
}

QString TStressProcess::WaitByte(char aWhat) {
    pollfd p{F->ReadyFd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, cStressSignalTimeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready == 0)
        return QStringLiteral("no signal from the helper in %1 s")
            .arg(cStressSignalTimeoutMs / 1000);
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(F->ReadyFd, &c, 1)) < 0 && errno == EINTR) {
    }
    // A read of 0 is end of file.
    if (n != 1)
        return QStringLiteral("the helper closed its output");
    if (c != aWhat)
        return QStringLiteral("the helper sent '%1' instead of '%2'").arg(c).arg(aWhat);
    return {};
}

QString TStressProcess::Kill() {
    const pid_t pid = std::exchange(F->Pid, -1);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(std::exchange(F->ReadyFd, -1));
    // Any other end shows the raw wait status: exit code 3 appears as 768 (3 * 256).
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return {};
    return QStringLiteral("the helper stopped by itself (status %1)").arg(status);
}

} // namespace testsupport
