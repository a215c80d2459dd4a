#pragma once
// Where a USB device is plugged in: a name that stays the same while the
// device stays in its port, unlike its address, which changes with every
// plug-in.
#include <string>

namespace platform {

// The port path of the device at bus `busDir` with address `deviceFile`
// (libusb-0.1's "001" and "005"), such as "1-1.2"; when the system does not
// say, "bus001-dev005". A device emulated in a umockdev testbed gets the
// testbed's mark after it ("1-1.2@..."), as a device of another machine.
// libusb-win32 names no port: there the name is made of its bus and device
// names ("bus-0-libusb0-0001--0x16c0-0x03e8").
std::string usbPortPath(const std::string& busDir, const std::string& deviceFile);

} // namespace platform
