#include "device/StringDescriptor.h"

#include <cerrno>

namespace libusb {

namespace {
constexpr int kStringDescriptor = 3;
} // namespace

int LanguageIdOf(const unsigned char* aDesc, int aLength) {
    if (aLength < 0)
        return aLength;
    if (aLength < 4)
        return -EIO;
    return aDesc[2] | (aDesc[3] << 8);
}

int String8BitOf(const unsigned char* aDesc, int aLength, char* aBuffer, int aBufferSize) {
    if (aLength < 0)
        return aLength;
    if (aLength < 2 || aDesc[1] != kStringDescriptor)
        return -EIO;
    if (aDesc[0] > aLength)
        return -EFBIG;
    int lOut = 0;
    for (int lIn = 2; lIn + 1 < aDesc[0] && lOut < aBufferSize - 1; lIn += 2)
        aBuffer[lOut++] = aDesc[lIn + 1] != 0 ? '?' : static_cast<char>(aDesc[lIn]);
    aBuffer[lOut] = '\0';
    return lOut;
}

} // namespace libusb
