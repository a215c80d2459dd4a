#pragma once
// The folders the Windows side looks in: the program's own and the
// system's. Paths in UTF-16, as the API takes them.
#include "platform/WideText_windows.h"

namespace platform {

// The file a module was loaded from (nullptr: the executable); empty when
// the system does not say.
inline std::wstring modulePath(HMODULE aModule) {
    std::wstring lPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD lLength = ::GetModuleFileNameW(aModule, lPath.data(), DWORD(lPath.size()));
        if (lLength == 0)
            return {};
        if (lLength < lPath.size()) {
            lPath.resize(lLength);
            return lPath;
        }
        // The longest path Windows has.
        if (lPath.size() >= 32768)
            return {};
        lPath.resize(lPath.size() * 2);
    }
}

inline std::wstring folderOf(const std::wstring& aPath) {
    const std::size_t lSlash = aPath.find_last_of(L"\\/");
    return lSlash == std::wstring::npos ? std::wstring() : aPath.substr(0, lSlash);
}

// C:\Windows\System32 on 64-bit Windows; empty when the system does not say.
inline std::wstring systemFolder() {
    wchar_t lPath[MAX_PATH];
    const UINT lLength = ::GetSystemDirectoryW(lPath, MAX_PATH);
    return lLength > 0 && lLength < MAX_PATH ? std::wstring(lPath, lLength) : std::wstring();
}

inline bool isFile(const std::wstring& aPath) {
    const DWORD lAttributes = ::GetFileAttributesW(aPath.c_str());
    return lAttributes != INVALID_FILE_ATTRIBUTES && !(lAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace platform
