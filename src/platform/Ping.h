#pragma once
// Running the system ping utility once against one address.
#include <functional>
#include <string>

namespace platform {

struct TPingOptions {
    // The ping program; empty: "ping" looked up in PATH, then the usual system places.
    std::string program;
    // Echo requests asked for; the utility ends once that many answers came back.
    int count = 4;
    // Seconds after which the utility ends by itself whatever came back.
    int deadlineSecs = 10;
    // Seconds past the deadline after which the utility is killed.
    int killAfterSecs = 5;
};

enum class TPingStatus {
    Finished,   // ended by itself; the report is complete
    NotStarted, // program missing or not executable
    Killed,     // outlived its deadline and was killed
    Failed      // ended abnormally, or the wait itself failed
};

struct TPingRun {
    TPingStatus status = TPingStatus::NotStarted;
    int exitCode = -1;
    // Standard output followed by standard error, in UTF-8. A very long report
    // keeps its beginning and its end.
    std::string report;
    // Why the run did not finish, in plain words; empty when it did.
    std::string error;
};

// Largest number of report bytes kept per run.
inline constexpr std::size_t kPingReportCap = 64 * 1024;

// Runs ping on `address` (always taken as an address, never as an option) and
// waits for it. `pump` is called at least every 100 ms while waiting, so the
// caller's event loop keeps running. The process is always reaped.
TPingRun runPing(const std::string& address, const std::function<void()>& pump,
                 const TPingOptions& options = {});

// Where "ping" would be run from; empty when it is nowhere to be found.
std::string findPingProgram();

} // namespace platform
