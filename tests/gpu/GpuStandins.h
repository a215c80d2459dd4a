#pragma once
// The stand-in vendor libraries of tests/gpu/standin, put where the
// program's own loader finds them, with their scripts and call logs (the
// script format is in the head comments of StandinScript.h, NvmlStandin.c
// and AdlStandin.c).
//
// Linux: the libraries go into the folder named by VARTEK_GPU_LIBDIR, which
// must also be on LD_LIBRARY_PATH from the start of the process: the loader
// reads that variable only once. vartek_add_gpu_test (tests/gpu/CMakeLists.txt)
// sets both; a benchmark or tool calls RestartWithGpuLibraryDir first.
// Windows: they are copied beside the test's executable, which
// vartek_add_gpu_test puts in a folder of its own.
// One stand-in object of each vendor at a time.
#include <string>
#include <vector>

namespace testsupport {

// The vendors' file names on this system.
extern const char* const kNvmlFileName;
extern const char* const kAdlFileName;

enum class TNvmlVariant {
    Current,      // versioned (_v2) entry points, lookup by bus id, names
    Legacy,       // unversioned names only, as very old drivers export
    WithoutPower, // Current without nvmlDeviceGetPowerUsage
};

class TStandinLibrary {
  public:
    TStandinLibrary(const TStandinLibrary&) = delete;
    TStandinLibrary& operator=(const TStandinLibrary&) = delete;
    virtual ~TStandinLibrary();

    // As on a rig without the driver. The program must have unloaded it.
    void Remove();
    // Replaces the script; the library reads it on every call.
    void SetScript(const std::string& aText) const;
    // The call log, one call (or "load" / "unload") per line.
    std::vector<std::string> Calls() const;
    // Calls whose line starts with aPrefix.
    int CountCalls(const std::string& aPrefix) const;
    void ClearCalls() const;
    // True while the library is loaded into this process.
    bool Mapped() const;

    std::string ScriptPath() const { return FDir + "/script"; }
    std::string LogPath() const { return FDir + "/calls"; }

  protected:
    TStandinLibrary(std::string aFileName, std::string aScriptEnv, std::string aLogEnv);
    void InstallFile(const std::string& aBuiltFile);

  private:
    std::string FFileName;
    std::string FScriptEnv;
    std::string FLogEnv;
    std::string FDir;
};

// libnvidia-ml.so.1 or nvml.dll; NVML_STANDIN_SCRIPT and NVML_STANDIN_LOG are
// set while the object lives.
class TNvmlStandin : public TStandinLibrary {
  public:
    explicit TNvmlStandin(TNvmlVariant aVariant = TNvmlVariant::Current);
    // Puts another variant in place. The program must have unloaded it.
    void Install(TNvmlVariant aVariant);
};

// libatiadlxx.so or atiadlxx.dll; ADL_STANDIN_SCRIPT and ADL_STANDIN_LOG are
// set while the object lives.
class TAdlStandin : public TStandinLibrary {
  public:
    TAdlStandin();
};

// A named semaphore (POSIX; Windows' own there) for a stand-in's "block" and
// "init_block" lines:
// the calls that wait on it hang until the test lets them through, as calls
// into a stuck driver do. Whatever is still held is let go at the end.
class TStandinGate {
  public:
    TStandinGate();
    ~TStandinGate();
    TStandinGate(const TStandinGate&) = delete;
    TStandinGate& operator=(const TStandinGate&) = delete;
    bool Valid() const;
    const std::string& Name() const { return FName; }
    // Lets aCalls waiting calls through.
    void Release(int aCalls) const;

  private:
    std::string FName;
    void* FSem;
};

// The folder the stand-ins go into; on Linux empty when the process was not
// started with one.
std::string GpuLibraryDir();

// Linux only. When the process has no stand-in folder yet: makes one, puts it on
// LD_LIBRARY_PATH and VARTEK_GPU_LIBDIR and runs the program again (under
// umockdev-wrapper when aUnderUmockdev). Returns only when nothing needed
// doing; a failed restart ends the process.
void RestartWithGpuLibraryDir(char** argv, bool aUnderUmockdev);

// Removes the folder RestartWithGpuLibraryDir made, at the end of the run.
void RemoveRestartedGpuLibraryDir();

} // namespace testsupport
