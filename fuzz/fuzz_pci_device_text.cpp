// Feeds arbitrary texts, as Windows' device registry and display list give
// them (or a broken driver in their place), to the readers of PCI device
// texts. Whatever the input:
//
// - a hardware id that reads carries its vendor and device in the text
//   ("VEN_xxxx", "DEV_xxxx", any case);
// - an address is empty or "0000:bb:dd.f" within the bus's range, and a
//   location in Windows' English form gives the address of its numbers;
// - an instance id taken from an interface path has the path's three parts,
//   none empty, in upper case.
#include "FuzzSupport.h"
#include "platform/PciDeviceText.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace {

// Bytes 1 to 9 stand for the texts the readers look for.
std::string Expanded(const std::string& aBytes) {
    static const char* const kTokens[] = {"",      "PCI\\",   "VEN_", "DEV_",     "&SUBSYS_",
                                          "&REV_", "\\\\?\\", "#{",   "PCI bus ", ", device "};
    std::string text;
    for (const char c : aBytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 1 && b < std::size(kTokens))
            text += kTokens[b];
        else
            text += c;
    }
    return text;
}

VARTEK_REFERENCE_BEGIN

std::string Upper(std::string aText) {
    for (char& c : aText)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return aText;
}

void CheckHardwareId(const std::string& aText) {
    const std::optional<platform::TPciHardwareId> id = platform::parsePciHardwareId(aText);
    if (!id)
        return;
    char vendor[16], device[16];
    std::snprintf(vendor, sizeof vendor, "VEN_%04X", id->Vendor);
    std::snprintf(device, sizeof device, "DEV_%04X", id->Device);
    const std::string upper = Upper(aText);
    if (upper.rfind("PCI\\", 0) != 0 || upper.find(vendor) == std::string::npos ||
        upper.find(device) == std::string::npos || id->Vendor > 0xFFFF || id->Device > 0xFFFF ||
        id->Revision > 0xFF)
        std::abort();
}

void CheckAddress(const std::string& aAddress) {
    if (aAddress.empty())
        return;
    unsigned bus = 0, device = 0, function = 0;
    int used = 0;
    if (std::sscanf(aAddress.c_str(), "0000:%2x:%2x.%1x%n", &bus, &device, &function, &used) != 3 ||
        used != 12 || aAddress.size() != 12 || device > 0x1F || function > 7 ||
        platform::pciAddress(bus, device, function) != aAddress)
        std::abort();
}

void CheckInstance(const std::string& aPath) {
    const std::string instance = platform::instanceIdFromInterfacePath(aPath);
    if (instance.empty())
        return;
    int slashes = 0;
    for (const char c : instance) {
        slashes += c == '\\';
        if (c >= 'a' && c <= 'z')
            std::abort();
    }
    if (slashes != 2 || aPath.rfind("\\\\?\\", 0) != 0 || instance.size() >= aPath.size() ||
        instance.find('#') != std::string::npos || instance.front() == '\\' ||
        instance.back() == '\\' || instance.find("\\\\") != std::string::npos)
        std::abort();
}

VARTEK_REFERENCE_END

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);
    const unsigned bus = data.ConsumeIntegral<uint16_t>();
    const unsigned device = data.ConsumeIntegral<uint8_t>();
    const unsigned function = data.ConsumeIntegral<uint8_t>();
    const std::string text = Expanded(data.ConsumeRemainingBytesAsString());

    CheckHardwareId(text);
    CheckAddress(platform::pciAddressFromLocation(text));
    CheckInstance(text);

    const std::string english = "PCI bus " + std::to_string(bus) + ", device " +
                                std::to_string(device) + ", function " + std::to_string(function);
    const std::string address = platform::pciAddressFromLocation(english);
    CheckAddress(address);
    if (address != platform::pciAddress(bus, device, function))
        std::abort();
    // Behind any text without a location of its own, within the bound.
    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string slot = text + " (" + english + ")";
    if (lower.find("pci bus ") == std::string::npos && slot.size() <= 1024 &&
        platform::pciAddressFromLocation(slot) != address)
        std::abort();
    return 0;
}
