#include "gpu/GpuStandins.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string BuiltNvml(TNvmlVariant aVariant) {
    switch (aVariant) {
    case TNvmlVariant::Legacy:
        return VARTEK_NVML_STANDIN_LEGACY;
    case TNvmlVariant::WithoutPower:
        return VARTEK_NVML_STANDIN_WITHOUT_POWER;
    case TNvmlVariant::Current:
        break;
    }
    return VARTEK_NVML_STANDIN;
}

} // namespace

void TStandinLibrary::SetScript(const std::string& aText) const {
    // Whole or not at all: a call in the middle of the write must not see
    // half a script.
    const std::string lTemporary = ScriptPath() + ".new";
    std::ofstream(lTemporary, std::ios::binary | std::ios::trunc) << aText;
    fs::rename(lTemporary, ScriptPath());
}

std::vector<std::string> TStandinLibrary::Calls() const {
    std::vector<std::string> lCalls;
    std::ifstream lLog(LogPath());
    for (std::string lLine; std::getline(lLog, lLine);) {
        if (!lLine.empty() && lLine.back() == '\r')
            lLine.pop_back();
        lCalls.push_back(lLine);
    }
    return lCalls;
}

int TStandinLibrary::CountCalls(const std::string& aPrefix) const {
    int lCount = 0;
    for (const std::string& lCall : Calls())
        if (lCall.rfind(aPrefix, 0) == 0)
            ++lCount;
    return lCount;
}

void TStandinLibrary::Remove() {
    const std::string lDir = GpuLibraryDir();
    std::error_code lIgnored;
    if (!lDir.empty())
        fs::remove(fs::path(lDir) / FFileName, lIgnored);
}

void TStandinLibrary::ClearCalls() const {
    std::error_code lIgnored;
    fs::remove(LogPath(), lIgnored);
}

TNvmlStandin::TNvmlStandin(TNvmlVariant aVariant)
    : TStandinLibrary(kNvmlFileName, "NVML_STANDIN_SCRIPT", "NVML_STANDIN_LOG") {
    Install(aVariant);
}

void TNvmlStandin::Install(TNvmlVariant aVariant) {
    InstallFile(BuiltNvml(aVariant));
}

TAdlStandin::TAdlStandin()
    : TStandinLibrary(kAdlFileName, "ADL_STANDIN_SCRIPT", "ADL_STANDIN_LOG") {
    InstallFile(VARTEK_ADL_STANDIN);
}

} // namespace testsupport
