#pragma once
// File operations whose safety depends on the operating system.
#include <optional>
#include <string>

namespace platform {

// Replaces the file at `path` with `data` so that a crash or power cut at any
// instant leaves either the complete old file or the complete new one.
// Returns an empty string on success, otherwise the reason in plain words.
// `ownerOnly` gives the file mode 0600 (it holds a secret); otherwise the
// file keeps its mode.
std::string writeFileAtomically(const std::string& path, const std::string& data,
                                bool ownerOnly = false);

// The line break this system's own tools put in text files: "\r\n" on
// Windows, "\n" elsewhere. A new INI file is written with it.
const char* nativeLineBreak();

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

// What tells one version of a file from the next without reading it. A
// crash-safe save puts a new file in place, so the file's identity counts as
// well as its size and times.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0; // last write, nanoseconds since the epoch
    long long changedNs = 0;  // last change of any kind (a write, a rename, a chmod)
    // When the stamp was taken, on the clock the file times come from.
    long long takenNs = 0;
};

// The stamp of the file at `path`; empty when there is no such file or it
// cannot be looked at.
std::optional<FileStamp> fileStamp(const std::string& path);

} // namespace platform
