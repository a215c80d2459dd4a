#pragma once
// PCI devices emulated in sysfs the way the kernel lays them out: each device
// a folder under /sys/devices/pci0000:00/ (behind its root port when it has
// one) with class, vendor, device, revision and subsystem ids, its link in
// /sys/bus/pci/devices/ and, when a driver runs it, the driver links both
// ways. The process must run under umockdev-wrapper, which shows the testbed
// as /sys to the unmodified code.

#include <cstdint>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace testsupport {

struct TEmulatedPciDevice {
    std::string Address; // "0000:01:00.0"
    uint16_t Vendor = 0;
    uint16_t Device = 0;
    uint8_t Revision = 0;
    uint16_t SubsystemVendor = 0;
    uint16_t SubsystemDevice = 0;
    uint32_t Class = 0x030000; // VGA controller
    std::string Driver;        // "amdgpu", "nvidia", ...; empty: none bound
    std::string Bridge;        // root port it sits behind ("0000:00:01.0"); empty: root bus
};

class TEmulatedPciBus {
  public:
    // A testbed of its own, or one shared with other emulated hardware.
    TEmulatedPciBus();
    explicit TEmulatedPciBus(UMockdevTestbed* aTestbed);
    ~TEmulatedPciBus();
    TEmulatedPciBus(const TEmulatedPciBus&) = delete;
    TEmulatedPciBus& operator=(const TEmulatedPciBus&) = delete;

    // True when the umockdev preload library is active in this process.
    static bool PreloadActive();

    // Adds the device (and its root port, the first time one is named);
    // returns its sysfs path, e.g. "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0".
    std::string AddDevice(const TEmulatedPciDevice& aDevice);

    UMockdevTestbed* Testbed() const { return FTestbed; }

  private:
    std::string DevicePath(const std::string& aParent, const TEmulatedPciDevice& aDevice);
    std::string BridgePath(const std::string& aBridge);
    void BindDriver(const std::string& aSysPath, const TEmulatedPciDevice& aDevice);
    void UseBusSubsystem(const std::string& aSysPath);

    UMockdevTestbed* FTestbed = nullptr;
    bool FOwnsTestbed = false;
    std::string FRoot; // the testbed's folder that stands for "/"
};

} // namespace testsupport
