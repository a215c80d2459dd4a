#pragma once
// The console a program is started from, and reading a secret from it.
#include <string>

namespace platform {

// Joins the console of the process that started this one, if it has one, so
// that a windowed program started from a command prompt prints there; a
// standard stream the parent already gave (a pipe, a file) stays as it is.
// Call first thing at start.
void attachParentConsole();
// Leaves the console attachParentConsole joined, if any: a windowed run has
// nothing to print there, and must not end when that console is closed.
void detachParentConsole();

// True when standard input is a terminal (a person types) rather than a pipe.
bool standardInputIsTerminal();

// Reads one line from standard input without its line end. On a terminal,
// `prompt` goes to standard error and the typed characters are not shown
// (also when the user gives up with Ctrl+C). False when input ended before
// anything was read.
bool readSecretLine(const std::string& prompt, std::string* line);

} // namespace platform
