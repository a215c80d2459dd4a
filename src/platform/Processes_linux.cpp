#include "platform/Processes.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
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

// An exited process its parent has not reaped yet (state Z, or X while it
// goes) still shows in /proc, but nothing runs in it. A leader that ended
// with pthread_exit is a zombie too while its other threads go on working:
// that process still runs.
bool HasExited(const std::string& aProcDir) {
    const std::string stat = ReadFile(aProcDir + "/stat");
    // The name in parentheses may itself hold ") ", so the fields begin
    // after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    fields >> state;
    if (state != "Z" && state != "X")
        return false;
    // Fields 4 to 19, then num_threads (field 20).
    std::string skipped;
    for (int i = 4; i <= 19; ++i)
        fields >> skipped;
    long threads = 0;
    fields >> threads;
    return threads <= 1;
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
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (HasExited(dir))
            continue;
        // A process that ended after readdir leaves no comm: skip it.
        std::string name = ProcessName(dir);
        if (!name.empty())
            names.push_back(std::move(name));
    }
    closedir(proc);
    return names;
}

} // namespace platform
