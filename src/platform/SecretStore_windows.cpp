// The user's protected store (DPAPI): Windows keeps the key with the user's
// profile, so only this account opens what it sealed. The blob is the very
// form the Windows program always kept, so an older install's password
// opens here on the same account.
#include "platform/SecretStore.h"

#include "platform/WideText_windows.h"

#include <dpapi.h>

namespace platform {
namespace {

std::string systemError(const char* aWhat) {
    return std::string(aWhat) + " (код " + std::to_string(::GetLastError()) + ")";
}

DATA_BLOB blobOf(const std::string& aBytes) {
    DATA_BLOB lBlob;
    lBlob.cbData = DWORD(aBytes.size());
    lBlob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(aBytes.data()));
    return lBlob;
}

} // namespace

std::string userKeyFolder() {
    return {};
}

bool sealsWithDpapi() {
    return true;
}

std::string sealForUser(const std::string& plain, std::string& sealed) {
    DATA_BLOB lIn = blobOf(plain);
    DATA_BLOB lOut{};
    if (!::CryptProtectData(&lIn, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &lOut))
        return systemError("Windows не защитил пароль");
    sealed.assign(reinterpret_cast<const char*>(lOut.pbData), lOut.cbData);
    ::LocalFree(lOut.pbData);
    return {};
}

UnsealStatus unsealForUser(const std::string& sealed, std::string& plain, std::string& error) {
    DATA_BLOB lIn = blobOf(sealed);
    DATA_BLOB lOut{};
    if (!::CryptUnprotectData(&lIn, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &lOut)) {
        // Another account's, another machine's, or damaged: Windows does not
        // tell them apart.
        error = systemError("Windows не открыл значение");
        return UnsealStatus::WrongKey;
    }
    std::string lPlain(reinterpret_cast<const char*>(lOut.pbData), lOut.cbData);
    ::SecureZeroMemory(lOut.pbData, lOut.cbData);
    ::LocalFree(lOut.pbData);
    plain = std::move(lPlain);
    return UnsealStatus::Ok;
}

} // namespace platform
