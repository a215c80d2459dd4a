// Cost of one AMD reading pass over twelve amdgpu cards (GPUusageAMD for
// each, the driver's sensor files emulated under umockdev) against the plain
// reads of the same files (open, read, close of each, nothing parsed).
//
// Prints CPU time per pass of both and their ratio. Goal: the pass costs at
// most 1.5 times the plain reads. Both go through the same emulation, which
// redirects every file access, so it weighs on both sides alike.
//
// Runs itself under umockdev-wrapper when started without it.

#include "gpu/EmulatedAmdgpu.h"
#include "gpu/ProcessorUsage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using testsupport::TEmulatedAmdgpu;
using testsupport::TEmulatedCard;

namespace {

constexpr int kCards = 12;
constexpr int kBlocks = 7;
constexpr int kPasses = 200;

double CpuSeconds() {
    timespec lNow{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &lNow);
    return static_cast<double>(lNow.tv_sec) + static_cast<double>(lNow.tv_nsec) * 1e-9;
}

bool PreloadActive() {
    const char* lPreload = std::getenv("LD_PRELOAD");
    return lPreload != nullptr && std::strstr(lPreload, "libumockdev-preload") != nullptr;
}

// The files one reading of a Polaris card opens.
std::vector<std::string> FilesOfAPass(const TEmulatedAmdgpu& aSysfs) {
    std::vector<std::string> lFiles;
    for (int lCard = 0; lCard < kCards; ++lCard) {
        const std::string lDevice = TEmulatedAmdgpu::DeviceDir(lCard);
        const std::string lHwmon = aSysfs.HwmonDir(lCard);
        for (const char* lName : {"/gpu_busy_percent", "/pp_dpm_sclk", "/pp_dpm_mclk"})
            lFiles.push_back(lDevice + lName);
        for (const char* lName : {"/temp1_input", "/pwm1", "/pwm1_max"})
            lFiles.push_back(lHwmon + lName);
    }
    return lFiles;
}

long PlainPass(const std::vector<std::string>& aFiles) {
    long lBytes = 0;
    char lBuffer[4096];
    for (const std::string& lFile : aFiles) {
        const int lFd = open(lFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (lFd < 0)
            continue;
        ssize_t lRead;
        while ((lRead = read(lFd, lBuffer, sizeof lBuffer)) > 0)
            lBytes += lRead;
        close(lFd);
    }
    return lBytes;
}

long TelemetryPass() {
    long lSum = 0;
    for (int lCard = 0; lCard < kCards; ++lCard) {
        int lLoad, lTemp, lGpu, lMem, lFan;
        GPUusageAMD(static_cast<uint8_t>(lCard), lLoad, lTemp, lGpu, lMem, lFan);
        lSum += lLoad + lTemp + lGpu + lMem + lFan;
    }
    return lSum;
}

} // namespace

int main(int, char** argv) {
    if (!PreloadActive()) {
        std::vector<char*> lArgs{const_cast<char*>("umockdev-wrapper"), argv[0], nullptr};
        execvp(lArgs[0], lArgs.data());
        std::perror("umockdev-wrapper");
        return 1;
    }
    TEmulatedAmdgpu lSysfs;
    for (int lCard = 0; lCard < kCards; ++lCard) {
        char lAddress[16];
        std::snprintf(lAddress, sizeof lAddress, "0000:%02x:00.0", lCard + 1);
        lSysfs.AddCard(TEmulatedCard::Polaris(lAddress, 90 + lCard % 10));
    }
    const std::vector<std::string> lFiles = FilesOfAPass(lSysfs);
    const long lExpected = TelemetryPass(); // lists the cards once, as the program does
    if (!Initialize_AMD_OK || AMD_Source() != TAmdSource::Amdgpu || lExpected <= 0) {
        std::printf("the emulated cards were not read\n");
        return 1;
    }

    double lBestPlain = 1e9, lBestPass = 1e9;
    long lSink = 0;
    for (int lBlock = 0; lBlock < kBlocks; ++lBlock) {
        double lStart = CpuSeconds();
        for (int i = 0; i < kPasses; ++i)
            lSink += PlainPass(lFiles);
        lBestPlain = std::min(lBestPlain, (CpuSeconds() - lStart) / kPasses);
        lStart = CpuSeconds();
        for (int i = 0; i < kPasses; ++i)
            lSink += TelemetryPass();
        lBestPass = std::min(lBestPass, (CpuSeconds() - lStart) / kPasses);
    }
    std::printf("%d amdgpu cards, %zu files per pass, best of %d blocks of %d passes\n", kCards,
                lFiles.size(), kBlocks, kPasses);
    std::printf("plain reads      : %8.1f us CPU per pass\n", lBestPlain * 1e6);
    std::printf("telemetry pass   : %8.1f us CPU per pass\n", lBestPass * 1e6);
    std::printf("ratio            : %8.2f (goal <= 1.5)\n", lBestPass / lBestPlain);
    return lSink == 0 ? 1 : 0;
}
