#include "platform/Session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

int gPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

} // namespace

bool hasGraphicalSession() {
    return !envOrEmpty("DISPLAY").empty() || !envOrEmpty("WAYLAND_DISPLAY").empty();
}

int terminationRequestFd() {
    if (gPipe[0] >= 0)
        return gPipe[0];
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return -1;
    }
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return gPipe[0];
}

void ignoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

void ignoreHangup() {
    ::signal(SIGHUP, SIG_IGN);
}

void acknowledgeTerminationRequest() {
    char buf[64];
    while (gPipe[0] >= 0 && ::read(gPipe[0], buf, sizeof buf) > 0) {
    }
}

std::string executablePath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

// $XDG_<aVariable> when it is an absolute path, else $HOME (or the account's
// home) followed by `aDefault`; empty when there is no home at all.
static std::string xdgFolder(const char* aVariable, const char* aDefault) {
    std::string folder = envOrEmpty(aVariable);
    if (!folder.empty() && folder.front() == '/')
        return folder;
    std::string home = envOrEmpty("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    }
    if (home.empty())
        return {};
    return home + aDefault;
}

std::string startupFolder() {
    const std::string config = xdgFolder("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? std::string() : config + "/autostart";
}

std::string userDataHome() {
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

} // namespace platform
