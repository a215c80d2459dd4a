#pragma once
// A command the program starts on the owner's behalf, and whatever it starts
// in turn, ended together.
#include <cstdint>

namespace platform {

// Runs in the started command before its program is loaded (only calls that
// are safe between fork and exec): the command leads a process group of its
// own, which its children join.
void enterOwnProcessGroup();

// Kills the process group led by aPid: the command and the children it
// started. Nothing happens for a pid of 0 or less.
void killProcessGroup(std::int64_t aPid);

} // namespace platform
