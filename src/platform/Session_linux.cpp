#include "platform/Session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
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

// Exit codes of the X probe's child besides xcb's own error codes (1 to 7).
constexpr int kNoXcbLibrary = 100;
constexpr int kInvalidScreen = 6; // as xcb's own code for it

// Runs in a child: connects as the toolkit's X plugin does, through libxcb
// (loaded here, so the program does not link it) and its DISPLAY parsing and
// authorisation.
[[noreturn]] void x11ProbeChild(const char* aDisplay) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        ::_exit(kNoXcbLibrary);
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    using GetSetup = const void* (*)(void*);
    using RootsLength = int (*)(const void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    const auto getSetup = reinterpret_cast<GetSetup>(::dlsym(xcb, "xcb_get_setup"));
    const auto rootsLength = reinterpret_cast<RootsLength>(::dlsym(xcb, "xcb_setup_roots_length"));
    if (!connect || !hasError || !disconnect || !getSetup || !rootsLength)
        ::_exit(kNoXcbLibrary);
    int screen = 0;
    void* c = connect(aDisplay, &screen);
    int error = hasError(c);
    // The connection does not check the screen number; the toolkit needs it.
    if (error == 0 && screen >= rootsLength(getSetup(c)))
        error = kInvalidScreen;
    disconnect(c);
    ::_exit(error);
}

std::string x11Error(const std::string& aDisplay) {
    // A remote display that does not answer would hold the start for minutes:
    // the connection is tried in a child that is given a few seconds.
    const pid_t child = ::fork();
    if (child < 0)
        return std::string("не удалось проверить дисплей (") + std::strerror(errno) + ")";
    if (child == 0)
        x11ProbeChild(aDisplay.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return "X-сервер не ответил за 5 с";
    }
    if (done < 0 || !WIFEXITED(status))
        return "проверка дисплея прервалась";
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 1:
        return "нет связи с X-сервером или он не пустил программу";
    case 5:
        return "неверное имя дисплея";
    case kInvalidScreen:
        return "на X-сервере нет такого экрана";
    case kNoXcbLibrary:
        return "нет библиотеки libxcb.so.1";
    default:
        return "X-сервер отказал в соединении (код " + std::to_string(WEXITSTATUS(status)) + ")";
    }
}

std::string waylandError(const std::string& aDisplay) {
    std::string path = aDisplay;
    if (path.front() != '/') {
        const std::string runtime = envOrEmpty("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return "не задан XDG_RUNTIME_DIR";
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "слишком длинный путь сокета";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("не удалось создать сокет (") + std::strerror(errno) + ")";
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        return std::string("нет связи с сокетом ") + path + " (" + std::strerror(error) + ")";
    return {};
}

} // namespace

TDisplayProbe probeDisplays() {
    TDisplayProbe probe;
    probe.QpaPlatform = envOrEmpty("QT_QPA_PLATFORM");
    probe.X11Display = envOrEmpty("DISPLAY");
    probe.WaylandDisplay = envOrEmpty("WAYLAND_DISPLAY");
    if (!probe.QpaPlatform.empty())
        return probe; // the user's choice: nothing to decide
    if (!probe.X11Display.empty())
        probe.X11Error = x11Error(probe.X11Display);
    if (!probe.WaylandDisplay.empty())
        probe.WaylandError = waylandError(probe.WaylandDisplay);
    return probe;
}

TDisplayChoice chooseDisplay(const TDisplayProbe& aProbe) {
    if (!aProbe.QpaPlatform.empty())
        return {};
    const bool x11 = !aProbe.X11Display.empty();
    const bool wayland = !aProbe.WaylandDisplay.empty();
    if (!x11 && !wayland)
        return {"offscreen", {}};
    const bool x11Ok = x11 && aProbe.X11Error.empty();
    const bool waylandOk = wayland && aProbe.WaylandError.empty();
    const auto describe = [](const char* aName, const std::string& aDisplay,
                             const std::string& aError) {
        return std::string(aName) + "=" + aDisplay + ": " + aError;
    };
    std::string failures;
    if (x11 && !x11Ok)
        failures = describe("DISPLAY", aProbe.X11Display, aProbe.X11Error);
    if (wayland && !waylandOk)
        failures += (failures.empty() ? "" : "; ") +
                    describe("WAYLAND_DISPLAY", aProbe.WaylandDisplay, aProbe.WaylandError);
    if (failures.empty())
        failures = std::string(x11 ? "DISPLAY=" + aProbe.X11Display : "") +
                   (x11 && wayland ? ", " : "") +
                   (wayland ? "WAYLAND_DISPLAY=" + aProbe.WaylandDisplay : "") +
                   ": дисплей отвечает, но окно на нём открыть не удалось";
    TDisplayChoice choice;
    choice.Reason = "Дисплей недоступен (" + failures +
                    "). Программа работает без окна, журнал событий выводится сюда.";
    // Where both answer, the toolkit's own preference stands.
    if (x11Ok && waylandOk)
        return choice;
    // The display that answers, and offscreen should the toolkit fail on it.
    choice.Platform =
        std::string(x11Ok ? "xcb;" : "") + (waylandOk ? "wayland;" : "") + "offscreen";
    return choice;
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

bool startedAsService() {
    const char* id = std::getenv("INVOCATION_ID");
    return id != nullptr && *id != '\0' && ::getppid() == 1;
}

std::string userDataHome() {
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

} // namespace platform
