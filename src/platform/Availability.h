#pragma once
// What of the operating system this build cannot use yet. Such a facility's
// functions behave as a machine without it would (no watchdog on the bus, no
// cards, no ping verdict), and the program says so at start.
#include <string>
#include <vector>

namespace platform {

// One event-log line per missing facility; empty where nothing is missing.
std::vector<std::string> unavailableFacilities();

} // namespace platform
