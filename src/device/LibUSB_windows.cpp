// Placeholder: libusb-win32 is not part of the Windows build yet. Every scan
// finds an empty bus, so the heartbeat simply finds no watchdog.
#include "device/LibUSB.h"

#include <cerrno>

namespace libusb {

std::vector<TDeviceRecord> ScanDevices() {
    return {};
}

usb_dev_handle* Open(const TDeviceRecord&) {
    return nullptr;
}

void Close(usb_dev_handle*) {}

int GetLanguageId(usb_dev_handle*) {
    return -ENODEV;
}

int GetString8Bit(usb_dev_handle*, int, int, char*, int) {
    return -ENODEV;
}

int SetConfiguration(usb_dev_handle*, int) {
    return -ENODEV;
}

int ClaimInterface(usb_dev_handle*, int) {
    return -ENODEV;
}

int ReleaseInterface(usb_dev_handle*, int) {
    return -ENODEV;
}

int ControlMsg(usb_dev_handle*, int, int, int, int, int) {
    return -ENODEV;
}

const char* LastError() {
    return "no USB access in this build";
}

} // namespace libusb
