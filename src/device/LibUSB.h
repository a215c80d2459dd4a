#pragma once
// The few libusb-0.1 calls the device link uses. Only LibUSB.cpp includes
// <usb.h>; everyone else sees opaque handles.

#include <cstdint>
#include <string>
#include <vector>

struct usb_device;
struct usb_dev_handle;

namespace libusb {

// One device of the library's bus lists, as the last scan saw it. The texts
// point into the library's own records and stay valid until the next scan.
struct TDeviceRecord {
    struct usb_device* Device = nullptr;
    const char* DirName = "";
    const char* FileName = "";
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t bMaxPacketSize0 = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
};

// Re-initialises the library and rescans every bus, so that a bus or device
// that appeared since the last call is found. Devices come in the library's
// list order.
std::vector<TDeviceRecord> ScanDevices();

// Null only when the library could not allocate a handle; libusb 0.1.12
// hands back a handle even when the node could not be opened, and the next
// call on it fails.
usb_dev_handle* Open(const TDeviceRecord& aDevice);
void Close(usb_dev_handle* aHandle);

// The device's first language id, or a negative error number.
int GetLanguageId(usb_dev_handle* aHandle);

// String descriptor aIndex in language aLangId as 8-bit text, the way
// usb_get_string_simple gives it ('?' for characters beyond Latin-1), but
// without asking for the language again per string: every string read is a
// control transfer to the watchdog on every command. The result is the
// text's length or a negative error number.
int GetString8Bit(usb_dev_handle* aHandle, int aIndex, int aLangId, char* aBuffer, int aBufferSize);

int SetConfiguration(usb_dev_handle* aHandle, int aConfiguration);
int ClaimInterface(usb_dev_handle* aHandle, int aInterface);
int ReleaseInterface(usb_dev_handle* aHandle, int aInterface);

// A control request without a data stage.
int ControlMsg(usb_dev_handle* aHandle, int aRequestType, int aRequest, int aValue, int aIndex,
               int aTimeoutMs);

// The library's text of its last error.
const char* LastError();

// Why the last scan could not use the library at all (on Windows it is
// loaded at run time and its driver package may not be installed), the
// first time that reason comes up; empty otherwise, and always where the
// library is part of the program. The scans go on trying, so a library
// installed later is used without a restart.
std::string TakeLibraryNotice();

} // namespace libusb
