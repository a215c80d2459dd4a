#pragma once
// File operations whose safety depends on the operating system.
#include <string>

namespace platform {

// Replaces the file at `path` with `data` so that a crash or power cut at any
// instant leaves either the complete old file or the complete new one.
// Returns an empty string on success, otherwise the reason in plain words.
// `ownerOnly` gives the file mode 0600 (it holds a secret); otherwise the
// file keeps its mode.
std::string writeFileAtomically(const std::string& path, const std::string& data,
                                bool ownerOnly = false);

// Removes a file; returns an empty string on success, otherwise the reason.
std::string removeFile(const std::string& path);

// True when this process may create and replace files in the folder.
bool canWriteFolder(const std::string& path);

// True for the folders packages install programs into (/usr/bin and the
// like), where a program must not keep its own files.
bool isSystemProgramFolder(const std::string& path);

// Creates a folder and any missing parents, each new one private to the user
// (mode 0700, as the XDG base directory rules ask of the user's folders).
// An existing folder is left as it is. Returns an empty string on success,
// otherwise the reason.
std::string makePrivateFolder(const std::string& path);

} // namespace platform
