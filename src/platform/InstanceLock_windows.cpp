// Placeholder: neither the folder lock nor the machine-wide watchdog name is
// written for Windows yet. A lock that cannot be taken is reported and the
// program runs on, as it does where the lock fails elsewhere.
#include "platform/InstanceLock.h"

namespace platform {
namespace {

TFileLock unavailable() {
    TFileLock lLock;
    lLock.error = "в этой системе недоступно";
    return lLock;
}

} // namespace

TFileLock lockFile(const std::string&) {
    return unavailable();
}

void releaseFileLock(TFileLock& lock) {
    lock.handle = -1;
    lock.state = TLockState::Failed;
}

TFileLock claimName(const std::string&) {
    return unavailable();
}

void answerNameClaims(const TFileLock&) {}

} // namespace platform
