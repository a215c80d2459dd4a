#pragma once
// A command the program starts on the owner's behalf, and whatever it starts
// in turn, ended together.
#include <cstdint>

namespace platform {

// Linux: runs in the started command before its program is loaded (only
// calls that are safe between fork and exec): the command leads a process
// group of its own, which its children join.
void enterOwnProcessGroup();

// Windows: flags to start the command with (suspended), so that it is in its
// group before it runs anything; 0 elsewhere.
unsigned long groupedCreationFlags();

// Right after the command has started with those flags. Windows: puts it into
// a job object of its own, which every process it starts joins, and lets it
// run (also when the job cannot be made; then false). Elsewhere nothing: the
// command made its group itself.
bool adoptIntoProcessGroup(std::int64_t aPid);

// Kills the group of the command aPid: the command and the children it
// started. Nothing happens for a pid of 0 or less.
void killProcessGroup(std::int64_t aPid);

// The command aPid has ended: what it left running (a miner it restarted)
// runs on, and its group is forgotten.
void releaseProcessGroup(std::int64_t aPid);

} // namespace platform
