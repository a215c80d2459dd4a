// libusb-win32's libusb0.dll, loaded at run time: its driver package puts it
// into the system folder, and a rig without it must still run, say once
// what to install, and use the library the moment it appears.
#include "device/LibUSB.h"
#include "device/StringDescriptor.h"
#include "platform/DynamicLibrary.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>

// The records as libusb-win32's public header declares them: packed to the
// byte, with 512-byte paths. Read with the compiler's own alignment, every
// field after the first path would come from the wrong place.
#pragma pack(push, 1)
struct usb_device_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned short bcdUSB;
    unsigned char bDeviceClass;
    unsigned char bDeviceSubClass;
    unsigned char bDeviceProtocol;
    unsigned char bMaxPacketSize0;
    unsigned short idVendor;
    unsigned short idProduct;
    unsigned short bcdDevice;
    unsigned char iManufacturer;
    unsigned char iProduct;
    unsigned char iSerialNumber;
    unsigned char bNumConfigurations;
};

constexpr std::size_t LIBUSB_PATH_MAX = 512;

struct usb_bus;
struct usb_config_descriptor;

struct usb_device {
    usb_device *next, *prev;
    char filename[LIBUSB_PATH_MAX];
    usb_bus* bus;
    usb_device_descriptor descriptor;
    usb_config_descriptor* config;
    void* dev;
    unsigned char devnum;
    unsigned char num_children;
    usb_device** children;
};

struct usb_bus {
    usb_bus *next, *prev;
    char dirname[LIBUSB_PATH_MAX];
    usb_device* devices;
    unsigned long location;
    usb_device* root_dev;
};
#pragma pack(pop)

namespace {
constexpr std::size_t kPointer = sizeof(void*);
} // namespace
static_assert(sizeof(usb_device_descriptor) == 18);
static_assert(offsetof(usb_device_descriptor, bMaxPacketSize0) == 7);
static_assert(offsetof(usb_device_descriptor, idVendor) == 8);
static_assert(offsetof(usb_device_descriptor, idProduct) == 10);
static_assert(offsetof(usb_device_descriptor, iManufacturer) == 14);
static_assert(offsetof(usb_device, filename) == 2 * kPointer);
static_assert(offsetof(usb_device, bus) == 2 * kPointer + LIBUSB_PATH_MAX);
static_assert(offsetof(usb_device, descriptor) == 3 * kPointer + LIBUSB_PATH_MAX);
static_assert(offsetof(usb_device, config) == 3 * kPointer + LIBUSB_PATH_MAX + 18);
static_assert(sizeof(usb_device) == 6 * kPointer + LIBUSB_PATH_MAX + 18 + 2);
static_assert(offsetof(usb_bus, dirname) == 2 * kPointer);
static_assert(offsetof(usb_bus, devices) == 2 * kPointer + LIBUSB_PATH_MAX);
// unsigned long stays 4 bytes on 64-bit Windows.
static_assert(offsetof(usb_bus, root_dev) == 3 * kPointer + LIBUSB_PATH_MAX + 4);
static_assert(sizeof(usb_bus) == 4 * kPointer + LIBUSB_PATH_MAX + 4);

namespace libusb {
namespace {

constexpr const char* kLibraryName = "libusb0.dll";
// Lists that never end (a damaged library) must not hang the heartbeat.
constexpr int kMaxBuses = 64;
constexpr std::size_t kMaxDevices = 1024;
constexpr std::size_t kMaxErrorText = 1024;

struct TEntryPoints {
    void (*usb_init)() = nullptr;
    int (*usb_find_busses)() = nullptr;
    int (*usb_find_devices)() = nullptr;
    usb_bus* (*usb_get_busses)() = nullptr;
    usb_dev_handle* (*usb_open)(usb_device*) = nullptr;
    int (*usb_close)(usb_dev_handle*) = nullptr;
    int (*usb_get_string)(usb_dev_handle*, int, int, char*, std::size_t) = nullptr;
    int (*usb_set_configuration)(usb_dev_handle*, int) = nullptr;
    int (*usb_claim_interface)(usb_dev_handle*, int) = nullptr;
    int (*usb_release_interface)(usb_dev_handle*, int) = nullptr;
    int (*usb_control_msg)(usb_dev_handle*, int, int, int, int, char*, int, int) = nullptr;
    char* (*usb_strerror)() = nullptr;
};

struct TLibrary {
    void* Handle = nullptr; // kept for the program's life once it is complete
    TEntryPoints Calls;
    std::string Problem;     // why the last attempt to load it failed
    std::string SaidProblem; // the problem last handed out as a notice
    // This scan's bus and device names, cut to their fields' size: the
    // library does not promise them an end within the field.
    std::deque<std::string> Names;
    std::string ErrorText;
};

TLibrary& Library() {
    static TLibrary lLibrary;
    return lLibrary;
}

// Short: the event log box holds 17 lines.
const char* const kDriverHelp =
    "Подключите WatchDog, запустите inf-wizard.exe из папки bin пакета libusb-win32 (или Zadig "
    "с драйвером libusb-win32), выберите устройство 16c0:03e8 и установите драйвер: libusb0.dll "
    "ляжет в Windows\\System32 (её можно положить и рядом с программой). Перезапуск программы "
    "не нужен.";

std::string MissingText() {
    return std::string("Не найдена библиотека libusb0.dll: не установлен драйвер libusb-win32 для "
                       "WatchDog (USB 16c0:03e8). ") +
           kDriverHelp;
}

std::string UnloadableText(const std::string& aReason) {
    return "Библиотека libusb0.dll не загружается (" + aReason +
           "): нужен 64-битный драйвер libusb-win32 для WatchDog (USB 16c0:03e8). " + kDriverHelp;
}

std::string IncompleteText(const std::string& aFile, const char* aFunction) {
    return "Библиотека libusb0.dll (" + aFile + ") не подходит: в ней нет функции " + aFunction +
           ". Нужен драйвер libusb-win32 версии 1.2 или новее для WatchDog (USB 16c0:03e8). " +
           kDriverHelp;
}

template <typename TFunction>
void Bind(void* aLibrary, TFunction& aSlot, const char* aName, const char*& aMissing) {
    aSlot = reinterpret_cast<TFunction>(platform::librarySymbol(aLibrary, aName));
    if (aSlot == nullptr && aMissing == nullptr)
        aMissing = aName;
}

// Tried on every scan until it succeeds.
bool Load() {
    TLibrary& l = Library();
    if (l.Handle != nullptr)
        return true;
    std::string lError;
    bool lNotFound = false;
    void* lHandle = platform::loadSystemLibrary(kLibraryName, lError, lNotFound);
    if (lHandle == nullptr) {
        l.Problem = lNotFound ? MissingText() : UnloadableText(lError);
        return false;
    }
    TEntryPoints f;
    const char* lMissing = nullptr;
    Bind(lHandle, f.usb_init, "usb_init", lMissing);
    Bind(lHandle, f.usb_find_busses, "usb_find_busses", lMissing);
    Bind(lHandle, f.usb_find_devices, "usb_find_devices", lMissing);
    Bind(lHandle, f.usb_get_busses, "usb_get_busses", lMissing);
    Bind(lHandle, f.usb_open, "usb_open", lMissing);
    Bind(lHandle, f.usb_close, "usb_close", lMissing);
    Bind(lHandle, f.usb_get_string, "usb_get_string", lMissing);
    Bind(lHandle, f.usb_set_configuration, "usb_set_configuration", lMissing);
    Bind(lHandle, f.usb_claim_interface, "usb_claim_interface", lMissing);
    Bind(lHandle, f.usb_release_interface, "usb_release_interface", lMissing);
    Bind(lHandle, f.usb_control_msg, "usb_control_msg", lMissing);
    Bind(lHandle, f.usb_strerror, "usb_strerror", lMissing);
    if (lMissing != nullptr) {
        l.Problem = IncompleteText(platform::libraryFile(lHandle), lMissing);
        // Let go of it, so that a complete one can take its place.
        platform::unloadLibrary(lHandle);
        return false;
    }
    l.Handle = lHandle;
    l.Calls = f;
    l.Problem.clear();
    l.SaidProblem.clear();
    return true;
}

const char* Keep(const char (&aField)[LIBUSB_PATH_MAX]) {
    return Library().Names.emplace_back(aField, strnlen(aField, LIBUSB_PATH_MAX)).c_str();
}

} // namespace

std::vector<TDeviceRecord> ScanDevices() {
    std::vector<TDeviceRecord> lDevices;
    if (!Load())
        return lDevices;
    TLibrary& l = Library();
    const TEntryPoints& f = l.Calls;
    // usb_init is cheap once done; usb_find_devices drops the records of
    // devices that went and adds those that came.
    f.usb_init();
    f.usb_find_busses();
    f.usb_find_devices();
    l.Names.clear();
    int lBuses = 0;
    for (usb_bus* lBus = f.usb_get_busses(); lBus != nullptr && lBuses < kMaxBuses;
         lBus = lBus->next, ++lBuses) {
        const char* lDirName = Keep(lBus->dirname);
        for (usb_device* lDev = lBus->devices; lDev != nullptr && lDevices.size() < kMaxDevices;
             lDev = lDev->next) {
            const usb_device_descriptor& lDesc = lDev->descriptor;
            lDevices.push_back({lDev, lDirName, Keep(lDev->filename), lDesc.idVendor,
                                lDesc.idProduct, lDesc.bMaxPacketSize0, lDesc.iManufacturer,
                                lDesc.iProduct, lDesc.iSerialNumber});
        }
    }
    return lDevices;
}

usb_dev_handle* Open(const TDeviceRecord& aDevice) {
    const TLibrary& l = Library();
    return l.Handle != nullptr ? l.Calls.usb_open(aDevice.Device) : nullptr;
}

void Close(usb_dev_handle* aHandle) {
    const TLibrary& l = Library();
    if (l.Handle != nullptr && aHandle != nullptr)
        l.Calls.usb_close(aHandle);
}

int GetLanguageId(usb_dev_handle* aHandle) {
    const TLibrary& l = Library();
    if (l.Handle == nullptr)
        return -ENODEV;
    unsigned char lDesc[kDescriptorRequestSize];
    return LanguageIdOf(
        lDesc, l.Calls.usb_get_string(aHandle, 0, 0, reinterpret_cast<char*>(lDesc), sizeof lDesc));
}

int GetString8Bit(usb_dev_handle* aHandle, int aIndex, int aLangId, char* aBuffer,
                  int aBufferSize) {
    const TLibrary& l = Library();
    if (l.Handle == nullptr)
        return -ENODEV;
    unsigned char lDesc[kDescriptorRequestSize];
    const int lLength = l.Calls.usb_get_string(aHandle, aIndex, aLangId,
                                               reinterpret_cast<char*>(lDesc), sizeof lDesc);
    // A library that claims more than it was given room for is not believed.
    return String8BitOf(lDesc, lLength > int(sizeof lDesc) ? -EIO : lLength, aBuffer, aBufferSize);
}

int SetConfiguration(usb_dev_handle* aHandle, int aConfiguration) {
    const TLibrary& l = Library();
    return l.Handle != nullptr ? l.Calls.usb_set_configuration(aHandle, aConfiguration) : -ENODEV;
}

int ClaimInterface(usb_dev_handle* aHandle, int aInterface) {
    const TLibrary& l = Library();
    return l.Handle != nullptr ? l.Calls.usb_claim_interface(aHandle, aInterface) : -ENODEV;
}

int ReleaseInterface(usb_dev_handle* aHandle, int aInterface) {
    const TLibrary& l = Library();
    return l.Handle != nullptr ? l.Calls.usb_release_interface(aHandle, aInterface) : -ENODEV;
}

int ControlMsg(usb_dev_handle* aHandle, int aRequestType, int aRequest, int aValue, int aIndex,
               int aTimeoutMs) {
    const TLibrary& l = Library();
    if (l.Handle == nullptr)
        return -ENODEV;
    return l.Calls.usb_control_msg(aHandle, aRequestType, aRequest, aValue, aIndex, nullptr, 0,
                                   aTimeoutMs);
}

const char* LastError() {
    TLibrary& l = Library();
    if (l.Handle == nullptr)
        return "libusb0.dll is not loaded";
    const char* lText = l.Calls.usb_strerror();
    l.ErrorText = lText != nullptr ? std::string(lText, strnlen(lText, kMaxErrorText)) : "";
    return l.ErrorText.c_str();
}

std::string TakeLibraryNotice() {
    TLibrary& l = Library();
    if (l.Problem.empty() || l.Problem == l.SaidProblem)
        return {};
    l.SaidProblem = l.Problem;
    return l.Problem;
}

} // namespace libusb
