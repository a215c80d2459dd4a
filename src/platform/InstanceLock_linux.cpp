#include "platform/InstanceLock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// Whole-file record locks belong to the process: unlike flock(), a child
// started by fork() (ping, the miner check's helpers) does not inherit them,
// so the lock ends exactly when this process does, and the kernel can name
// the holder.
struct flock wholeFile(short aType) {
    struct flock fl {};
    fl.l_type = aType;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

long pidWrittenIn(int aFd) {
    char buf[32] = {};
    const ssize_t n = ::pread(aFd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 ? pid : 0;
}

// The holder as the kernel reports it; a holder in another pid namespace
// shows as 0, and then the id it wrote into the file is the best guess.
long holderOf(int aFd, bool* aHeld) {
    struct flock fl = wholeFile(F_WRLCK);
    *aHeld = false;
    if (::fcntl(aFd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK)
        return 0;
    *aHeld = true;
    return fl.l_pid > 0 ? long(fl.l_pid) : pidWrittenIn(aFd);
}

std::string reason(const char* aWhat, int aErr) {
    return std::string(aWhat) + ": " + std::strerror(aErr);
}

} // namespace

TFileLock lockFile(const std::string& path) {
    TFileLock lock;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        // A lock file of another user (the service's) can still tell who holds it.
        const int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ro >= 0) {
            bool held = false;
            const long pid = holderOf(ro, &held);
            ::close(ro);
            if (held) {
                lock.state = TLockState::HeldByOther;
                lock.holderPid = pid;
                return lock;
            }
        }
        lock.error = reason("open", err);
        return lock;
    }
    // The holder may go away between the two calls: then try once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct flock fl = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_SETLK, &fl) == 0) {
            const std::string text = std::to_string(long(::getpid())) + "\n";
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] const ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
            }
            lock.state = TLockState::Acquired;
            lock.handle = fd;
            return lock;
        }
        const int err = errno;
        if (err != EACCES && err != EAGAIN) {
            ::close(fd);
            lock.error = reason("fcntl", err);
            return lock;
        }
        bool held = false;
        const long pid = holderOf(fd, &held);
        if (held) {
            ::close(fd);
            lock.state = TLockState::HeldByOther;
            lock.holderPid = pid;
            return lock;
        }
    }
    ::close(fd);
    lock.error = "the lock is taken and released over and over";
    return lock;
}

namespace {

// An abstract address: a leading NUL, then the name, no terminator.
socklen_t abstractAddress(const std::string& aName, sockaddr_un& aAddress) {
    aAddress = {};
    aAddress.sun_family = AF_UNIX;
    const std::size_t lLength = std::min(aName.size(), sizeof aAddress.sun_path - 1);
    aName.copy(aAddress.sun_path + 1, lLength);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + lLength);
}

// Asks the holder of the name who it is: the kernel gives the credentials the
// listener had when it began to listen. 0 when nobody answers.
long askHolder(const sockaddr_un& aAddress, socklen_t aLength) {
    const int lFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (lFd < 0)
        return 0;
    long lPid = 0;
    if (::connect(lFd, reinterpret_cast<const sockaddr*>(&aAddress), aLength) == 0) {
        struct ucred lCred {};
        socklen_t lCredLength = sizeof lCred;
        if (::getsockopt(lFd, SOL_SOCKET, SO_PEERCRED, &lCred, &lCredLength) == 0 && lCred.pid > 0)
            lPid = lCred.pid;
    }
    ::close(lFd);
    return lPid;
}

} // namespace

TFileLock claimName(const std::string& name) {
    TFileLock lock;
    sockaddr_un lAddress;
    const socklen_t lLength = abstractAddress(name, lAddress);
    const int lFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (lFd < 0) {
        lock.error = reason("socket", errno);
        return lock;
    }
    if (::bind(lFd, reinterpret_cast<const sockaddr*>(&lAddress), lLength) == 0 &&
        ::listen(lFd, 8) == 0) {
        lock.state = TLockState::Acquired;
        lock.handle = lFd;
        lock.answersClaims = true;
        return lock;
    }
    const int lErr = errno;
    ::close(lFd);
    if (lErr == EADDRINUSE) {
        lock.state = TLockState::HeldByOther;
        lock.holderPid = askHolder(lAddress, lLength);
        return lock;
    }
    lock.error = reason("bind", lErr);
    return lock;
}

void answerNameClaims(const TFileLock& lock) {
    if (lock.state != TLockState::Acquired || lock.handle < 0)
        return;
    // The asker has its answer once connected; the connection is only dropped.
    for (int lFd; (lFd = ::accept4(lock.handle, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(lFd);
}

void releaseFileLock(TFileLock& lock) {
    if (lock.handle >= 0)
        ::close(lock.handle); // closing drops the record lock
    lock.handle = -1;
    lock.state = TLockState::Failed;
}

} // namespace platform
