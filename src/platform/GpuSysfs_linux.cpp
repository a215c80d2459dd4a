#include "platform/GpuSysfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace platform {
namespace {

const std::string kDrmClassDir = "/sys/class/drm";
// Sensor files are a few hundred bytes; anything longer is not one.
constexpr std::size_t kMaxSensorFile = 64 * 1024;

bool IsNumbered(const char* aName, const char* aPrefix, long& aNumber) {
    const std::size_t lPrefix = std::strlen(aPrefix);
    if (std::strncmp(aName, aPrefix, lPrefix) != 0 || aName[lPrefix] == '\0')
        return false;
    long lNumber = 0;
    for (const char* c = aName + lPrefix; *c; ++c) {
        if (*c < '0' || *c > '9' || lNumber > 1000000)
            return false;
        lNumber = lNumber * 10 + (*c - '0');
    }
    aNumber = lNumber;
    return true;
}

std::string LinkBaseName(const std::string& aLink) {
    char lTarget[4096];
    const ssize_t lLength = readlink(aLink.c_str(), lTarget, sizeof lTarget - 1);
    if (lLength <= 0)
        return {};
    const std::string lPath(lTarget, static_cast<std::size_t>(lLength));
    const std::size_t lSlash = lPath.rfind('/');
    return lSlash == std::string::npos ? lPath : lPath.substr(lSlash + 1);
}

using TPciKey = std::tuple<unsigned, unsigned, unsigned, unsigned>;

// "dddd:bb:dd.f" in hex, as the kernel names PCI devices.
bool ParsePciAddress(const std::string& aText, TPciKey& aKey) {
    unsigned lDomain = 0, lBus = 0, lDevice = 0, lFunction = 0;
    int lUsed = 0;
    if (std::sscanf(aText.c_str(), "%x:%x:%x.%x%n", &lDomain, &lBus, &lDevice, &lFunction,
                    &lUsed) != 4 ||
        static_cast<std::size_t>(lUsed) != aText.size())
        return false;
    aKey = {lDomain, lBus, lDevice, lFunction};
    return true;
}

// The lowest-numbered hwmon folder of a device, or empty.
std::string HwmonDir(const std::string& aDeviceDir) {
    const std::string lParent = aDeviceDir + "/hwmon";
    DIR* lDir = opendir(lParent.c_str());
    if (lDir == nullptr)
        return {};
    long lBest = -1;
    std::string lName;
    while (const dirent* lEntry = readdir(lDir)) {
        long lNumber = 0;
        if (IsNumbered(lEntry->d_name, "hwmon", lNumber) && (lBest < 0 || lNumber < lBest)) {
            lBest = lNumber;
            lName = lEntry->d_name;
        }
    }
    closedir(lDir);
    return lName.empty() ? std::string() : lParent + "/" + lName;
}

} // namespace

std::vector<TAmdgpuCardFiles> amdgpuCards() {
    std::vector<std::pair<TPciKey, TAmdgpuCardFiles>> lFound;
    DIR* lDir = opendir(kDrmClassDir.c_str());
    if (lDir == nullptr)
        return {};
    while (const dirent* lEntry = readdir(lDir)) {
        long lNumber = 0;
        // cardN only: connectors (card0-DP-1) and render nodes are not cards.
        if (!IsNumbered(lEntry->d_name, "card", lNumber))
            continue;
        TAmdgpuCardFiles lCard;
        lCard.DeviceDir = kDrmClassDir + "/" + lEntry->d_name + "/device";
        TPciKey lKey;
        lCard.PciAddress = LinkBaseName(lCard.DeviceDir);
        if (!ParsePciAddress(lCard.PciAddress, lKey) ||
            LinkBaseName(lCard.DeviceDir + "/driver") != "amdgpu")
            continue;
        const bool lSeen = std::any_of(lFound.begin(), lFound.end(),
                                       [&](const auto& aOther) { return aOther.first == lKey; });
        if (lSeen)
            continue;
        lCard.HwmonDir = HwmonDir(lCard.DeviceDir);
        lFound.emplace_back(lKey, std::move(lCard));
    }
    closedir(lDir);
    std::sort(lFound.begin(), lFound.end(),
              [](const auto& aLeft, const auto& aRight) { return aLeft.first < aRight.first; });
    std::vector<TAmdgpuCardFiles> lCards;
    for (auto& lEntry : lFound)
        lCards.push_back(std::move(lEntry.second));
    return lCards;
}

bool readSysfsFile(const std::string& aPath, std::string& aText) {
    aText.clear();
    const int lFd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (lFd < 0)
        return false;
    char lBuffer[4096];
    bool lOk = true;
    for (;;) {
        const ssize_t lRead = read(lFd, lBuffer, sizeof lBuffer);
        if (lRead < 0 && errno == EINTR)
            continue;
        if (lRead < 0 || aText.size() + static_cast<std::size_t>(lRead) > kMaxSensorFile) {
            lOk = false;
            break;
        }
        if (lRead == 0)
            break;
        aText.append(lBuffer, static_cast<std::size_t>(lRead));
    }
    close(lFd);
    if (!lOk)
        aText.clear();
    return lOk;
}

bool sysfsFileExists(const std::string& aPath) {
    struct stat lStat;
    return stat(aPath.c_str(), &lStat) == 0 && S_ISREG(lStat.st_mode);
}

} // namespace platform
