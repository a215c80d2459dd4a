#include "platform/SecretStore.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const char kKeyFileName[] = "service.key";

std::string errorText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// Creates the missing folders of `path`, each readable by its owner only.
bool makePrivateFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

enum class KeyRead { Ok, Missing, Failed };

KeyRead readKey(const std::string& path, unsigned char* key, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyRead::Missing;
        error = errorText("cannot open the key " + path);
        return KeyRead::Failed;
    }
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != crypto_secretbox_KEYBYTES) {
        sodium_memzero(buffer, sizeof buffer);
        error = "the key " + path + " is damaged";
        return KeyRead::Failed;
    }
    std::memcpy(key, buffer, crypto_secretbox_KEYBYTES);
    sodium_memzero(buffer, sizeof buffer);
    return KeyRead::Ok;
}

// Writes a fresh key under a temporary name and links it into place, so
// that a reset leaves either no key or a whole one, and two programs
// starting together end up with the same key.
std::string createKey(const std::string& folder, const std::string& path, unsigned char* key) {
    if (!makePrivateFolders(folder))
        return errorText("cannot create the folder " + folder);
    std::string tmp = folder + "/.service.key.tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // 0600
    if (fd < 0)
        return errorText("cannot create a key in " + folder);
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    const bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) ==
                             static_cast<ssize_t>(crypto_secretbox_KEYBYTES) &&
                         ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        errno = writeErrno;
        return errorText("cannot write the key " + path);
    }
    const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (!linked && linkErrno != EEXIST) {
        errno = linkErrno;
        return errorText("cannot store the key " + path);
    }
    if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (linked)
        return {};
    // Another copy of the program made one first: use that one.
    std::string error;
    return readKey(path, key, error) == KeyRead::Ok ? std::string() : error;
}

} // namespace

std::string userKeyFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/vartek";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config/vartek";
}

bool sealsWithDpapi() {
    return false;
}

std::string sealForUser(const std::string& plain, std::string& sealed) {
    if (sodium_init() < 0)
        return "the cryptography library cannot start";
    const std::string folder = userKeyFolder();
    if (folder.empty())
        return "this user has no home folder";
    const std::string path = folder + "/" + kKeyFileName;
    unsigned char key[crypto_secretbox_KEYBYTES];
    std::string error;
    const KeyRead read = readKey(path, key, error);
    if (read == KeyRead::Failed)
        return error;
    if (read == KeyRead::Missing) {
        error = createKey(folder, path, key);
        if (!error.empty()) {
            sodium_memzero(key, sizeof key);
            return error;
        }
    }
    sealed.assign(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                          key);
    sodium_memzero(key, sizeof key);
    return {};
}

UnsealStatus unsealForUser(const std::string& sealed, std::string& plain, std::string& error) {
    if (sodium_init() < 0) {
        error = "the cryptography library cannot start";
        return UnsealStatus::Failed;
    }
    const std::string folder = userKeyFolder();
    if (folder.empty())
        return UnsealStatus::NoKey;
    unsigned char key[crypto_secretbox_KEYBYTES];
    const KeyRead read = readKey(folder + "/" + kKeyFileName, key, error);
    if (read == KeyRead::Missing)
        return UnsealStatus::NoKey;
    if (read == KeyRead::Failed)
        return UnsealStatus::Failed;
    const size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead) {
        sodium_memzero(key, sizeof key);
        return UnsealStatus::WrongKey;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string out(sealed.size() - overhead, '\0');
    const bool opened =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                   in + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, in, key) == 0;
    sodium_memzero(key, sizeof key);
    if (!opened)
        return UnsealStatus::WrongKey;
    plain = std::move(out);
    return UnsealStatus::Ok;
}

} // namespace platform
