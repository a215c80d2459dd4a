// The Linux desktop starts programs from desktop entries, which are plain
// text; shell links are Windows' own.
#include "platform/ShellLink.h"

namespace platform {

std::string saveShellLink(const std::string&, const std::string&, const std::string&) {
    return "ярлыки Windows в этой системе недоступны";
}

TShellLinkTarget readShellLink(const std::string&) {
    TShellLinkTarget lLink;
    lLink.error = "ярлыки Windows в этой системе недоступны";
    return lLink;
}

} // namespace platform
