#include "platform/PciDeviceText.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

// Longer texts are no device's: the rules below read no further.
constexpr std::size_t kMaxText = 1024;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Lowered(const std::string& aText) {
    std::string lText = aText.substr(0, kMaxText);
    for (char& c : lText)
        c = Lower(c);
    return lText;
}

bool ParseHex(const std::string& aText, std::size_t aDigits, unsigned& aValue) {
    if (aText.size() != aDigits)
        return false;
    aValue = 0;
    for (char c : aText) {
        c = Lower(c);
        const int lDigit = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                  : -1;
        if (lDigit < 0)
            return false;
        aValue = aValue * 16 + unsigned(lDigit);
    }
    return true;
}

// The decimal numbers of a text in order; one too long to be a bus's part
// counts as out of range.
std::vector<unsigned> Numbers(const std::string& aText) {
    std::vector<unsigned> lNumbers;
    for (std::size_t i = 0; i < aText.size();) {
        if (aText[i] < '0' || aText[i] > '9') {
            ++i;
            continue;
        }
        unsigned lValue = 0;
        std::size_t lDigits = 0;
        for (; i < aText.size() && aText[i] >= '0' && aText[i] <= '9'; ++i, ++lDigits)
            lValue = lDigits < 6 ? lValue * 10 + unsigned(aText[i] - '0') : 1000000;
        lNumbers.push_back(lValue);
    }
    return lNumbers;
}

} // namespace

std::optional<TPciHardwareId> parsePciHardwareId(const std::string& aText) {
    const std::string lText = Lowered(aText);
    if (lText.rfind("pci\\", 0) != 0)
        return std::nullopt;
    // An instance id goes on after the hardware id: "...&REV_A1\4&2F9E7B1&0&0008".
    const std::size_t lEnd = std::min(lText.find('\\', 4), lText.size());
    TPciHardwareId lId;
    bool lVendor = false, lDevice = false;
    for (std::size_t lStart = 4; lStart < lEnd;) {
        const std::size_t lAmp = std::min(lText.find('&', lStart), lEnd);
        const std::string lPart = lText.substr(lStart, lAmp - lStart);
        lStart = lAmp + 1;
        const std::size_t lBar = lPart.find('_');
        if (lBar == std::string::npos)
            return std::nullopt;
        const std::string lKey = lPart.substr(0, lBar), lValue = lPart.substr(lBar + 1);
        unsigned lNumber = 0;
        if (lKey == "ven") {
            lVendor = ParseHex(lValue, 4, lId.Vendor);
            if (!lVendor)
                return std::nullopt;
        } else if (lKey == "dev") {
            lDevice = ParseHex(lValue, 4, lId.Device);
            if (!lDevice)
                return std::nullopt;
        } else if (lKey == "subsys") {
            if (!ParseHex(lValue, 8, lNumber))
                return std::nullopt;
            lId.SubsystemDevice = lNumber >> 16;
            lId.SubsystemVendor = lNumber & 0xFFFF;
        } else if (lKey == "rev") {
            if (!ParseHex(lValue, 2, lId.Revision))
                return std::nullopt;
        } // CC_ (class code) and later additions say nothing of the card
    }
    if (!lVendor || !lDevice)
        return std::nullopt;
    return lId;
}

std::string pciAddress(unsigned aBus, unsigned aDevice, unsigned aFunction) {
    if (aBus > 0xFF || aDevice > 0x1F || aFunction > 7)
        return {};
    char lText[16];
    std::snprintf(lText, sizeof lText, "0000:%02x:%02x.%x", aBus, aDevice, aFunction);
    return lText;
}

std::string pciAddressFromLocation(const std::string& aText) {
    const std::string lText = Lowered(aText);
    const std::size_t lBus = lText.find("pci bus ");
    if (lBus != std::string::npos) {
        unsigned lB = 0, lD = 0, lF = 0;
        if (std::sscanf(lText.c_str() + lBus, "pci bus %u, device %u, function %u", &lB, &lD,
                        &lF) == 3)
            return pciAddress(lB, lD, lF);
    }
    // Translated or unexpanded: bus, device and function are its last three
    // numbers.
    if (lText.find("pci") == std::string::npos)
        return {};
    const std::vector<unsigned> lNumbers = Numbers(lText);
    if (lNumbers.size() < 3)
        return {};
    const std::size_t n = lNumbers.size();
    return pciAddress(lNumbers[n - 3], lNumbers[n - 2], lNumbers[n - 1]);
}

std::string instanceIdFromInterfacePath(const std::string& aText) {
    if (aText.size() > kMaxText || aText.rfind("\\\\?\\", 0) != 0)
        return {};
    // \\?\<enumerator>#<device>#<instance>#{<interface class>}
    std::string lRest = aText.substr(4);
    const std::size_t lClass = lRest.rfind("#{");
    if (lClass == std::string::npos || lRest.back() != '}')
        return {};
    lRest.resize(lClass);
    std::string lId;
    int lParts = 1;
    for (char c : lRest) {
        if (c == '\\')
            return {};
        if (c == '#') {
            ++lParts;
            c = '\\';
        }
        lId += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    // Enumerator, device and instance, none of them empty.
    const bool lWhole = lParts == 3 && lId.front() != '\\' && lId.back() != '\\' &&
                        lId.find("\\\\") == std::string::npos;
    return lWhole ? lId : std::string();
}

bool sameDeviceId(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace platform
