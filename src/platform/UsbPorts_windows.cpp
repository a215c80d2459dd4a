// libusb-win32 tells no port: its bus is "bus-0" and each device a kernel
// name such as "\\.\libusb0-0001--0x16c0-0x03e8", the same for every
// program on the machine while the device stays plugged in. The name is
// made of those two, with nothing in it that a kernel object name or a file
// name would take for a separator, and of a bounded length.
#include "platform/UsbPorts.h"

#include <cstdio>
#include <functional>

namespace platform {
namespace {

constexpr std::size_t kMaxPart = 64;

std::string safePart(const std::string& aText) {
    std::string lText = aText;
    // The device namespace prefix says nothing of the device.
    for (const char* lPrefix : {"\\\\.\\", "//./"})
        if (lText.rfind(lPrefix, 0) == 0)
            lText.erase(0, 4);
    std::string lSafe;
    for (const char c : lText) {
        const bool lKept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        lSafe += lKept ? c : '_';
    }
    if (lSafe.empty())
        lSafe = "_";
    if (lSafe.size() <= kMaxPart)
        return lSafe;
    // Cut, yet two long names that differ only at the end stay two names.
    char lHash[17];
    std::snprintf(lHash, sizeof lHash, "%016zx", std::hash<std::string>{}(aText));
    return lSafe.substr(0, kMaxPart - 17) + "~" + lHash;
}

} // namespace

std::string usbPortPath(const std::string& busDir, const std::string& deviceFile) {
    return safePart(busDir) + "-" + safePart(deviceFile);
}

} // namespace platform
