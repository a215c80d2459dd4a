#pragma once
// The desktop session the program runs in.
#include <string>

namespace platform {

// True when a graphical session is available to show windows on.
bool hasGraphicalSession();

// A descriptor that becomes readable when the process is asked to end
// (SIGINT or SIGTERM); -1 when it cannot be set up. Installs the handlers on
// the first call.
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
// autostart folder); empty when it cannot be determined.
std::string startupFolder();

// Where the user's programs keep their data ($XDG_DATA_HOME, by default
// ~/.local/share); empty when it cannot be determined.
std::string userDataHome();

} // namespace platform
