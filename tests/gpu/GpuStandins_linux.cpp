// The stand-ins on Linux: symbolic links in the folder on LD_LIBRARY_PATH,
// POSIX semaphores for the gates.
#include "gpu/GpuStandins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <semaphore.h>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

const char* const kNvmlFileName = "libnvidia-ml.so.1";
const char* const kAdlFileName = "libatiadlxx.so";

namespace {

std::string RequireLibraryDir() {
    const std::string lDir = GpuLibraryDir();
    if (lDir.empty())
        throw std::runtime_error("VARTEK_GPU_LIBDIR is not set: run through ctest");
    fs::create_directories(lDir);
    return lDir;
}

} // namespace

std::string GpuLibraryDir() {
    const char* lDir = std::getenv("VARTEK_GPU_LIBDIR");
    return lDir != nullptr ? lDir : "";
}

TStandinLibrary::TStandinLibrary(std::string aFileName, std::string aScriptEnv, std::string aLogEnv)
    : FFileName(std::move(aFileName)), FScriptEnv(std::move(aScriptEnv)),
      FLogEnv(std::move(aLogEnv)) {
    std::string lTemplate = (fs::temp_directory_path() / "vartek-gpu-XXXXXX").string();
    if (mkdtemp(lTemplate.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FDir = lTemplate;
    SetScript("");
    setenv(FScriptEnv.c_str(), ScriptPath().c_str(), 1);
    setenv(FLogEnv.c_str(), LogPath().c_str(), 1);
}

TStandinLibrary::~TStandinLibrary() {
    Remove();
    unsetenv(FScriptEnv.c_str());
    unsetenv(FLogEnv.c_str());
    std::error_code lIgnored;
    fs::remove_all(FDir, lIgnored);
}

void TStandinLibrary::InstallFile(const std::string& aBuiltFile) {
    const fs::path lTarget = fs::path(RequireLibraryDir()) / FFileName;
    const fs::path lTemporary = lTarget.string() + ".new";
    std::error_code lIgnored;
    fs::remove(lTemporary, lIgnored);
    fs::create_symlink(aBuiltFile, lTemporary);
    fs::rename(lTemporary, lTarget);
}

bool TStandinLibrary::Mapped() const {
    std::ifstream lMaps("/proc/self/maps");
    for (std::string lLine; std::getline(lMaps, lLine);)
        if (lLine.size() >= FFileName.size() &&
            lLine.compare(lLine.size() - FFileName.size(), FFileName.size(), FFileName) == 0)
            return true;
    return false;
}

TStandinGate::TStandinGate() {
    static int sCount = 0;
    FName = "/vartek-gpu-gate-" + std::to_string(getpid()) + "-" + std::to_string(++sCount);
    sem_unlink(FName.c_str());
    FSem = sem_open(FName.c_str(), O_CREAT | O_EXCL, 0600, 0);
}

TStandinGate::~TStandinGate() {
    if (!Valid())
        return;
    Release(100); // nothing stays stuck behind a failed test
    sem_close(static_cast<sem_t*>(FSem));
    sem_unlink(FName.c_str());
}

bool TStandinGate::Valid() const {
    return FSem != SEM_FAILED;
}

void TStandinGate::Release(int aCalls) const {
    for (int i = 0; i < aCalls; ++i)
        sem_post(static_cast<sem_t*>(FSem));
}

void RestartWithGpuLibraryDir(char** argv, bool aUnderUmockdev) {
    if (!GpuLibraryDir().empty())
        return;
    std::string lTemplate = (fs::temp_directory_path() / "vartek-gpulib-XXXXXX").string();
    if (mkdtemp(lTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const char* lOld = std::getenv("LD_LIBRARY_PATH");
    const std::string lPath = lOld && *lOld ? lTemplate + ":" + lOld : lTemplate;
    setenv("LD_LIBRARY_PATH", lPath.c_str(), 1);
    setenv("VARTEK_GPU_LIBDIR", lTemplate.c_str(), 1);
    setenv("VARTEK_GPU_LIBDIR_MADE", "1", 1);
    std::vector<char*> lArgs;
    if (aUnderUmockdev)
        lArgs.push_back(const_cast<char*>("umockdev-wrapper"));
    std::string lSelf = fs::read_symlink("/proc/self/exe").string();
    lArgs.push_back(lSelf.data());
    for (char** lArg = argv + 1; *lArg != nullptr; ++lArg)
        lArgs.push_back(*lArg);
    lArgs.push_back(nullptr);
    execvp(lArgs[0], lArgs.data());
    std::perror(lArgs[0]);
    std::exit(1);
}

void RemoveRestartedGpuLibraryDir() {
    const std::string lDir = GpuLibraryDir();
    std::error_code lIgnored;
    if (!lDir.empty() && std::getenv("VARTEK_GPU_LIBDIR_MADE") != nullptr)
        fs::remove_all(lDir, lIgnored);
}

} // namespace testsupport
