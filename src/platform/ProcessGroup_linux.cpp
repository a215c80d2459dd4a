#include "platform/ProcessGroup.h"

#include <csignal>
#include <unistd.h>

namespace platform {

void enterOwnProcessGroup() {
    ::setpgid(0, 0);
}

void killProcessGroup(std::int64_t aPid) {
    if (aPid > 0)
        ::kill(-static_cast<pid_t>(aPid), SIGKILL);
}

} // namespace platform
