// vartek_emulated_rig: runs a program on a rig whose watchdogs are emulated
// at the kernel interface, so that the program's own libusb talks to them.
//
//   vartek_emulated_rig [--watchdogs N] [--requests FILE] [--amdgpu N] [--idle K] [--apu]
//                       -- PROGRAM [ARGS...]
//
//   --watchdogs N    emulated watchdogs on the bus (default 1), ids 16c0:03e8;
//                    0 leaves an empty bus. No real USB device is visible.
//   --requests FILE  appends every vendor request a watchdog receives to FILE
//                    as one line "<monotonic-ms> <wValue> <wIndex>", written
//                    at once; the time is CLOCK_MONOTONIC in milliseconds.
//   --amdgpu N       N Radeon RX 580 cards (0 to 16) run by amdgpu, at PCI
//                    addresses 0000:01:00.0, 0000:02:00.0, ... in sysfs, each
//                    at 100 % load (gpu_busy_percent), 64 °C, 1340 MHz engine
//                    and 2000 MHz memory clock, drawing 97 W. SIGUSR1 to the tool drops
//                    every card's load to 0 % at once; SIGUSR2 puts it back
//                    to 100 %. No other card of the machine is visible.
//   --idle K         card K (1 to N, at 0000:0K:00.0) starts at 0 % load.
//   --apu            adds the graphics of an APU (1002:15d8, amdgpu, 2 %
//                    load) at 0000:30:00.0, as a Ryzen with Vega graphics
//                    shows it.
//
// The emulation needs umockdev's preload library: without it the tool starts
// itself again under umockdev-wrapper. PROGRAM runs as a child with the same
// environment (preload and testbed), so its ioctls reach the testbed's
// socket in this process. SIGINT and SIGTERM are passed on to PROGRAM, and
// the tool exits with PROGRAM's exit status, or 128 + the signal that ended
// it. Errors of the tool itself exit with 2 (usage) or 127 (cannot start).
#include "device/EmulatedWatchdog.h"
#include "gpu/EmulatedAmdgpu.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t kVendorTypeMask = 0x60;
constexpr uint8_t kVendorType = 0x40;
const char* const kWrappedMark = "VARTEK_EMULATED_RIG_WRAPPED";

int usage(const char* aError) {
    std::fprintf(stderr,
                 "vartek_emulated_rig: %s\n"
                 "usage: vartek_emulated_rig [--watchdogs N] [--requests FILE] [--amdgpu N] "
                 "[--idle K] [--apu] -- PROGRAM [ARGS...]\n",
                 aError);
    return 2;
}

long long monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Starts this tool again with the preload active; returns only on failure.
int reexecUnderWrapper(char** argv) {
    if (std::getenv(kWrappedMark)) {
        std::fprintf(stderr, "vartek_emulated_rig: the umockdev preload did not become active\n");
        return 127;
    }
    ::setenv(kWrappedMark, "1", 1);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("vartek_emulated_rig: /proc/self/exe");
        return 127;
    }
    self[n] = '\0';
    std::vector<char*> args{const_cast<char*>("umockdev-wrapper"), self};
    for (char** a = argv + 1; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "vartek_emulated_rig: cannot run umockdev-wrapper: %s\n",
                 std::strerror(errno));
    return 127;
}

} // namespace

int main(int argc, char** argv) {
    int watchdogs = 1;
    int amdgpuCards = 0;
    int idleCard = 0;
    bool apu = false;
    const char* requestsFile = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--watchdogs" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n < 0 || n > 100)
                return usage("--watchdogs takes a number from 0 to 100");
            watchdogs = static_cast<int>(n);
        } else if (arg == "--amdgpu" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n < 0 || n > 16)
                return usage("--amdgpu takes a number from 0 to 16");
            amdgpuCards = static_cast<int>(n);
        } else if (arg == "--idle" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n < 1 || n > 16)
                return usage("--idle takes a card number from 1 to 16");
            idleCard = static_cast<int>(n);
        } else if (arg == "--apu") {
            apu = true;
        } else if (arg == "--requests" && i + 1 < argc) {
            requestsFile = argv[++i];
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (i >= argc)
        return usage("no program given after --");

    if (!testsupport::TEmulatedWatchdog::PreloadActive())
        return reexecUnderWrapper(argv);
    ::unsetenv(kWrappedMark);

    // Block the signals before the testbed starts its threads, so that they
    // all reach the sigwait below.
    sigset_t waited, previous;
    sigemptyset(&waited);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGUSR1);
    sigaddset(&waited, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &waited, &previous);

    FILE* requests = nullptr;
    if (requestsFile) {
        requests = std::fopen(requestsFile, "a");
        if (!requests) {
            std::fprintf(stderr, "vartek_emulated_rig: %s: %s\n", requestsFile,
                         std::strerror(errno));
            return 127;
        }
    }

    testsupport::TEmulatedWatchdog rig;
    if (requests) {
        rig.OnRequest([requests](const testsupport::TControlRequest& aRequest) {
            if ((aRequest.bmRequestType & kVendorTypeMask) != kVendorType)
                return;
            std::fprintf(requests, "%lld %u %u\n", monotonicMs(), unsigned(aRequest.wValue),
                         unsigned(aRequest.wIndex));
            std::fflush(requests);
        });
    }
    for (int n = 0; n < watchdogs; ++n)
        rig.AddDevice();
    // umockdev serves one testbed per process: the cards join the watchdogs'.
    std::optional<testsupport::TEmulatedAmdgpu> cards;
    if (amdgpuCards > 0 || apu)
        cards.emplace(rig.Testbed());
    for (int n = 1; n <= amdgpuCards; ++n) {
        char address[16];
        std::snprintf(address, sizeof address, "0000:%02x:00.0", n);
        testsupport::TEmulatedCard card =
            testsupport::TEmulatedCard::Polaris(address, n == idleCard ? 0 : 100, 64000);
        card.DeviceFiles["revision"] = "0xe7\n"; // the RX 580 of amdgpu.ids
        card.HwmonFiles["power1_average"] = "97125000\n";
        cards->AddCard(card);
    }
    if (apu)
        cards->AddCard(testsupport::TEmulatedCard::Apu("0000:30:00.0"));

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("vartek_emulated_rig: fork");
        return 127;
    }
    if (child == 0) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::execvp(argv[i], argv + i);
        std::fprintf(stderr, "vartek_emulated_rig: cannot run %s: %s\n", argv[i],
                     std::strerror(errno));
        ::_exit(127);
    }

    int status = 0;
    for (;;) {
        int sig = 0;
        if (::sigwait(&waited, &sig) != 0)
            continue;
        if (sig == SIGINT || sig == SIGTERM) {
            ::kill(child, sig);
            continue;
        }
        if (sig == SIGUSR1 || sig == SIGUSR2) {
            for (int n = 0; n < amdgpuCards; ++n)
                cards->SetDeviceFile(n, "gpu_busy_percent", sig == SIGUSR1 ? "0\n" : "100\n");
            continue;
        }
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
    }
    if (requests)
        rig.OnRequest(nullptr);
    if (requests)
        std::fclose(requests);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
