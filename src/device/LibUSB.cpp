#include "device/LibUSB.h"
#include "device/StringDescriptor.h"

#include <usb.h>

namespace libusb {

std::vector<TDeviceRecord> ScanDevices() {
    // usb_init finds the USB file system again when it was missing at the last
    // call. Its debug level comes from the library's own USB_DEBUG variable:
    // level 3 writes several stderr lines per scan, and the heartbeat scans
    // twice a second for months, so it stays off unless asked for.
    usb_init();
    usb_find_busses();
    usb_find_devices();

    std::vector<TDeviceRecord> lDevices;
    for (struct usb_bus* lBus = usb_get_busses(); lBus != nullptr; lBus = lBus->next) {
        for (struct usb_device* lDev = lBus->devices; lDev != nullptr; lDev = lDev->next) {
            const usb_device_descriptor& lDesc = lDev->descriptor;
            lDevices.push_back({lDev, lBus->dirname, lDev->filename, lDesc.idVendor,
                                lDesc.idProduct, lDesc.bMaxPacketSize0, lDesc.iManufacturer,
                                lDesc.iProduct, lDesc.iSerialNumber});
        }
    }
    return lDevices;
}

usb_dev_handle* Open(const TDeviceRecord& aDevice) {
    return usb_open(aDevice.Device);
}

void Close(usb_dev_handle* aHandle) {
    usb_close(aHandle);
}

int GetLanguageId(usb_dev_handle* aHandle) {
    unsigned char lDesc[kDescriptorRequestSize];
    return LanguageIdOf(
        lDesc, usb_get_string(aHandle, 0, 0, reinterpret_cast<char*>(lDesc), sizeof lDesc));
}

int GetString8Bit(usb_dev_handle* aHandle, int aIndex, int aLangId, char* aBuffer,
                  int aBufferSize) {
    unsigned char lDesc[kDescriptorRequestSize];
    const int lLength =
        usb_get_string(aHandle, aIndex, aLangId, reinterpret_cast<char*>(lDesc), sizeof lDesc);
    return String8BitOf(lDesc, lLength, aBuffer, aBufferSize);
}

int SetConfiguration(usb_dev_handle* aHandle, int aConfiguration) {
    return usb_set_configuration(aHandle, aConfiguration);
}

int ClaimInterface(usb_dev_handle* aHandle, int aInterface) {
    return usb_claim_interface(aHandle, aInterface);
}

int ReleaseInterface(usb_dev_handle* aHandle, int aInterface) {
    return usb_release_interface(aHandle, aInterface);
}

int ControlMsg(usb_dev_handle* aHandle, int aRequestType, int aRequest, int aValue, int aIndex,
               int aTimeoutMs) {
    return usb_control_msg(aHandle, aRequestType, aRequest, aValue, aIndex, nullptr, 0, aTimeoutMs);
}

const char* LastError() {
    return usb_strerror();
}

std::string TakeLibraryNotice() {
    return {};
}

} // namespace libusb
