#pragma once
// Graphics cards emulated at the kernel interface: umockdev builds the sysfs
// tree the driver would (/sys/class/drm/cardN with its device link to the
// PCI device under /sys/devices/pci0000:00/..., the driver link, hwmon/
// hwmonN with its sensors), and the unmodified program reads it. The
// process must run under umockdev-wrapper. One instance at a time.
#include <map>
#include <set>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace testsupport {

struct TEmulatedCard {
    std::string PciAddress = "0000:01:00.0";
    std::string Driver = "amdgpu"; // "nvidia", "radeon": a card amdgpu does not run
    std::string Vendor = "0x1002";
    std::string Device = "0x67df";
    // Files of the PCI device's folder: gpu_busy_percent, pp_dpm_sclk, ...
    std::map<std::string, std::string> DeviceFiles;
    bool HasHwmon = true;
    // Files of its hwmon folder: temp1_input, pwm1, pwm1_max, freq1_input, ...
    std::map<std::string, std::string> HwmonFiles;

    // A Radeon RX 580 as amdgpu shows it: load, the DPM tables with the
    // level in use marked, temperature and fan (pwm1 of 255) in hwmon.
    static TEmulatedCard Polaris(const std::string& aPciAddress, int aLoad = 100,
                                 int aTempMillidegrees = 64000, int aSclkMHz = 1340,
                                 int aMclkMHz = 2000, int aPwm = 128);
    // A card of another vendor's driver, with the same kind of files.
    static TEmulatedCard OtherDriver(const std::string& aPciAddress, const std::string& aDriver);
    // The graphics of an APU (a Ryzen with Vega graphics, 1002:15d8) as
    // amdgpu shows it: the northbridge voltage in hwmon (in1, "vddnb"),
    // which the driver shows on APUs only, no fan and no memory clock.
    static TEmulatedCard Apu(const std::string& aPciAddress, int aLoad = 2);
};

// "0: 300Mhz \n1: 600Mhz \n... n: <aMHz>Mhz *\n", the driver's format.
std::string DpmTable(int aCurrentMHz);

class TEmulatedAmdgpu {
  public:
    TEmulatedAmdgpu();
    // The cards join a testbed already made (an emulated watchdog's), as
    // umockdev serves one testbed per process.
    explicit TEmulatedAmdgpu(UMockdevTestbed* aShared);
    ~TEmulatedAmdgpu();
    TEmulatedAmdgpu(const TEmulatedAmdgpu&) = delete;
    TEmulatedAmdgpu& operator=(const TEmulatedAmdgpu&) = delete;

    // Adds a card as /sys/class/drm/card<N>, N counting from 0 in the order
    // of adding (not bus order, as on a real rig). Returns N.
    int AddCard(const TEmulatedCard& aCard);

    // Changes take effect at once and whole: a reader sees the old or the
    // new content, never a mix.
    void SetDeviceFile(int aCard, const std::string& aName, const std::string& aContent);
    void SetHwmonFile(int aCard, const std::string& aName, const std::string& aContent);
    void RemoveDeviceFile(int aCard, const std::string& aName);
    // The card falls off the bus: its PCI device, DRM card and hwmon go.
    void RemoveCard(int aCard);
    void RemoveHwmonFile(int aCard, const std::string& aName);
    // The file stays but cannot be read (EISDIR: works even for root).
    void BreakDeviceFile(int aCard, const std::string& aName);

    // Where the program finds card N's files.
    static std::string DeviceDir(int aCard);
    std::string HwmonDir(int aCard) const;

  private:
    struct TAdded {
        std::string DevicePath; // /sys/devices/...
        std::string CardName;   // cardN
        std::string HwmonPath;  // empty without hwmon
        std::string HwmonName;  // hwmonN
    };
    std::string RealPath(const std::string& aSysPath) const;
    const TAdded& Card(int aCard) const;

    UMockdevTestbed* FTestbed = nullptr;
    std::string FRoot;
    std::map<int, TAdded> FCards;
    std::set<std::string> FBridges;
    int FNextHwmon = 0;
};

} // namespace testsupport
