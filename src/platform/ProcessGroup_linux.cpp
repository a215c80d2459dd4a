#include "platform/ProcessGroup.h"

#include <csignal>
#include <unistd.h>

namespace platform {

void enterOwnProcessGroup() {
    ::setpgid(0, 0);
}

unsigned long groupedCreationFlags() {
    return 0;
}

bool adoptIntoProcessGroup(std::int64_t) {
    return true;
}

void killProcessGroup(std::int64_t aPid) {
    if (aPid > 0)
        ::kill(-static_cast<pid_t>(aPid), SIGKILL);
}

// The kernel forgets an empty group by itself.
void releaseProcessGroup(std::int64_t) {}

} // namespace platform
