#pragma once
// The Windows API speaks UTF-16; the platform functions speak UTF-8 with
// forward slashes, as the toolkit's paths do.
#include <string>

// Winsock 2 and the shell's headers may follow.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

inline std::wstring widen(const std::string& aText) {
    if (aText.empty())
        return {};
    const int lLength =
        ::MultiByteToWideChar(CP_UTF8, 0, aText.data(), int(aText.size()), nullptr, 0);
    std::wstring lWide(std::size_t(lLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, aText.data(), int(aText.size()), lWide.data(), lLength);
    return lWide;
}

inline std::string narrow(const std::wstring& aText) {
    if (aText.empty())
        return {};
    const int lLength = ::WideCharToMultiByte(CP_UTF8, 0, aText.data(), int(aText.size()), nullptr,
                                              0, nullptr, nullptr);
    std::string lText(std::size_t(lLength), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, aText.data(), int(aText.size()), lText.data(), lLength,
                          nullptr, nullptr);
    return lText;
}

// A path as the toolkit writes it: "C:/Users/rig".
inline std::string portablePath(const std::wstring& aPath) {
    std::string lPath = narrow(aPath);
    for (char& c : lPath)
        if (c == '\\')
            c = '/';
    return lPath;
}

// The system's own words for an error code, without the line end it adds.
inline std::string systemErrorText(DWORD aCode) {
    wchar_t* lBuffer = nullptr;
    const DWORD lLength = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, aCode, 0, reinterpret_cast<wchar_t*>(&lBuffer), 0, nullptr);
    std::wstring lText = lLength > 0 && lBuffer ? std::wstring(lBuffer, lLength) : std::wstring();
    ::LocalFree(lBuffer);
    while (!lText.empty() && (lText.back() == L'\n' || lText.back() == L'\r' ||
                              lText.back() == L' ' || lText.back() == L'.'))
        lText.pop_back();
    if (lText.empty())
        return "код " + std::to_string(aCode);
    return narrow(lText);
}

} // namespace platform
