#include "platform/GpuLibraries.h"

namespace platform {

// The drivers put them on the system's library path.
std::vector<std::string> nvmlLibraryPlaces() {
    return {"libnvidia-ml.so.1"};
}

std::vector<std::string> adlLibraryPlaces() {
    return {"libatiadlxx.so"};
}

} // namespace platform
