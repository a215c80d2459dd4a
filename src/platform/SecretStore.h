#pragma once
// Secrets kept at rest for the user the program runs as: sealed with a key
// that only this user can read, kept outside the program folder, so that a
// settings file copied elsewhere or read by someone else reveals nothing.
#include <string>

namespace platform {

// Where this user's key lives: $XDG_CONFIG_HOME/vartek, else
// ~/.config/vartek.
std::string userKeyFolder();

// Whether the sealed form is the user's protected store of Windows (a DPAPI
// blob, kept as bare base64 as the Windows program always kept it) rather
// than a box sealed with the key in userKeyFolder().
bool sealsWithDpapi();

// Seals `plain` with this user's key, creating the key on first need (folder
// 0700, file 0600). Returns an empty string on success, otherwise the reason.
std::string sealForUser(const std::string& plain, std::string& sealed);

enum class UnsealStatus {
    Ok,
    NoKey,    // this user has no key: sealed by someone else
    WrongKey, // the key does not open it: sealed by someone else, or damaged
    Failed,   // the key cannot be read (see the reason)
};
// Opens what sealForUser sealed; never creates a key.
UnsealStatus unsealForUser(const std::string& sealed, std::string& plain, std::string& error);

} // namespace platform
