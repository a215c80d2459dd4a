// Takes a folder's lock file ("file PATH") or a machine-wide name ("name
// NAME"), says on its standard output how it went ("y", "n PID" when another
// holds it, "f REASON"), and keeps it until it is killed: a second program
// the lock tests can start and end as they like.
#include "platform/InstanceLock.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const bool lName = std::strcmp(argv[1], "name") == 0;
    const platform::TFileLock lLock =
        lName ? platform::claimName(argv[2]) : platform::lockFile(argv[2]);
    switch (lLock.state) {
    case platform::TLockState::Acquired:
        std::printf("y\n");
        break;
    case platform::TLockState::HeldByOther:
        std::printf("n %ld\n", lLock.holderPid);
        break;
    case platform::TLockState::Failed:
        std::printf("f %s\n", lLock.error.c_str());
        break;
    }
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
