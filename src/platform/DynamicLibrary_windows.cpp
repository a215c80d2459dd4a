#include "platform/DynamicLibrary.h"
#include "platform/Folders_windows.h"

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
        const std::wstring lOwn = folderOf(modulePath(nullptr));
        const std::wstring lSystem = systemFolder();
        aNotFound = (lOwn.empty() || !isFile(lOwn + L"\\" + lName)) &&
                    (lSystem.empty() || !isFile(lSystem + L"\\" + lName));
    }
    return lLibrary;
}

std::string libraryFile(void* aLibrary) {
    if (aLibrary == nullptr)
        return {};
    return portablePath(modulePath(static_cast<HMODULE>(aLibrary)));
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
