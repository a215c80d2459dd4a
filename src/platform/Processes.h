#pragma once
// The list of running processes.
#include <string>
#include <vector>

namespace platform {

// The executable file name of every running process, in no particular
// order; empty when the list cannot be read.
std::vector<std::string> processNames();

} // namespace platform
