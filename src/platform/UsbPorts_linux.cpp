// The kernel names each USB device after its port path in sysfs and lists
// its bus number and address beside it.
#include "platform/UsbPorts.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>

namespace platform {
namespace {

long number(const std::string& aText) {
    char* lEnd = nullptr;
    const long lValue = std::strtol(aText.c_str(), &lEnd, 10);
    return lEnd != aText.c_str() && *lEnd == '\0' ? lValue : -1;
}

long readNumber(const std::string& aPath) {
    std::ifstream lFile(aPath);
    std::string lText;
    if (!std::getline(lFile, lText))
        return -1;
    return number(lText);
}

// Devices emulated by umockdev sit on the bus of their testbed: the same path
// in two testbeds (two test programs at once) is two devices.
std::string testbedSuffix() {
    const char* lTestbed = std::getenv("UMOCKDEV_DIR");
    if (!lTestbed || !*lTestbed)
        return {};
    char lHex[17];
    std::snprintf(lHex, sizeof lHex, "%016zx", std::hash<std::string>{}(lTestbed));
    return std::string("@") + lHex;
}

std::string portPath(const std::string& busDir, const std::string& deviceFile) {
    const long lBus = number(busDir);
    const long lAddress = number(deviceFile);
    const std::string lFallback = "bus" + busDir + "-dev" + deviceFile;
    if (lBus < 0 || lAddress < 0)
        return lFallback;
    const std::string lRoot = "/sys/bus/usb/devices";
    DIR* lDir = ::opendir(lRoot.c_str());
    if (!lDir)
        return lFallback;
    std::string lFound;
    while (const dirent* lEntry = ::readdir(lDir)) {
        const std::string lName = lEntry->d_name;
        // Interfaces ("1-1.2:1.0") carry no address of their own.
        if (lName.empty() || lName[0] == '.' || lName.find(':') != std::string::npos)
            continue;
        if (readNumber(lRoot + "/" + lName + "/busnum") == lBus &&
            readNumber(lRoot + "/" + lName + "/devnum") == lAddress) {
            lFound = lName;
            break;
        }
    }
    ::closedir(lDir);
    return lFound.empty() ? lFallback : lFound;
}

} // namespace

std::string usbPortPath(const std::string& busDir, const std::string& deviceFile) {
    return portPath(busDir, deviceFile) + testbedSuffix();
}

} // namespace platform
