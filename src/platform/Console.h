#pragma once
// Reading a secret from standard input.
#include <string>

namespace platform {

// True when standard input is a terminal (a person types) rather than a pipe.
bool standardInputIsTerminal();

// Reads one line from standard input without its line end. On a terminal,
// `prompt` goes to standard error and the typed characters are not shown
// (also when the user gives up with Ctrl+C). False when input ended before
// anything was read.
bool readSecretLine(const std::string& prompt, std::string* line);

} // namespace platform
