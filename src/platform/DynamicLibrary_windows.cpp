#include "platform/DynamicLibrary.h"
#include "platform/WideText_windows.h"

namespace platform {

void* loadLibrary(const std::string& aName, std::string& aError) {
    // A library whose own dependencies are missing must fail here, quietly,
    // not stop an unattended rig at a message box.
    DWORD lOldMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &lOldMode);
    const HMODULE lLibrary = ::LoadLibraryW(widen(aName).c_str());
    const DWORD lError = ::GetLastError();
    ::SetThreadErrorMode(lOldMode, nullptr);
    if (lLibrary == nullptr)
        aError = systemErrorText(lError);
    else
        aError.clear();
    return reinterpret_cast<void*>(lLibrary);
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
