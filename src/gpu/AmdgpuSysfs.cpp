#include "gpu/AmdgpuSysfs.h"

#include "gpu/TelemetryUnits.h"
#include "platform/GpuSysfs.h"

#include <initializer_list>

namespace {

bool ReadNumber(const std::string& aPath, long long& aValue) {
    std::string lText;
    return platform::readSysfsFile(aPath, lText) && ParseSysfsInteger(lText, aValue);
}

// The engine or memory clock: the hwmon frequency (Hz) where the card has
// one, else the marked level of the DPM table.
int ReadClock(bool aHasFreq, const std::string& aFreqPath, const std::string& aDpmPath) {
    long long lHertz = 0;
    if (aHasFreq && ReadNumber(aFreqPath, lHertz))
        return HertzToMHz(lHertz);
    std::string lTable;
    if (!platform::readSysfsFile(aDpmPath, lTable))
        return -1;
    return CurrentDpmClockMHz(lTable);
}

// The board's power draw: the driver's average where it keeps one, else
// the present value newer kernels give in its place (both microwatts).
int ReadPower(const std::string& aHwmonDir) {
    long long lMicrowatts = 0;
    for (const char* lName : {"/power1_average", "/power1_input"})
        if (ReadNumber(aHwmonDir + lName, lMicrowatts))
            return MicrowattsToWatts(lMicrowatts);
    return -1;
}

} // namespace

bool TAmdgpuSysfs::Open() {
    FCards.clear();
    for (const platform::TAmdgpuCardFiles& lFiles : platform::amdgpuCards()) {
        TCard lCard;
        lCard.PciAddress = lFiles.PciAddress;
        lCard.DeviceDir = lFiles.DeviceDir;
        lCard.HwmonDir = lFiles.HwmonDir;
        if (!lCard.HwmonDir.empty()) {
            lCard.HasFreq1 = platform::sysfsFileExists(lCard.HwmonDir + "/freq1_input");
            lCard.HasFreq2 = platform::sysfsFileExists(lCard.HwmonDir + "/freq2_input");
        }
        FCards.push_back(std::move(lCard));
    }
    return !FCards.empty();
}

void TAmdgpuSysfs::Close() {
    FCards.clear();
}

TAmdgpuReading TAmdgpuSysfs::Read(int aIndex) const {
    if (aIndex < 0 || aIndex >= Count())
        return {};
    return Read(FCards[static_cast<std::size_t>(aIndex)]);
}

TAmdgpuReading TAmdgpuSysfs::Read(const std::string& aPciAddress) const {
    for (const TCard& lCard : FCards)
        if (lCard.PciAddress == aPciAddress)
            return Read(lCard);
    return {};
}

TAmdgpuReading TAmdgpuSysfs::Read(const TCard& lCard) {
    TAmdgpuReading lReading;
    long long lValue = 0;
    if (ReadNumber(lCard.DeviceDir + "/gpu_busy_percent", lValue) && lValue >= 0 && lValue <= 100)
        lReading.GPU_usage = static_cast<int>(lValue);
    lReading.GPU_freq = ReadClock(lCard.HasFreq1, lCard.HwmonDir + "/freq1_input",
                                  lCard.DeviceDir + "/pp_dpm_sclk");
    lReading.Mem_freq = ReadClock(lCard.HasFreq2, lCard.HwmonDir + "/freq2_input",
                                  lCard.DeviceDir + "/pp_dpm_mclk");
    if (lCard.HwmonDir.empty())
        return lReading;
    if (ReadNumber(lCard.HwmonDir + "/temp1_input", lValue))
        lReading.Temperature = MillidegreesToCelsius(lValue);
    long long lPwmMax = 0;
    if (ReadNumber(lCard.HwmonDir + "/pwm1", lValue) &&
        ReadNumber(lCard.HwmonDir + "/pwm1_max", lPwmMax))
        lReading.FanSpeed = PwmToPercent(lValue, lPwmMax);
    lReading.Power = ReadPower(lCard.HwmonDir);
    return lReading;
}
