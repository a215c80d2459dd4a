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
    // The holder of a name must call answerNameClaims whenever `handle`
    // becomes readable (a socket); false where askers need no answer.
    bool answersClaims = false;
};

// Takes the exclusive lock of the file at `path`, creating the file when it
// is missing; the holder's process id is written into it for people to read.
TFileLock lockFile(const std::string& path);

// Gives the lock up (the process ending does the same). Also for names.
void releaseFileLock(TFileLock& lock);

// Takes `name` machine-wide, for every user at once (an abstract Unix
// socket on Linux, a named mutex in the Global namespace on Windows: nothing
// that could go stale, gone the instant its holder ends). When another
// process holds it, holderPid says which, as the holder itself tells; 0 when
// it does not.
TFileLock claimName(const std::string& name);

// The holder of a name answers those who ask who holds it: call it whenever
// the lock's handle becomes readable, so that askers never queue up.
void answerNameClaims(const TFileLock& lock);

} // namespace platform
