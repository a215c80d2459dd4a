#pragma once
// Watchdog-like USB devices emulated at the kernel interface: umockdev puts
// their usbfs nodes (device and configuration descriptors) under /dev/bus/usb
// and answers their ioctls, so the real libusb talks to them. The process
// must run under umockdev-wrapper. One instance at a time per process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace testsupport {

// The steps of a command, as the device sees them.
enum class TUsbStage { Configure, Claim, Transfer, Release, ReadString };

// One control request that reached a device with a data stage of its own
// (wLength) and the timeout the host gave it.
struct TControlRequest {
    int Device = 0; // as numbered by AddDevice
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    uint32_t Timeout = 0;
    bool operator==(const TControlRequest&) const = default;
};

// A configuration, claim or release with its configuration or interface
// number, or a vendor transfer (Value 0), in the order they happened.
struct TUsbCall {
    int Device = 0;
    TUsbStage Stage = TUsbStage::Configure;
    unsigned Value = 0;
    bool operator==(const TUsbCall&) const = default;
};

class TEmulatedWatchdog {
  public:
    static constexpr uint16_t kVid = 0x16c0;
    static constexpr uint16_t kPid = 0x03e8;
    static constexpr int kAnyDevice = -1;

    // An empty bus: no device at all until AddDevice.
    TEmulatedWatchdog();
    ~TEmulatedWatchdog();
    TEmulatedWatchdog(const TEmulatedWatchdog&) = delete;
    TEmulatedWatchdog& operator=(const TEmulatedWatchdog&) = delete;

    // True when the umockdev preload library is active in this process.
    static bool PreloadActive();
    // Without the preload, runs the program again under umockdev-wrapper
    // with the same arguments (and never returns); with it, returns.
    static void RestartUnderWrapper(char** argv);

    // Plugs in a device and returns its number (0, 1, ...). Texts are UTF-8;
    // an empty one leaves its string index at 0, as on a device without it.
    int AddDevice(uint16_t aVid = kVid, uint16_t aPid = kPid,
                  const std::string& aProduct = "WatchDog",
                  const std::string& aManufacturer = "Vartek", const std::string& aSerial = "");

    // The next call of that stage (on any device, or on aDevice) fails with
    // -1 and aErrno; libusb turns that into -aErrno and its own text.
    void FailNext(TUsbStage aStage, int aErrno, int aDevice = kAnyDevice);

    // The node of aDevice goes away right after the next bus scan has read it,
    // so the following usb_open gets no file (libusb still hands back a handle).
    void VanishAfterScan(int aDevice);

    // Vendor and class requests only (descriptor reads are left out).
    std::vector<TControlRequest> Requests() const;
    // Called for each such request as it arrives, on umockdev's worker
    // thread while the client waits in its ioctl(); set before any traffic.
    void OnRequest(std::function<void(const TControlRequest&)> aObserver);
    std::vector<TUsbCall> Calls() const;
    void ClearRecords();

    // File descriptors of this process still open on the emulated nodes.
    int OpenNodes() const;

    std::string BusDirName() const { return FBusDir; }
    // For other emulated devices of the same process (umockdev serves one
    // testbed per process).
    UMockdevTestbed* Testbed() const { return FTestbed; }
    std::string FileName(int aDevice) const;

  private:
    struct TDevice;
    static int HandleIoctl(UMockdevIoctlBase* aHandler, UMockdevIoctlClient* aClient,
                           void* aDevice);
    int Control(TDevice& aDevice, UMockdevIoctlClient* aClient, int& aErrno);
    bool TakeFailure(TUsbStage aStage, int aDevice, int& aErrno);
    void Vanish(TDevice& aDevice);

    UMockdevTestbed* FTestbed = nullptr;
    std::string FRoot;
    std::string FBusDir;
    std::vector<TDevice*> FDevices;

    struct TFailure {
        TUsbStage Stage;
        int Errno;
        int Device;
    };
    mutable std::mutex FLock; // the ioctl handlers run on umockdev's worker thread
    std::vector<TFailure> FFailures;
    std::vector<TControlRequest> FRequests;
    std::vector<TUsbCall> FCalls;
    std::function<void(const TControlRequest&)> FOnRequest;
};

} // namespace testsupport
