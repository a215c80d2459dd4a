#pragma once
// The desktop session the program runs in.
#include <string>

namespace platform {

// What the environment names as displays, and why each named one cannot be
// reached (empty: it answers).
struct TDisplayProbe {
    std::string QpaPlatform; // QT_QPA_PLATFORM as set
    std::string X11Display;  // DISPLAY
    std::string X11Error;
    std::string WaylandDisplay; // WAYLAND_DISPLAY
    std::string WaylandError;
};
// Connects to each display the environment names (an X server as the
// toolkit would, bounded by a few seconds; a Wayland compositor's socket).
TDisplayProbe probeDisplays();

// How the window is to be shown, decided before the toolkit starts.
struct TDisplayChoice {
    std::string Platform; // for QT_QPA_PLATFORM; empty: leave the toolkit's choice
    // What to say, once, should the run end up offscreen although a display
    // was named; empty when none was.
    std::string Reason;
};
// A platform set by the user stands. Without any display the window runs
// offscreen. A named display that does not answer (a stale DISPLAY over SSH,
// under sudo, from a unit started before X) is left out, and offscreen is
// the last resort behind the ones that answer, so that the toolkit never
// aborts on a display it cannot open.
TDisplayChoice chooseDisplay(const TDisplayProbe& aProbe);

// A descriptor that becomes readable when the process is asked to end
// (SIGINT or SIGTERM; on Windows a console's control event, or WM_CLOSE and
// the session's end at a hidden top-level window); -1 when it cannot be set
// up. Installs the handlers on the first call.
int terminationRequestFd();
// A process that feeds a watchdog must not die of a closed pipe (standard
// output read by a collector that went away); without a display, not of a
// dropped terminal either. Call once at start.
void ignoreBrokenPipe();
void ignoreHangup();

// Consumes the pending request so that the descriptor is quiet again.
void acknowledgeTerminationRequest();

// Full path of the running executable; empty when it cannot be found.
std::string executablePath();

// The folder whose entries the desktop starts at log-in (the user's
// autostart folder, Windows' Startup folder), which a fresh account may not
// have yet; empty when it cannot be determined.
std::string startupFolder();

// True when the system's service manager started this process as a
// service: its direct child, with the invocation id systemd gives each run
// of a unit. (Programs started by a service, such as test runners under a
// CI service, inherit the id but are not the manager's children.)
bool startedAsService();

// Where the user's programs keep their data ($XDG_DATA_HOME, by default
// ~/.local/share); empty when it cannot be determined.
std::string userDataHome();

} // namespace platform
