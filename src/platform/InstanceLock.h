#pragma once
// A lock that marks a folder as taken by one running program. The kernel
// holds it for the process and drops it when the process ends, however it
// ends, so a reset or a kill never leaves a stale lock behind.
#include <string>

namespace platform {

enum class TLockState {
    Acquired,    // this process holds the lock until releaseFileLock or its end
    HeldByOther, // another process holds it (holderPid, 0 when unknown)
    Failed       // the lock could not be taken (error)
};

struct TFileLock {
    TLockState state = TLockState::Failed;
    int handle = -1; // open while the lock is held
    long holderPid = 0;
    std::string error;
};

// Takes the exclusive lock of the file at `path`, creating the file when it
// is missing; the holder's process id is written into it for people to read.
TFileLock lockFile(const std::string& path);

// Gives the lock up (the process ending does the same).
void releaseFileLock(TFileLock& lock);

} // namespace platform
