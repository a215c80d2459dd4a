// The stand-ins on Windows: copies beside the test's executable, where the
// program's own LoadLibrary looks first; Windows' named semaphores for the
// gates.
#include "gpu/GpuStandins.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

const char* const kNvmlFileName = "nvml.dll";
const char* const kAdlFileName = "atiadlxx.dll";

namespace {

// Seen by the stand-in (Windows' environment) and by getenv alike.
void SetVariable(const std::string& aName, const std::string& aValue) {
    ::SetEnvironmentVariableA(aName.c_str(), aValue.empty() ? nullptr : aValue.c_str());
    _putenv_s(aName.c_str(), aValue.c_str());
}

} // namespace

std::string GpuLibraryDir() {
    wchar_t lPath[MAX_PATH] = {};
    const DWORD lLength = ::GetModuleFileNameW(nullptr, lPath, MAX_PATH);
    if (lLength == 0 || lLength >= MAX_PATH)
        return {};
    return fs::path(lPath).parent_path().generic_string();
}

TStandinLibrary::TStandinLibrary(std::string aFileName, std::string aScriptEnv, std::string aLogEnv)
    : FFileName(std::move(aFileName)), FScriptEnv(std::move(aScriptEnv)),
      FLogEnv(std::move(aLogEnv)) {
    static int sCount = 0;
    const fs::path lDir =
        fs::temp_directory_path() /
        ("vartek-gpu-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++sCount));
    fs::remove_all(lDir);
    fs::create_directories(lDir);
    FDir = lDir.generic_string();
    SetScript("");
    SetVariable(FScriptEnv, ScriptPath());
    SetVariable(FLogEnv, LogPath());
}

TStandinLibrary::~TStandinLibrary() {
    Remove();
    SetVariable(FScriptEnv, "");
    SetVariable(FLogEnv, "");
    std::error_code lIgnored;
    fs::remove_all(FDir, lIgnored);
}

void TStandinLibrary::InstallFile(const std::string& aBuiltFile) {
    const std::string lDir = GpuLibraryDir();
    if (lDir.empty())
        throw std::runtime_error("the test's own folder is unknown");
    const fs::path lTarget = fs::path(lDir) / FFileName;
    const fs::path lTemporary = lTarget.string() + ".new";
    fs::copy_file(aBuiltFile, lTemporary, fs::copy_options::overwrite_existing);
    fs::rename(lTemporary, lTarget);
}

bool TStandinLibrary::Mapped() const {
    return ::GetModuleHandleA(FFileName.c_str()) != nullptr;
}

TStandinGate::TStandinGate() {
    static int sCount = 0;
    FName = "Local\\vartek-gpu-gate-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++sCount);
    FSem = ::CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, FName.c_str());
}

TStandinGate::~TStandinGate() {
    if (!Valid())
        return;
    Release(100); // nothing stays stuck behind a failed test
    ::CloseHandle(static_cast<HANDLE>(FSem));
}

bool TStandinGate::Valid() const {
    return FSem != nullptr;
}

void TStandinGate::Release(int aCalls) const {
    ::ReleaseSemaphore(static_cast<HANDLE>(FSem), aCalls, nullptr);
}

} // namespace testsupport
