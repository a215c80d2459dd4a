#include "platform/DynamicLibrary.h"
#include "platform/WideText_windows.h"

namespace platform {

namespace {

void* Load(const std::string& aName, DWORD aFlags, std::string& aError) {
    // A library whose own dependencies are missing must fail here, quietly,
    // not stop an unattended rig at a message box.
    DWORD lOldMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &lOldMode);
    const HMODULE lLibrary = ::LoadLibraryExW(widen(aName).c_str(), nullptr, aFlags);
    const DWORD lError = ::GetLastError();
    ::SetThreadErrorMode(lOldMode, nullptr);
    if (lLibrary == nullptr)
        aError = systemErrorText(lError);
    else
        aError.clear();
    return reinterpret_cast<void*>(lLibrary);
}

} // namespace

void* loadLibrary(const std::string& aName, std::string& aError) {
    return Load(aName, 0, aError);
}

void* loadInstalledLibrary(const std::string& aName, std::string& aError) {
    const bool lFullPath = aName.find_first_of("\\/") != std::string::npos;
    // A full path's own dependencies are looked for beside it.
    return Load(aName,
                lFullPath ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                          : LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
                aError);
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
