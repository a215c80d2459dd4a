#pragma once
// What the device link reads of a USB string descriptor, the same whichever
// library fetched its bytes.

namespace libusb {

// The first language id of string descriptor 0 (aLength bytes at aDesc, as
// the transfer returned them), or a negative error number.
int LanguageIdOf(const unsigned char* aDesc, int aLength);

// A string descriptor as 8-bit text, the way usb_get_string_simple gives it
// ('?' for characters beyond Latin-1): the text's length, or a negative
// error number when the bytes are no string descriptor.
int String8BitOf(const unsigned char* aDesc, int aLength, char* aBuffer, int aBufferSize);

// How many bytes to ask for: some devices choke on more.
constexpr int kDescriptorRequestSize = 255;

} // namespace libusb
