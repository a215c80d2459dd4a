#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace platform {

namespace {

// The loader's last error, taken and let go: the loader keeps a message
// until it is asked again or its thread ends, and a telemetry thread that
// ends with the program would take it along unfreed.
std::string takeLoaderError() {
    const char* lReason = dlerror();
    std::string lError = lReason != nullptr ? lReason : "dlopen failed";
    dlerror();
    return lError;
}

} // namespace

void* loadLibrary(const std::string& aName, std::string& aError) {
    // RTLD_NOW: a library that cannot resolve its own needs fails here,
    // cleanly, instead of in the middle of a reading.
    void* lLibrary = dlopen(aName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lLibrary == nullptr) {
        aError = takeLoaderError();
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

void* loadSystemLibrary(const std::string& aName, std::string& aError, bool& aNotFound) {
    aNotFound = false;
    // A bare name goes through the system's library folders only (and the
    // owner's LD_LIBRARY_PATH): the dynamic loader never looks in the
    // current folder for one.
    if (aName.find('/') != std::string::npos) {
        aError = "not a bare library name: " + aName;
        return nullptr;
    }
    void* lLibrary = loadInstalledLibrary(aName, aError);
    if (lLibrary == nullptr)
        aNotFound = aError.find("No such file") != std::string::npos;
    return lLibrary;
}

std::string libraryFile(void* aLibrary) {
    link_map* lMap = nullptr;
    if (aLibrary == nullptr || dlinfo(aLibrary, RTLD_DI_LINKMAP, &lMap) != 0 || lMap == nullptr ||
        lMap->l_name == nullptr)
        return {};
    return lMap->l_name;
}

void* librarySymbol(void* aLibrary, const std::string& aName) {
    if (aLibrary == nullptr)
        return nullptr;
    dlerror();
    void* lSymbol = dlsym(aLibrary, aName.c_str());
    if (lSymbol == nullptr)
        takeLoaderError();
    return lSymbol;
}

void unloadLibrary(void* aLibrary) {
    if (aLibrary != nullptr)
        dlclose(aLibrary);
}

} // namespace platform
