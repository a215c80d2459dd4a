// Placeholder: ping.exe and its report are not wired up on Windows yet. A
// probe that cannot run says nothing about the internet, so it must never
// read as "internet down" and reboot a healthy rig.
#include "platform/Ping.h"

namespace platform {

TPingRun runPing(const std::string&, const TPingPump&, const TPingOptions&) {
    TPingRun lRun;
    lRun.status = TPingStatus::Unavailable;
    lRun.error = "пинг в этой системе недоступен";
    return lRun;
}

std::string findPingProgram() {
    return {};
}

} // namespace platform
