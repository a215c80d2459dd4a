// Placeholder: the user's protected store (DPAPI) is not wired up on Windows
// yet. Nothing is sealed and nothing opened, so a password is never kept in
// a form that only looks protected.
#include "platform/SecretStore.h"

namespace platform {
namespace {
const char* const kUnavailable = "защита паролей в этой системе недоступна";
} // namespace

std::string userKeyFolder() {
    return {};
}

std::string sealForUser(const std::string&, std::string&) {
    return kUnavailable;
}

UnsealStatus unsealForUser(const std::string&, std::string&, std::string& error) {
    error = kUnavailable;
    return UnsealStatus::Failed;
}

} // namespace platform
