#pragma once
// Windows shell links (.lnk): how a program is started from the user's
// Startup folder.
#include <string>

namespace platform {

// Saves a link at `linkPath` that starts `targetPath` with no arguments in
// `workingFolder`, crash-safely: a reset during the save leaves the old link
// or the new one, never a torn one the shell cannot start. Paths may use
// either slash. Returns an empty string on success, otherwise the reason.
std::string saveShellLink(const std::string& linkPath, const std::string& targetPath,
                          const std::string& workingFolder);

// What a saved link starts, as the shell reads it.
struct TShellLinkTarget {
    std::string target;        // with backslashes, as the shell keeps it
    std::string workingFolder; // likewise
    std::string arguments;
    std::string error; // empty when the link could be read
};
TShellLinkTarget readShellLink(const std::string& linkPath);

} // namespace platform
