#include "device/EmulatedWatchdog.h"

// Before any Qt header: glib names a member "signals", which Qt defines away.
#include <umockdev.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <linux/usbdevice_fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uint8_t kDirIn = 0x80;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptor = 3;
constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kSerialIndex = 3;

// libusb keeps the devices of a bus it knows by their file names, with the
// descriptors it read first; a fresh bus number per testbed keeps one test's
// devices from standing in for the next one's.
std::atomic<int> gNextBus{1};

std::string Format3(int aNumber) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "%03d", aNumber);
    return lText;
}

void AppendHex(std::string& aText, std::initializer_list<int> aBytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int lByte : aBytes) {
        aText += kDigits[(lByte >> 4) & 0xF];
        aText += kDigits[lByte & 0xF];
    }
}

// The usbfs node's content: device descriptor (words in host order, as the
// kernel gives them), then one configuration with one vendor interface.
std::string NodeContent(uint16_t aVid, uint16_t aPid, int aManufacturer, int aProduct,
                        int aSerial) {
    std::string lHex;
    AppendHex(lHex, {18, 1, 0x10, 0x01, 0xFF, 0, 0, 8, aVid & 0xFF, aVid >> 8, aPid & 0xFF,
                     aPid >> 8, 0x00, 0x01, aManufacturer, aProduct, aSerial, 1});
    AppendHex(lHex, {9, 2, 18, 0, 1, 1, 0, 0x80, 50});
    AppendHex(lHex, {9, 4, 0, 0, 0, 0xFF, 0, 0, 0});
    return lHex;
}

// UTF-8 in, UTF-16LE out, as a device stores its strings.
std::vector<uint8_t> StringDescriptor(const std::string& aText) {
    const std::u16string lUnits = QString::fromStdString(aText).toStdU16String();
    std::vector<uint8_t> lDesc{static_cast<uint8_t>(2 + 2 * lUnits.size()), kStringDescriptor};
    for (char16_t lUnit : lUnits) {
        lDesc.push_back(static_cast<uint8_t>(lUnit & 0xFF));
        lDesc.push_back(static_cast<uint8_t>(lUnit >> 8));
    }
    return lDesc;
}

// Resolves the argument of an ioctl as a T in the client's memory.
template <typename T> UMockdevIoctlData* ResolveArg(UMockdevIoctlClient* aClient) {
    return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(aClient), 0, sizeof(T),
                                       nullptr);
}

} // namespace

struct TEmulatedWatchdog::TDevice {
    TEmulatedWatchdog* Owner = nullptr;
    int Index = 0;
    int DevNum = 0;
    std::string FileName;
    std::string DevNode;  // as the program sees it
    std::string NodePath; // inside the testbed
    std::string Manufacturer, Product, Serial;
    UMockdevIoctlBase* Handler = nullptr;
    bool VanishPending = false;
};

TEmulatedWatchdog::TEmulatedWatchdog()
    : FTestbed(umockdev_testbed_new()), FBusDir(Format3(gNextBus++)) {
    gchar* lRoot = umockdev_testbed_get_root_dir(FTestbed);
    FRoot = lRoot;
    g_free(lRoot);
    // An existing (empty) /dev/bus/usb keeps the scan inside the testbed even
    // before the first device: umockdev falls back to the real /dev otherwise.
    g_mkdir_with_parents((FRoot + "/dev/bus/usb").c_str(), 0755);
}

TEmulatedWatchdog::~TEmulatedWatchdog() {
    for (TDevice* lDevice : FDevices)
        umockdev_testbed_detach_ioctl(FTestbed, lDevice->DevNode.c_str(), nullptr);
    g_object_unref(FTestbed); // removes the whole testbed folder
    for (TDevice* lDevice : FDevices) {
        g_object_unref(lDevice->Handler);
        delete lDevice;
    }
}

bool TEmulatedWatchdog::PreloadActive() {
    const char* lPreload = std::getenv("LD_PRELOAD");
    return lPreload != nullptr && std::strstr(lPreload, "libumockdev-preload") != nullptr;
}

void TEmulatedWatchdog::RestartUnderWrapper(char** argv) {
    if (PreloadActive())
        return;
    std::vector<char*> lArgs{const_cast<char*>("umockdev-wrapper")};
    for (char** lArg = argv; *lArg != nullptr; ++lArg)
        lArgs.push_back(*lArg);
    lArgs.push_back(nullptr);
    execvp(lArgs[0], lArgs.data());
    std::perror("umockdev-wrapper");
    std::exit(1);
}

int TEmulatedWatchdog::AddDevice(uint16_t aVid, uint16_t aPid, const std::string& aProduct,
                                 const std::string& aManufacturer, const std::string& aSerial) {
    auto* lDevice = new TDevice;
    lDevice->Owner = this;
    lDevice->Index = static_cast<int>(FDevices.size());
    lDevice->DevNum = lDevice->Index + 2; // 1 is the root hub on a real bus
    lDevice->FileName = Format3(lDevice->DevNum);
    lDevice->DevNode = "/dev/bus/usb/" + FBusDir + "/" + lDevice->FileName;
    lDevice->NodePath = FRoot + lDevice->DevNode;
    lDevice->Manufacturer = aManufacturer;
    lDevice->Product = aProduct;
    lDevice->Serial = aSerial;
    FDevices.push_back(lDevice);

    const std::string lNum = std::to_string(lDevice->DevNum);
    const std::string lRecord =
        "P: /devices/usb" + FBusDir + "/" + FBusDir + "-" + lNum + "\n" +
        "N: " + lDevice->DevNode.substr(5) + "=" +
        NodeContent(aVid, aPid, aManufacturer.empty() ? 0 : kManufacturerIndex,
                    aProduct.empty() ? 0 : kProductIndex, aSerial.empty() ? 0 : kSerialIndex) +
        "\n" + "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + lDevice->DevNode + "\n" +
        "A: busnum=" + std::to_string(std::stoi(FBusDir)) + "\nA: devnum=" + lNum + "\n";
    GError* lError = nullptr;
    if (!umockdev_testbed_add_from_string(FTestbed, lRecord.c_str(), &lError))
        throw std::runtime_error(std::string("umockdev: ") + lError->message);

    lDevice->Handler = umockdev_ioctl_base_new();
    g_signal_connect(lDevice->Handler, "handle-ioctl", G_CALLBACK(&TEmulatedWatchdog::HandleIoctl),
                     lDevice);
    if (!umockdev_testbed_attach_ioctl(FTestbed, lDevice->DevNode.c_str(), lDevice->Handler,
                                       &lError))
        throw std::runtime_error(std::string("umockdev: ") + lError->message);
    return lDevice->Index;
}

void TEmulatedWatchdog::FailNext(TUsbStage aStage, int aErrno, int aDevice) {
    std::lock_guard lGuard(FLock);
    FFailures.push_back({aStage, aErrno, aDevice});
}

void TEmulatedWatchdog::VanishAfterScan(int aDevice) {
    std::lock_guard lGuard(FLock);
    FDevices.at(aDevice)->VanishPending = true;
}

std::vector<TControlRequest> TEmulatedWatchdog::Requests() const {
    std::lock_guard lGuard(FLock);
    return FRequests;
}

std::vector<TUsbCall> TEmulatedWatchdog::Calls() const {
    std::lock_guard lGuard(FLock);
    return FCalls;
}

void TEmulatedWatchdog::OnRequest(std::function<void(const TControlRequest&)> aObserver) {
    std::lock_guard lGuard(FLock);
    FOnRequest = std::move(aObserver);
}

void TEmulatedWatchdog::ClearRecords() {
    std::lock_guard lGuard(FLock);
    FRequests.clear();
    FCalls.clear();
}

std::string TEmulatedWatchdog::FileName(int aDevice) const {
    return FDevices.at(aDevice)->FileName;
}

int TEmulatedWatchdog::OpenNodes() const {
    const std::string lPrefix = FRoot + "/dev/bus/usb/";
    int lCount = 0;
    DIR* lDir = opendir("/proc/self/fd");
    if (lDir == nullptr)
        return -1;
    while (dirent* lEntry = readdir(lDir)) {
        char lTarget[4096];
        const std::string lLink = std::string("/proc/self/fd/") + lEntry->d_name;
        const ssize_t lLength = readlink(lLink.c_str(), lTarget, sizeof lTarget - 1);
        if (lLength > 0 && std::string(lTarget, lLength).rfind(lPrefix, 0) == 0)
            ++lCount;
    }
    closedir(lDir);
    return lCount;
}

bool TEmulatedWatchdog::TakeFailure(TUsbStage aStage, int aDevice, int& aErrno) {
    for (auto lIt = FFailures.begin(); lIt != FFailures.end(); ++lIt) {
        if (lIt->Stage == aStage && (lIt->Device == kAnyDevice || lIt->Device == aDevice)) {
            aErrno = lIt->Errno;
            FFailures.erase(lIt);
            return true;
        }
    }
    return false;
}

// Leaves a socket file where the node was: it exists, but open() on it
// fails with ENXIO even for root, like a node whose device has gone.
void TEmulatedWatchdog::Vanish(TDevice& aDevice) {
    aDevice.VanishPending = false;
    unlink(aDevice.NodePath.c_str());
    const int lSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un lAddress{};
    lAddress.sun_family = AF_UNIX;
    std::snprintf(lAddress.sun_path, sizeof lAddress.sun_path, "%s", aDevice.NodePath.c_str());
    bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress);
    close(lSocket);
}

// Runs on umockdev's worker thread while the client waits in its ioctl().
int TEmulatedWatchdog::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* aClient,
                                   void* aDevice) {
    TDevice& lDevice = *static_cast<TDevice*>(aDevice);
    TEmulatedWatchdog& lSelf = *lDevice.Owner;
    std::lock_guard lGuard(lSelf.FLock);
    const unsigned long lRequest = umockdev_ioctl_client_get_request(aClient);
    long lResult = 0;
    int lErrno = 0;

    auto lSimple = [&](TUsbStage aStage) {
        UMockdevIoctlData* lArg = ResolveArg<unsigned>(aClient);
        lSelf.FCalls.push_back({lDevice.Index, aStage, *reinterpret_cast<unsigned*>(lArg->data)});
        g_object_unref(lArg);
        if (lSelf.TakeFailure(aStage, lDevice.Index, lErrno))
            lResult = -1;
    };

    switch (lRequest) {
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* lArg = ResolveArg<usbdevfs_connectinfo>(aClient);
        auto* lInfo = reinterpret_cast<usbdevfs_connectinfo*>(lArg->data);
        lInfo->devnum = static_cast<unsigned>(lDevice.DevNum);
        lInfo->slow = 0;
        g_object_unref(lArg);
        // The bus scan asks this first, with the node already open.
        if (lDevice.VanishPending)
            lSelf.Vanish(lDevice);
        break;
    }
    case USBDEVFS_SETCONFIGURATION:
        lSimple(TUsbStage::Configure);
        break;
    case USBDEVFS_CLAIMINTERFACE:
        lSimple(TUsbStage::Claim);
        break;
    case USBDEVFS_RELEASEINTERFACE:
        lSimple(TUsbStage::Release);
        break;
    case USBDEVFS_CONTROL:
        lResult = lSelf.Control(lDevice, aClient, lErrno);
        break;
    default: // hub queries and the like: not a hub
        lResult = -1;
        lErrno = ENOTTY;
    }
    umockdev_ioctl_client_complete(aClient, lResult, lErrno);
    return TRUE;
}

int TEmulatedWatchdog::Control(TDevice& aDevice, UMockdevIoctlClient* aClient, int& aErrno) {
    UMockdevIoctlData* lArg = ResolveArg<usbdevfs_ctrltransfer>(aClient);
    const usbdevfs_ctrltransfer lSetup = *reinterpret_cast<usbdevfs_ctrltransfer*>(lArg->data);
    int lResult = 0;

    const bool lStringRead = lSetup.bRequestType == kDirIn && lSetup.bRequest == kGetDescriptor &&
                             (lSetup.wValue >> 8) == kStringDescriptor;
    if (lStringRead) {
        const int lIndex = lSetup.wValue & 0xFF;
        std::vector<uint8_t> lDesc;
        if (lIndex == 0)
            lDesc = {4, kStringDescriptor, 0x09, 0x04}; // US English only
        else if (lIndex == kManufacturerIndex)
            lDesc = StringDescriptor(aDevice.Manufacturer);
        else if (lIndex == kProductIndex)
            lDesc = StringDescriptor(aDevice.Product);
        else if (lIndex == kSerialIndex)
            lDesc = StringDescriptor(aDevice.Serial);
        if (TakeFailure(TUsbStage::ReadString, aDevice.Index, aErrno) || lDesc.empty()) {
            aErrno = aErrno != 0 ? aErrno : EPIPE; // a stall, as for an unknown index
            lResult = -1;
        } else {
            lResult = static_cast<int>(std::min<size_t>(lDesc.size(), lSetup.wLength));
            UMockdevIoctlData* lData = umockdev_ioctl_data_resolve(
                lArg, offsetof(usbdevfs_ctrltransfer, data), lSetup.wLength, nullptr);
            std::memcpy(lData->data, lDesc.data(), lResult);
            g_object_unref(lData);
        }
    } else {
        FRequests.push_back({aDevice.Index, lSetup.bRequestType, lSetup.bRequest, lSetup.wValue,
                             lSetup.wIndex, lSetup.wLength, lSetup.timeout});
        if (FOnRequest)
            FOnRequest(FRequests.back());
        FCalls.push_back({aDevice.Index, TUsbStage::Transfer, 0});
        if (TakeFailure(TUsbStage::Transfer, aDevice.Index, aErrno))
            lResult = -1;
    }
    g_object_unref(lArg);
    return lResult;
}

} // namespace testsupport
