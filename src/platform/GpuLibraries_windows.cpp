#include "platform/GpuLibraries.h"
#include "platform/WideText_windows.h"

#include <shlobj.h>

namespace platform {
namespace {

std::string ProgramFiles() {
    PWSTR lPath = nullptr;
    std::string lFolder = "C:\\Program Files";
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &lPath)))
        lFolder = narrow(lPath);
    ::CoTaskMemFree(lPath);
    return lFolder;
}

} // namespace

// Today's drivers install NVML into the system folder; older ones only
// beside nvidia-smi.
std::vector<std::string> nvmlLibraryPlaces() {
    return {"nvml.dll", ProgramFiles() + "\\NVIDIA Corporation\\NVSMI\\nvml.dll"};
}

// The 64-bit ADL; the driver puts it into the system folder.
std::vector<std::string> adlLibraryPlaces() {
    return {"atiadlxx.dll"};
}

} // namespace platform
