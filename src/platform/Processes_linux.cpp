#include "platform/Processes.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform {
namespace {

// The kernel cuts /proc/PID/comm to this many characters.
constexpr std::size_t kCommLength = 15;

bool IsPid(const char* aName) {
    if (!*aName)
        return false;
    for (const char* c = aName; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

std::string ReadFile(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BaseName(const std::string& aPath) {
    const std::size_t slash = aPath.rfind('/');
    return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

std::string Argv0BaseName(const std::string& aProcDir) {
    const std::string cmdline = ReadFile(aProcDir + "/cmdline");
    return BaseName(cmdline.substr(0, cmdline.find('\0')));
}

std::string ExeBaseName(const std::string& aProcDir) {
    char target[4096];
    const ssize_t length = readlink((aProcDir + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return std::string();
    std::string name = BaseName(std::string(target, std::size_t(length)));
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

bool Completes(const std::string& aLonger, const std::string& aCut) {
    return aLonger.size() > aCut.size() && aLonger.starts_with(aCut);
}

// comm is the name the kernel keeps; when it may be cut, a longer name that
// begins with it is the whole one.
std::string ProcessName(const std::string& aProcDir) {
    std::string comm = ReadFile(aProcDir + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    if (comm.size() < kCommLength)
        return comm;
    std::string longer = Argv0BaseName(aProcDir);
    if (Completes(longer, comm))
        return longer;
    longer = ExeBaseName(aProcDir);
    return Completes(longer, comm) ? longer : comm;
}

} // namespace

std::vector<std::string> processNames() {
    std::vector<std::string> names;
    DIR* proc = opendir("/proc");
    if (!proc)
        return names;
    while (const dirent* entry = readdir(proc)) {
        if (!IsPid(entry->d_name))
            continue;
        // A process that ended after readdir leaves no comm: skip it.
        std::string name = ProcessName(std::string("/proc/") + entry->d_name);
        if (!name.empty())
            names.push_back(std::move(name));
    }
    closedir(proc);
    return names;
}

} // namespace platform
