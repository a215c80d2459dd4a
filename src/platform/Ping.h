#pragma once
// Running the system ping utility once against one address.
#include <functional>
#include <string>

namespace platform {

struct TPingOptions {
    // The ping program; empty: the one findPingProgram() names.
    std::string program;
    // Echo requests sent, one a second, each by a run of the utility of its
    // own; the first one without a reply ends the probe. Windows' ping is
    // given the address alone and keeps its own four requests of 4 s each.
    int count = 4;
    // Seconds a request waits for its reply before it counts as lost.
    int replyWaitSecs = 4;
    // Seconds from the start of the first request after which the utility
    // is killed and the probe ends. Well above its longest course (about
    // count x replyWaitSecs) plus slow name lookups.
    int killAfterSecs = 30;
};

enum class TPingStatus {
    Finished,   // ended by itself; the report is complete
    NotStarted, // could not be started for a reason a restart may mend
    Killed,     // outlived the kill bound and was killed
    Failed,     // ended abnormally, or the wait itself failed
    Cancelled,  // the caller gave up the wait; ping was killed at once
    // Ping cannot run here: no ping program, one that is not executable, or
    // an address it must not be given. No verdict either way, and a reboot
    // mends none of it.
    Unavailable
};

struct TPingRun {
    TPingStatus status = TPingStatus::NotStarted;
    int exitCode = -1;
    // Standard output followed by standard error, in UTF-8. A very long report
    // keeps its beginning and its end.
    std::string report;
    // Why the run did not finish, in Russian (the system's own text may
    // follow in parentheses); empty when it did.
    std::string error;
};

// Largest number of report bytes kept per run of the utility.
inline constexpr std::size_t kPingReportCap = 64 * 1024;

// Called at least every 100 ms while ping runs, so the caller's event loop
// keeps running; returns false to give up the wait.
using TPingPump = std::function<bool()>;

// Sends `count` echo requests to `address` (always taken as an address, never
// as an option), each by a run of ping that ends by itself, and stops at the
// first that fails. The report holds every run's, in order; status, exit
// code and error are those of the last run. On Windows one run of ping.exe
// sends them all, and an address it could read as an option is refused
// (Unavailable). A pump that returns false ends the probe at once as
// Cancelled. Every process is reaped.
TPingRun runPing(const std::string& address, const TPingPump& pump,
                 const TPingOptions& options = {});

// Where "ping" would be run from; empty when it is nowhere to be found. On
// Windows: the program's own folder, then the system folder.
std::string findPingProgram();

} // namespace platform
