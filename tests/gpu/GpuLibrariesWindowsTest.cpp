// Where the Windows build looks for the vendors' libraries: beside the
// program and in the system folder, then NVIDIA's own folder; never in the
// current folder or along PATH, where anyone could leave an nvml.dll.
#include "gpu/GpuStandins.h"
#include "gpu/ProcessorUsage.h"
#include "platform/GpuLibraries.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

namespace fs = std::filesystem;

using testsupport::TNvmlStandin;

namespace {

const char kCard[] = "device bus=0000:01:00.0 util=87/12 temp=64\n";

int ReadLoad() {
    int v[8];
    GPUusageNVIDIA(0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return v[0];
}

TEST(GpuLibrariesWindowsTest, SystemFolderFirstThenNvidiasOwn) {
    const std::vector<std::string> lNvml = platform::nvmlLibraryPlaces();
    ASSERT_EQ(lNvml.size(), 2u);
    EXPECT_EQ(lNvml[0], "nvml.dll");
    const std::string lNvsmi = "\\NVIDIA Corporation\\NVSMI\\nvml.dll";
    ASSERT_GT(lNvml[1].size(), lNvsmi.size());
    EXPECT_EQ(lNvml[1].substr(lNvml[1].size() - lNvsmi.size()), lNvsmi);
    EXPECT_EQ(lNvml[1].substr(1, 2), ":\\") << lNvml[1];
    EXPECT_EQ(platform::adlLibraryPlaces(), std::vector<std::string>{"atiadlxx.dll"});
}

TEST(GpuLibrariesWindowsTest, LibraryInTheCurrentFolderOrOnPathIsNotLoaded) {
    NVIDIA_Shutdown();
    TNvmlStandin lNvml;
    lNvml.SetScript(kCard);
    // A working copy where only the current folder and PATH lead.
    const fs::path lPlanted =
        fs::temp_directory_path() / ("vartek-planted-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(lPlanted);
    fs::copy_file(fs::path(testsupport::GpuLibraryDir()) / "nvml.dll", lPlanted / "nvml.dll",
                  fs::copy_options::overwrite_existing);
    lNvml.Remove();
    const fs::path lOldFolder = fs::current_path();
    char lOldPath[32768] = {};
    ::GetEnvironmentVariableA("PATH", lOldPath, sizeof lOldPath);
    fs::current_path(lPlanted);
    ::SetEnvironmentVariableA("PATH", (lPlanted.string() + ";" + lOldPath).c_str());

    EXPECT_EQ(ReadLoad(), -1);
    EXPECT_FALSE(Initialize_NVIDIA_OK);
    EXPECT_TRUE(lNvml.Calls().empty());

    ::SetEnvironmentVariableA("PATH", lOldPath);
    fs::current_path(lOldFolder);
    std::error_code lIgnored;
    fs::remove_all(lPlanted, lIgnored);

    // Beside the program it is found.
    lNvml.Install(testsupport::TNvmlVariant::Current);
    EXPECT_EQ(ReadLoad(), 87);
    NVIDIA_Shutdown();
}

} // namespace
