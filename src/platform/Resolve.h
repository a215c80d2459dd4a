#pragma once
// Looking a host name up without being held by it: a name server that never
// answers keeps a lookup waiting for tens of seconds, and a program that is
// told to end must not wait with it.
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct TResolved {
    std::vector<std::string> addresses; // numeric, in the resolver's order
    std::string error;                  // why there are none, in the system's words
    bool abandoned = false;             // the caller stopped waiting
};

// Looks `host` up (any address family, for a stream connection). While the
// lookup runs, `goOn` is asked every 50 ms at most whether to wait on; once
// it says no, the lookup is left to end on its own and this returns at once.
TResolved resolveHost(const std::string& host, const std::function<bool()>& goOn);

} // namespace platform
