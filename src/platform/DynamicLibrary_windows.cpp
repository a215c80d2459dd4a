#include "platform/DynamicLibrary.h"
#include "platform/WideText_windows.h"

namespace platform {

namespace {

// A library whose own dependencies are missing must fail here, quietly, not
// stop an unattended rig at a message box.
HMODULE quietLoad(const std::wstring& aName, DWORD aFlags, std::string& aError) {
    DWORD lOldMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &lOldMode);
    const HMODULE lLibrary = ::LoadLibraryExW(aName.c_str(), nullptr, aFlags);
    const DWORD lError = ::GetLastError();
    ::SetThreadErrorMode(lOldMode, nullptr);
    if (lLibrary == nullptr)
        aError = systemErrorText(lError);
    else
        aError.clear();
    return lLibrary;
}

std::wstring folderOf(const std::wstring& aPath) {
    const std::size_t lSlash = aPath.find_last_of(L"\\/");
    return lSlash == std::wstring::npos ? std::wstring() : aPath.substr(0, lSlash);
}

std::wstring moduleFile(HMODULE aModule) {
    std::wstring lPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD lLength = ::GetModuleFileNameW(aModule, lPath.data(), DWORD(lPath.size()));
        if (lLength == 0)
            return {};
        if (lLength < lPath.size()) {
            lPath.resize(lLength);
            return lPath;
        }
        if (lPath.size() >= 32768)
            return {};
        lPath.resize(lPath.size() * 2);
    }
}

std::wstring systemFolder() {
    wchar_t lPath[MAX_PATH];
    const UINT lLength = ::GetSystemDirectoryW(lPath, MAX_PATH);
    return lLength > 0 && lLength < MAX_PATH ? std::wstring(lPath, lLength) : std::wstring();
}

bool isFile(const std::wstring& aPath) {
    const DWORD lAttributes = ::GetFileAttributesW(aPath.c_str());
    return lAttributes != INVALID_FILE_ATTRIBUTES && !(lAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void* loadLibrary(const std::string& aName, std::string& aError) {
    return reinterpret_cast<void*>(quietLoad(widen(aName), 0, aError));
}

void* loadInstalledLibrary(const std::string& aName, std::string& aError) {
    const bool lFullPath = aName.find_first_of("\\/") != std::string::npos;
    // A full path's own dependencies are looked for beside it.
    return reinterpret_cast<void*>(
        quietLoad(widen(aName),
                  lFullPath ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                            : LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
                  aError));
}

void* loadSystemLibrary(const std::string& aName, std::string& aError, bool& aNotFound) {
    aNotFound = false;
    if (aName.find_first_of("\\/:") != std::string::npos) {
        aError = "not a bare library name: " + aName;
        return nullptr;
    }
    const std::wstring lName = widen(aName);
    // The library's own dependencies are looked for in the same two places.
    void* const lLibrary = loadInstalledLibrary(aName, aError);
    if (lLibrary == nullptr) {
        // "Module not found" also means a dependency of a library that is
        // there: only the file itself tells.
        const std::wstring lOwn = folderOf(moduleFile(nullptr));
        const std::wstring lSystem = systemFolder();
        aNotFound = (lOwn.empty() || !isFile(lOwn + L"\\" + lName)) &&
                    (lSystem.empty() || !isFile(lSystem + L"\\" + lName));
    }
    return lLibrary;
}

std::string libraryFile(void* aLibrary) {
    if (aLibrary == nullptr)
        return {};
    return portablePath(moduleFile(static_cast<HMODULE>(aLibrary)));
}

void* librarySymbol(void* aLibrary, const std::string& aName) {
    if (aLibrary == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(aLibrary), aName.c_str()));
}

void unloadLibrary(void* aLibrary) {
    if (aLibrary != nullptr)
        ::FreeLibrary(static_cast<HMODULE>(aLibrary));
}

} // namespace platform
