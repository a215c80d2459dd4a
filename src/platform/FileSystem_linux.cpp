#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Our words, then the system's own in parentheses.
std::string errorText(const char* what) {
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

// A file with no write permission at all is read-only for everyone: root
// could replace it, but the owner made it so on purpose. Other users are
// also held to the permissions that apply to them.
bool isReadOnly(const char* aPath) {
    struct stat st {};
    if (::stat(aPath, &st) != 0)
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return ::geteuid() != 0 && ::access(aPath, W_OK) != 0;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A save cut short by a reset leaves its temporary file behind; a rig that
// is hard-reset for months would pile them up. Files older than a minute
// cannot belong to a save still under way.
void removeStaleTemporaries(const std::string& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const time_t cutoff = ::time(nullptr) - 60;
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < cutoff)
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

} // namespace

std::string writeFileAtomically(const std::string& aPath, const std::string& data, bool ownerOnly) {
    // A file the owner made read-only stays as it is; a symbolic link stays a
    // link and its target is replaced.
    if (isReadOnly(aPath.c_str())) {
        errno = EACCES;
        return errorText("файл только для чтения");
    }
    std::string path = aPath;
    if (char* real = ::realpath(aPath.c_str(), nullptr)) {
        path = real;
        ::free(real);
    }
    const std::string dir = directoryOf(path);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string prefix = "." + name + ".tmp-";
    removeStaleTemporaries(dir, prefix);
    std::string tmp = dir + "/" + prefix + "XXXXXX";

    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return errorText("не удалось создать временный файл");

    // Keep the permissions of the file being replaced; a new file gets the
    // usual 0644 less the umask (mkstemp would leave it at 0600).
    struct stat old {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (ownerOnly)
        mode = 0600;
    ::fchmod(fd, mode);

    std::string failure;
    if (!writeAll(fd, data))
        failure = errorText("не удалось записать временный файл");
    else if (::fsync(fd) != 0)
        failure = errorText("не удалось сбросить временный файл на диск");
    if (::close(fd) != 0 && failure.empty())
        failure = errorText("не удалось закрыть временный файл");
    if (failure.empty() && ::rename(tmp.c_str(), path.c_str()) != 0)
        failure = errorText("не удалось заменить файл");
    if (!failure.empty()) {
        ::unlink(tmp.c_str());
        return failure;
    }

    // Make the rename itself durable.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

std::string removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return errorText("не удалось удалить файл");
    return {};
}

std::string makePrivateFolder(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return errorText("не удалось создать папку");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        errno = ENOTDIR;
        return errorText("не удалось создать папку");
    }
    const std::string parent = directoryOf(path);
    if (parent != path) {
        const std::string error = makePrivateFolder(parent);
        if (!error.empty())
            return error;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errorText("не удалось создать папку");
    return {};
}

bool canWriteFolder(const std::string& path) {
    // Permission bits, ACLs and a read-only mount all count.
    return ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
    return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim), ns(now)};
}

bool isSystemProgramFolder(const std::string& path) {
    for (const std::string root : {"/usr", "/bin", "/sbin", "/lib", "/lib64"})
        if (path == root || path.starts_with(root + "/"))
            return true;
    return false;
}

const char* nativeLineBreak() {
    return "\n";
}

} // namespace platform
