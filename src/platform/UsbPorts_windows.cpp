// The device link finds no watchdog on Windows yet (no libusb-win32 in this
// build), so no port is ever asked for; the name falls back to the bus and
// the address, as where the system does not say.
#include "platform/UsbPorts.h"

namespace platform {

std::string usbPortPath(const std::string& busDir, const std::string& deviceFile) {
    return "bus" + busDir + "-dev" + deviceFile;
}

} // namespace platform
