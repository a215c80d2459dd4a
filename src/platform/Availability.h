#pragma once
// What of the operating system this build cannot use yet. Such a facility's
// functions behave as a machine without it would (no watchdog on the bus, no
// cards, no ping verdict), and the program says so at start.
#include <algorithm>
#include <string>
#include <vector>

namespace platform {

enum class TFacility {
    Ping,
    StartupShortcut,
    SingleCopy,
    ServicePassword,
};

struct TMissingFacility {
    TFacility Facility;
    std::string Line; // for the event log
};

// Every facility this build has no side for on this system; empty where
// nothing is missing.
std::vector<TMissingFacility> missingFacilities();

inline bool isAvailable(TFacility aFacility) {
    const std::vector<TMissingFacility> lMissing = missingFacilities();
    return std::none_of(lMissing.begin(), lMissing.end(),
                        [aFacility](const TMissingFacility& m) { return m.Facility == aFacility; });
}

} // namespace platform
