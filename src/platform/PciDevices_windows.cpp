// The display adapters as Windows lists them: one EnumDisplayDevices entry
// per output, and the display-class devices of the device registry with
// their PCI addresses. Windows ships no id tables; its descriptions carry
// the names.
#include "platform/PciDeviceText.h"
#include "platform/PciDevices.h"
#include "platform/WideText_windows.h"

#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <tuple>

namespace platform {
namespace {

// A rig has at most a few dozen outputs and cards: more is a broken list.
constexpr DWORD kMaxDisplayEntries = 256;
constexpr DWORD kMaxDevices = 64;

// {4d36e968-e325-11ce-bfc1-08002be10318}, the display adapters' class.
const GUID kDisplayClass = {
    0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A fixed-size member, which Windows need not end with a zero.
template <std::size_t N> std::string Text(const WCHAR (&aMember)[N]) {
    return narrow(std::wstring(aMember, wcsnlen(aMember, N)));
}

bool DisplayEntry(DWORD aIndex, DWORD aFlags, DISPLAY_DEVICEW& aDevice) {
    aDevice = DISPLAY_DEVICEW{};
    aDevice.cb = sizeof aDevice;
    return ::EnumDisplayDevicesW(nullptr, aIndex, &aDevice, aFlags) != FALSE;
}

// A text property (the first string of a list); empty when absent.
std::string TextProperty(HDEVINFO aSet, SP_DEVINFO_DATA& aDevice, DWORD aProperty) {
    WCHAR lBuffer[1024] = {};
    DWORD lType = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(aSet, &aDevice, aProperty, &lType,
                                             reinterpret_cast<BYTE*>(lBuffer),
                                             sizeof lBuffer - sizeof(WCHAR), nullptr) ||
        (lType != REG_SZ && lType != REG_MULTI_SZ))
        return {};
    return Text(lBuffer);
}

bool NumberProperty(HDEVINFO aSet, SP_DEVINFO_DATA& aDevice, DWORD aProperty, DWORD& aValue) {
    DWORD lType = 0;
    return ::SetupDiGetDeviceRegistryPropertyW(aSet, &aDevice, aProperty, &lType,
                                               reinterpret_cast<BYTE*>(&aValue), sizeof aValue,
                                               nullptr) &&
           lType == REG_DWORD;
}

// The bus number and the device/function pair, else the location text.
std::string Address(HDEVINFO aSet, SP_DEVINFO_DATA& aDevice) {
    DWORD lBus = 0, lSlot = 0;
    if (NumberProperty(aSet, aDevice, SPDRP_BUSNUMBER, lBus) &&
        NumberProperty(aSet, aDevice, SPDRP_ADDRESS, lSlot))
        return pciAddress(lBus, lSlot >> 16, lSlot & 0xFFFF);
    return pciAddressFromLocation(TextProperty(aSet, aDevice, SPDRP_LOCATION_INFORMATION));
}

bool ReadDevice(HDEVINFO aSet, SP_DEVINFO_DATA& aDevice, TPciDevice& aOut) {
    WCHAR lInstance[512] = {};
    if (!::SetupDiGetDeviceInstanceIdW(aSet, &aDevice, lInstance, DWORD(std::size(lInstance) - 1),
                                       nullptr))
        return false;
    aOut.InstanceId = Text(lInstance);
    aOut.HardwareId = TextProperty(aSet, aDevice, SPDRP_HARDWAREID);
    const std::optional<TPciHardwareId> lId = parsePciHardwareId(aOut.HardwareId);
    if (!lId)
        return false; // not on the PCI bus: no card of a rig
    aOut.Vendor = lId->Vendor;
    aOut.Device = lId->Device;
    aOut.SubsystemVendor = lId->SubsystemVendor;
    aOut.SubsystemDevice = lId->SubsystemDevice;
    aOut.Revision = lId->Revision;
    aOut.Class = 0x030000;
    aOut.Address = Address(aSet, aDevice);
    return true;
}

} // namespace

std::vector<TPciDevice> displayPciDevices() {
    std::vector<TPciDevice> lDevices;
    const HDEVINFO lSet = ::SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
    if (lSet == INVALID_HANDLE_VALUE)
        return lDevices;
    for (DWORD i = 0; i < kMaxDevices; ++i) {
        SP_DEVINFO_DATA lDevice{};
        lDevice.cbSize = sizeof lDevice;
        if (!::SetupDiEnumDeviceInfo(lSet, i, &lDevice))
            break;
        TPciDevice lOut;
        if (ReadDevice(lSet, lDevice, lOut))
            lDevices.push_back(std::move(lOut));
    }
    ::SetupDiDestroyDeviceInfoList(lSet);
    // Bus order; a device without an address last.
    std::stable_sort(lDevices.begin(), lDevices.end(),
                     [](const TPciDevice& a, const TPciDevice& b) {
                         return std::make_tuple(a.Address.empty(), a.Address) <
                                std::make_tuple(b.Address.empty(), b.Address);
                     });
    return lDevices;
}

std::optional<std::vector<TDisplayDevice>> displayDevices() {
    std::vector<TDisplayDevice> lDevices;
    for (DWORD i = 0; i < kMaxDisplayEntries; ++i) {
        DISPLAY_DEVICEW lEntry;
        if (!DisplayEntry(i, 0, lEntry))
            break;
        TDisplayDevice lDevice{Text(lEntry.DeviceString), Text(lEntry.DeviceID)};
        // The interface path names the very device; the plain DeviceID is a
        // hardware id, which two cards of one model share.
        DISPLAY_DEVICEW lNamed;
        if (DisplayEntry(i, EDD_GET_DEVICE_INTERFACE_NAME, lNamed)) {
            const std::string lPath = Text(lNamed.DeviceID);
            if (!instanceIdFromInterfacePath(lPath).empty())
                lDevice.DeviceId = lPath;
        }
        lDevices.push_back(std::move(lDevice));
    }
    return lDevices;
}

std::string amdgpuIdsFile() {
    return {};
}

std::string pciIdsFile() {
    return {};
}

} // namespace platform
