#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

void* loadLibrary(const std::string& aName, std::string& aError) {
    // RTLD_NOW: a library that cannot resolve its own needs fails here,
    // cleanly, instead of in the middle of a reading.
    void* lLibrary = dlopen(aName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lLibrary == nullptr) {
        const char* lReason = dlerror();
        aError = lReason != nullptr ? lReason : "dlopen failed";
    } else {
        aError.clear();
    }
    return lLibrary;
}

// The system's search is the system's own here: LD_LIBRARY_PATH is the
// starter's, not a stranger's, and the current folder is never searched.
void* loadInstalledLibrary(const std::string& aName, std::string& aError) {
    return loadLibrary(aName, aError);
}

void* librarySymbol(void* aLibrary, const std::string& aName) {
    if (aLibrary == nullptr)
        return nullptr;
    dlerror();
    return dlsym(aLibrary, aName.c_str());
}

void unloadLibrary(void* aLibrary) {
    if (aLibrary != nullptr)
        dlclose(aLibrary);
}

} // namespace platform
