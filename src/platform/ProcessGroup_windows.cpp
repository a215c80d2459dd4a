// Placeholder until commands run in a job object: the caller still kills the
// command itself, but children it started outlive it.
#include "platform/ProcessGroup.h"

namespace platform {

void enterOwnProcessGroup() {}

void killProcessGroup(std::int64_t) {}

} // namespace platform
