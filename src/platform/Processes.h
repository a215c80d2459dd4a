#pragma once
// The list of running processes.
#include <string>
#include <vector>

namespace platform {

// The executable file name of every running process, in no particular
// order; empty when the list cannot be read. A process that has exited but
// is not yet reaped by its parent is not running and is left out.
std::vector<std::string> processNames();

} // namespace platform
