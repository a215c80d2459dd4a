#pragma once
// Where the GPU vendors' telemetry libraries are installed, in the order
// they are tried, each for loadInstalledLibrary.
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> nvmlLibraryPlaces();
std::vector<std::string> adlLibraryPlaces();

} // namespace platform
