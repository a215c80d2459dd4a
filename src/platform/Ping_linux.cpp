// iputils ping, started without a shell; its report is read through pipes
// while the caller's event loop keeps running.
#include "platform/Ping.h"

#include "platform/CappedText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {
namespace {

using TSteadyClock = std::chrono::steady_clock;

constexpr int kSliceMs = 100;
// Bytes read from one pipe per slice, so a chatty child cannot starve the pump.
constexpr std::size_t kReadPerSlice = 64 * 1024;

// Russian wording first, the system's own text after it in parentheses.
std::string errnoText(const std::string& aWhat, int aErrno) {
    return aWhat + " (" + std::strerror(aErrno) + ")";
}

class TFd {
  public:
    TFd() = default;
    explicit TFd(int aFd) : FFd(aFd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& aOther) noexcept : FFd(std::exchange(aOther.FFd, -1)) {}
    TFd& operator=(TFd&& aOther) noexcept {
        if (this != &aOther) {
            Close();
            FFd = std::exchange(aOther.FFd, -1);
        }
        return *this;
    }
    ~TFd() { Close(); }
    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

  private:
    int FFd = -1;
};

struct TPipe {
    TFd readEnd;
    TFd writeEnd;
};

// Both ends close on exec: the child gets the write end only through dup2,
// and children started elsewhere in the program never inherit either end.
std::string openPipe(TPipe& aPipe) {
    int lFds[2];
    if (::pipe2(lFds, O_CLOEXEC) != 0)
        return errnoText("не удалось создать канал для вывода ping", errno);
    aPipe.readEnd = TFd(lFds[0]);
    aPipe.writeEnd = TFd(lFds[1]);
    const int lFlags = ::fcntl(lFds[0], F_GETFL);
    if (lFlags < 0 || ::fcntl(lFds[0], F_SETFL, lFlags | O_NONBLOCK) != 0)
        return errnoText("не удалось настроить канал для вывода ping", errno);
    return {};
}

// The child is left a zombie until the end, so its pid (and so its process
// group) cannot be reused while it may still be killed.
class TChild {
  public:
    explicit TChild(pid_t aPid) : FPid(aPid) {}
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Reap(true); }

    bool Exited() {
        if (!FExited) {
            siginfo_t lInfo{};
            const int lRc = ::waitid(P_PID, FPid, &lInfo, WEXITED | WNOHANG | WNOWAIT);
            FExited = (lRc == 0 && lInfo.si_pid == FPid) || (lRc < 0 && errno == ECHILD);
        }
        return FExited;
    }

    // Killing takes the whole group: a helper the child started must not
    // outlive it holding the pipes. Returns the wait status, -1 if unknown.
    int Reap(bool aKill) {
        if (FReaped)
            return FWaitStatus;
        if (aKill)
            ::kill(-FPid, SIGKILL);
        int lStatus = 0;
        pid_t lRc;
        while ((lRc = ::waitpid(FPid, &lStatus, 0)) < 0 && errno == EINTR) {
        }
        FReaped = true;
        FWaitStatus = lRc == FPid ? lStatus : -1;
        return FWaitStatus;
    }

  private:
    pid_t FPid;
    bool FExited = false;
    bool FReaped = false;
    int FWaitStatus = -1;
};

std::vector<std::string> pingArguments(const std::string& aProgram, const std::string& aAddress,
                                       const TPingOptions& aOptions) {
    // One request per run: it waits its whole -W for the reply, as each
    // request of the Windows utility does. With -c 4 iputils would give the
    // last request only twice the slowest reply so far and count a slow last
    // reply as lost. No -w: it ends the run early. "--" keeps an address such
    // as "-f" from ever being read as an option. argv[0] is the bare name,
    // since ping starts its messages with it.
    const std::string lName = aProgram.substr(aProgram.rfind('/') + 1);
    const std::string lWait = std::to_string(std::max(1, aOptions.replyWaitSecs));
    return {lName, "-c", "1", "-W", lWait, "--", aAddress};
}

// The report is parsed, so it must not come out translated.
std::vector<std::string> pingEnvironment() {
    std::vector<std::string> lEnv;
    for (char** lVar = environ; lVar && *lVar; ++lVar)
        if (std::strncmp(*lVar, "LC_ALL=", 7) != 0)
            lEnv.emplace_back(*lVar);
    lEnv.emplace_back("LC_ALL=C");
    return lEnv;
}

std::vector<char*> pointersTo(std::vector<std::string>& aStrings) {
    std::vector<char*> lPointers;
    for (std::string& lString : aStrings)
        lPointers.push_back(lString.data());
    lPointers.push_back(nullptr);
    return lPointers;
}

// The program is not there or cannot be run at all: a restart mends none of
// it.
bool cannotRun(int aSpawnError) {
    switch (aSpawnError) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ELOOP:
    case EISDIR:
        return true;
    default:
        return false;
    }
}

// Starts the program with stdin from /dev/null, stdout and stderr into the
// pipes, in a process group of its own. Returns an empty string on success;
// aSpawnError gets the error number otherwise.
std::string spawnPing(const std::string& aProgram, std::vector<std::string> aArgs,
                      const TPipe& aOut, const TPipe& aErr, pid_t& aPid, int& aSpawnError) {
    std::vector<std::string> lEnv = pingEnvironment();
    std::vector<char*> lArgv = pointersTo(aArgs);
    std::vector<char*> lEnvp = pointersTo(lEnv);

    posix_spawn_file_actions_t lActions;
    posix_spawnattr_t lAttr;
    ::posix_spawn_file_actions_init(&lActions);
    ::posix_spawnattr_init(&lAttr);
    ::posix_spawn_file_actions_addopen(&lActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&lActions, aOut.writeEnd.Get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&lActions, aErr.writeEnd.Get(), STDERR_FILENO);

    sigset_t lEmpty;
    sigset_t lDefault;
    sigemptyset(&lEmpty);
    sigemptyset(&lDefault);
    for (int lSig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&lDefault, lSig);
    ::posix_spawnattr_setsigmask(&lAttr, &lEmpty);
    ::posix_spawnattr_setsigdefault(&lAttr, &lDefault);
    ::posix_spawnattr_setpgroup(&lAttr, 0);
    ::posix_spawnattr_setflags(&lAttr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                           POSIX_SPAWN_SETSIGDEF);

    const int lRc =
        ::posix_spawn(&aPid, aProgram.c_str(), &lActions, &lAttr, lArgv.data(), lEnvp.data());
    ::posix_spawnattr_destroy(&lAttr);
    ::posix_spawn_file_actions_destroy(&lActions);
    aSpawnError = lRc;
    return lRc == 0 ? std::string() : errnoText("не удалось запустить " + aProgram, lRc);
}

// Reads what is ready on one pipe; closes it at end of file.
std::string readAvailable(TFd& aFd, TCappedText& aText) {
    char lBuffer[4096];
    std::size_t lTotal = 0;
    while (aFd.IsOpen() && lTotal < kReadPerSlice) {
        const ssize_t lRead = ::read(aFd.Get(), lBuffer, sizeof lBuffer);
        if (lRead > 0) {
            aText.Append(lBuffer, static_cast<std::size_t>(lRead));
            lTotal += static_cast<std::size_t>(lRead);
        } else if (lRead == 0) {
            aFd.Close();
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            const std::string lError = errnoText("ошибка чтения вывода ping", errno);
            aFd.Close();
            return lError;
        }
    }
    return {};
}

// Waits up to one slice for output on the open pipes and reads it.
std::string drainSlice(TFd* aFds[2], TCappedText* aTexts[2]) {
    pollfd lPoll[2];
    int lCount = 0;
    int lIndex[2];
    for (int i = 0; i < 2; ++i)
        if (aFds[i]->IsOpen()) {
            lPoll[lCount] = {aFds[i]->Get(), POLLIN, 0};
            lIndex[lCount++] = i;
        }
    const int lReady = ::poll(lCount ? lPoll : nullptr, lCount, kSliceMs);
    if (lReady < 0)
        return errno == EINTR ? std::string() : errnoText("ошибка ожидания вывода ping", errno);
    for (int i = 0; i < lCount; ++i)
        if (lPoll[i].revents != 0) {
            std::string lError = readAvailable(*aFds[lIndex[i]], *aTexts[lIndex[i]]);
            if (!lError.empty())
                return lError;
        }
    return {};
}

std::string killedText(int aKillAfterSecs) {
    return "ping не завершился за " + std::to_string(aKillAfterSecs) + " с и был остановлен";
}

void applyWaitStatus(TPingRun& aRun, int aWaitStatus) {
    if (aRun.status != TPingStatus::Finished || aWaitStatus == -1)
        return;
    if (WIFEXITED(aWaitStatus)) {
        aRun.exitCode = WEXITSTATUS(aWaitStatus);
    } else {
        aRun.status = TPingStatus::Failed;
        aRun.error = "ping прерван сигналом " + std::to_string(WTERMSIG(aWaitStatus));
    }
}

TPingRun waitForPing(TChild& aChild, TPipe& aOut, TPipe& aErr, const TPingPump& aPump,
                     int aKillAfterSecs, TSteadyClock::time_point aKillAt) {
    const int lKillAfterSecs = aKillAfterSecs;
    const auto lKillAt = aKillAt;
    TCappedText lOut(kPingReportCap / 2);
    TCappedText lErr(kPingReportCap / 2);
    TFd* lFds[2] = {&aOut.readEnd, &aErr.readEnd};
    TCappedText* lTexts[2] = {&lOut, &lErr};
    TPingRun lRun;
    while (true) {
        lRun.error = drainSlice(lFds, lTexts);
        if (!lRun.error.empty()) {
            lRun.status = TPingStatus::Failed;
            break;
        }
        if (aChild.Exited() && !aOut.readEnd.IsOpen() && !aErr.readEnd.IsOpen()) {
            lRun.status = TPingStatus::Finished;
            break;
        }
        if (TSteadyClock::now() >= lKillAt) {
            lRun.status = TPingStatus::Killed;
            lRun.error = killedText(lKillAfterSecs);
            break;
        }
        if (aPump && !aPump()) {
            lRun.status = TPingStatus::Cancelled;
            lRun.error = "ожидание ping прервано";
            break;
        }
    }
    applyWaitStatus(lRun, aChild.Reap(lRun.status != TPingStatus::Finished));
    lRun.report = lOut.Text() + lErr.Text();
    return lRun;
}

bool isExecutableFile(const std::string& aPath) {
    struct stat lStat;
    return ::stat(aPath.c_str(), &lStat) == 0 && S_ISREG(lStat.st_mode) &&
           ::access(aPath.c_str(), X_OK) == 0;
}

} // namespace

std::string findPingProgram() {
    const char* lPath = std::getenv("PATH");
    std::string lDirs = lPath ? lPath : "";
    std::size_t lStart = 0;
    while (lStart <= lDirs.size()) {
        std::size_t lEnd = lDirs.find(':', lStart);
        if (lEnd == std::string::npos)
            lEnd = lDirs.size();
        const std::string lDir = lDirs.substr(lStart, lEnd - lStart);
        // Relative entries would make the program depend on the working folder.
        if (!lDir.empty() && lDir.front() == '/' && isExecutableFile(lDir + "/ping"))
            return lDir + "/ping";
        lStart = lEnd + 1;
    }
    for (const char* lFallback : {"/usr/bin/ping", "/bin/ping"})
        if (isExecutableFile(lFallback))
            return lFallback;
    return {};
}

namespace {

// One run of the utility, one request, killed at aKillAt.
TPingRun runOnce(const std::string& aProgram, const std::string& aAddress, const TPingPump& aPump,
                 const TPingOptions& aOptions, TSteadyClock::time_point aKillAt) {
    TPingRun lRun;
    TPipe lOut;
    TPipe lErr;
    lRun.error = openPipe(lOut);
    if (lRun.error.empty())
        lRun.error = openPipe(lErr);
    if (!lRun.error.empty())
        return lRun;

    pid_t lPid = -1;
    int lSpawnError = 0;
    lRun.error = spawnPing(aProgram, pingArguments(aProgram, aAddress, aOptions), lOut, lErr, lPid,
                           lSpawnError);
    lOut.writeEnd.Close();
    lErr.writeEnd.Close();
    if (!lRun.error.empty()) {
        if (cannotRun(lSpawnError))
            lRun.status = TPingStatus::Unavailable;
        return lRun;
    }

    TChild lChild(lPid);
    return waitForPing(lChild, lOut, lErr, aPump, std::max(1, aOptions.killAfterSecs), aKillAt);
}

// Waits until aUntil, pumping every slice. False when the pump gave up.
bool pause(TSteadyClock::time_point aUntil, const TPingPump& aPump) {
    while (TSteadyClock::now() < aUntil) {
        const auto lLeft =
            std::chrono::ceil<std::chrono::milliseconds>(aUntil - TSteadyClock::now());
        ::poll(nullptr, 0,
               int(std::min<long long>(kSliceMs, std::max<long long>(0, lLeft.count()))));
        if (aPump && !aPump())
            return false;
    }
    return true;
}

} // namespace

TPingRun runPing(const std::string& address, const TPingPump& pump, const TPingOptions& options) {
    TPingRun lRun;
    const std::string lProgram = options.program.empty() ? findPingProgram() : options.program;
    if (lProgram.empty()) {
        lRun.status = TPingStatus::Unavailable;
        lRun.error = "программа ping не найдена";
        return lRun;
    }
    // The bound holds for the whole probe, however its runs go.
    const int lKillAfterSecs = std::max(1, options.killAfterSecs);
    const auto lStart = TSteadyClock::now();
    const auto lKillAt = lStart + std::chrono::seconds(lKillAfterSecs);
    std::string lReport; // each run's is capped already
    // The requests go a second apart, as the utility sends them; the first
    // one that fails ends the probe, since it fails the whole probe anyway.
    for (int lRequest = 0; lRequest < std::max(1, options.count); ++lRequest) {
        if (lRequest > 0 &&
            !pause(std::min(lStart + std::chrono::seconds(lRequest), lKillAt), pump)) {
            lRun.status = TPingStatus::Cancelled;
            lRun.error = "ожидание ping прервано";
            break;
        }
        if (TSteadyClock::now() >= lKillAt) {
            lRun.status = TPingStatus::Killed;
            lRun.error = killedText(lKillAfterSecs);
            break;
        }
        lRun = runOnce(lProgram, address, pump, options, lKillAt);
        lReport += lRun.report;
        if (lRun.status != TPingStatus::Finished || lRun.exitCode != 0)
            break;
    }
    lRun.report = std::move(lReport);
    return lRun;
}

} // namespace platform
