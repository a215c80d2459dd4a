/*
 * Builds graphics cards as sysfs trees inside a umockdev testbed, so that code reading /sys finds
 * them there. A card starts as a plain description, with maps from file names to contents; adding
 * it writes the device records first and the files after them, and keeps the resulting paths under
 * the card's number. Later changes look the paths up by that number and rewrite, delete or spoil
 * single files, or take the whole card away. The testbed is either its own or shared with other
 * emulated devices.
 */
#include "gpu/EmulatedAmdgpu.h"

// Before any Qt header: glib names a member "signals", which Qt defines away.
#include <umockdev.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A record is umockdev's text form of a device: P is its path below /sys, E a uevent property, A
// an attribute file and L a link. A record that umockdev refuses becomes an exception.
void AddRecord(UMockdevTestbed* aTestbed, const std::string& aRecord) {
    GError* lError = nullptr;
    if (!umockdev_testbed_add_from_string(aTestbed, aRecord.c_str(), &lError)) {
        // The message belongs to the error object, so it is copied before that is freed.
        const std::string lText = lError->message;
        g_error_free(lError);
        throw std::runtime_error("umockdev: " + lText);
    }
}

// The root port a card sits behind: one per bus, as on most boards.
std::string BridgeOf(const std::string& aPciAddress) {
    unsigned lDomain = 0, lBus = 0;
    std::sscanf(aPciAddress.c_str(), "%x:%x", &lDomain, &lBus);
    char lText[32];
    // The mask keeps the bus number within the five bits of a PCI device number, and the lowest
    // bit is always set, so slot 0 is never used: bus 0b gives 0000:00:0b.0 and bus 30 gives
    // 0000:00:11.0.
    std::snprintf(lText, sizeof lText, "%04x:00:%02x.0", lDomain, (lBus & 0x1f) | 0x01);
    return lText;
}

// Takes the domain from the first four characters, so the address must be written in full:
// 0000:01:00.0 gives /devices/pci0000:00. There is no /sys in front, as records leave it out.
std::string RootOf(const std::string& aPciAddress) {
    return "/devices/pci" + aPciAddress.substr(0, 4) + ":00";
}

} // namespace

// The star marks the active level, which comes last whatever its clock. For 1340 the table has
// 300, 600 and 900 as levels 0 to 2 and then "3: 1340Mhz *".
std::string DpmTable(int aCurrentMHz) {
    std::string lTable;
    const int lLevels[] = {300, 600, 900};
    // Counts only the lines written, so the numbers stay without a gap when a fixed clock equals
    // the current one: 600 gives 0 for 300, 1 for 900 and 2 for 600.
    int lLevel = 0;
    for (int lClock : lLevels)
        if (lClock != aCurrentMHz)
            lTable += std::to_string(lLevel++) + ": " + std::to_string(lClock) + "Mhz \n";
    lTable += std::to_string(lLevel) + ": " + std::to_string(aCurrentMHz) + "Mhz *\n";
    return lTable;
}

TEmulatedCard TEmulatedCard::Polaris(const std::string& aPciAddress, int aLoad,
                                     int aTempMillidegrees, int aSclkMHz, int aMclkMHz, int aPwm) {
    TEmulatedCard lCard;
    lCard.PciAddress = aPciAddress;
    lCard.DeviceFiles = {
        {"gpu_busy_percent", std::to_string(aLoad) + "\n"},
        {"pp_dpm_sclk", DpmTable(aSclkMHz)},
        {"pp_dpm_mclk", DpmTable(aMclkMHz)},
        {"power_dpm_force_performance_level", "auto\n"},
    };
    // The temperature is in thousandths of a degree and the fan value is a share of pwm1_max, so
    // 64000 reads as 64 °C and 128 of 255 as 50 %. No frequency files are here, which leaves the
    // DPM tables as the source of the clocks.
    lCard.HwmonFiles = {
        {"name", "amdgpu\n"},      {"temp1_input", std::to_string(aTempMillidegrees) + "\n"},
        {"temp1_label", "edge\n"}, {"pwm1", std::to_string(aPwm) + "\n"},
        {"pwm1_max", "255\n"},     {"pwm1_enable", "2\n"},
    };
    return lCard;
}

// Keeps all the sensor files of the Polaris card, so only the driver, the hwmon name and, for
// nvidia, the ids tell it apart. A reader that goes by the files alone would take it for an amdgpu
// card.
TEmulatedCard TEmulatedCard::OtherDriver(const std::string& aPciAddress,
                                         const std::string& aDriver) {
    TEmulatedCard lCard = Polaris(aPciAddress);
    lCard.Driver = aDriver;
    if (aDriver == "nvidia") {
        lCard.Vendor = "0x10de";
        lCard.Device = "0x1c03";
    }
    lCard.HwmonFiles["name"] = aDriver + "\n";
    return lCard;
}

TEmulatedCard TEmulatedCard::Apu(const std::string& aPciAddress, int aLoad) {
    TEmulatedCard lCard;
    lCard.PciAddress = aPciAddress;
    lCard.Device = "0x15d8";
    lCard.DeviceFiles = {
        {"revision", "0xc1\n"},
        {"gpu_busy_percent", std::to_string(aLoad) + "\n"},
        {"pp_dpm_sclk", DpmTable(400)},
        {"pp_dpm_mclk", DpmTable(1200)},
        {"power_dpm_force_performance_level", "auto\n"},
    };
    // There is no pwm1, so no fan can be read. The engine clock stands both here in hertz and in
    // its DPM table as 400 MHz; the memory clock is in its table only.
    lCard.HwmonFiles = {
        {"name", "amdgpu\n"},     {"temp1_input", "45000\n"},     {"temp1_label", "edge\n"},
        {"in0_input", "1062\n"},  {"in0_label", "vddgfx\n"},      {"in1_input", "950\n"},
        {"in1_label", "vddnb\n"}, {"freq1_input", "400000000\n"}, {"freq1_label", "sclk\n"},
    };
    return lCard;
}

TEmulatedAmdgpu::TEmulatedAmdgpu() : TEmulatedAmdgpu(nullptr) {}

// A shared testbed gets a reference of its own, so the destructor can release one in either case
// and the caller keeps the one it had.
TEmulatedAmdgpu::TEmulatedAmdgpu(UMockdevTestbed* aShared)
    : FTestbed(aShared ? UMOCKDEV_TESTBED(g_object_ref(aShared)) : umockdev_testbed_new()) {
    gchar* lRoot = umockdev_testbed_get_root_dir(FTestbed);
    FRoot = lRoot;
    g_free(lRoot);
    // Present even while empty, as on any machine with a DRM driver, and the
    // targets of the driver links.
    for (const char* lDir :
         {"/sys/class/drm", "/sys/bus/pci/drivers/amdgpu", "/sys/bus/pci/drivers/nvidia",
          "/sys/bus/pci/drivers/radeon", "/sys/bus/pci/drivers/pcieport"})
        g_mkdir_with_parents((FRoot + lDir).c_str(), 0755);
}

// With a shared testbed the cards stay in the tree after this, until the other holders let go too.
TEmulatedAmdgpu::~TEmulatedAmdgpu() {
    g_object_unref(FTestbed); // the last one out removes the testbed folder
}

int TEmulatedAmdgpu::AddCard(const TEmulatedCard& aCard) {
    const int lNumber = static_cast<int>(FCards.size());
    const std::string lCard = "card" + std::to_string(lNumber);
    const std::string lRootPath = RootOf(aCard.PciAddress);
    const std::string lBridge = BridgeOf(aCard.PciAddress);
    const std::string lBridgePath = lRootPath + "/" + lBridge;
    // The relative links below count on this depth: a card at 0000:01:00.0 lies in
    // /devices/pci0000:00/0000:00:01.0/0000:01:00.0, four steps below /sys, and its bridge three.
    const std::string lDevicePath = lBridgePath + "/" + aCard.PciAddress;

    // A bridge is recorded only the first time its name comes up; a later card with the same
    // bridge name goes below the existing one.
    if (FBridges.insert(lBridge).second)
        AddRecord(FTestbed, "P: " + lBridgePath +
                                "\nE: SUBSYSTEM=pci\nE: DRIVER=pcieport\nE: PCI_SLOT_NAME=" +
                                lBridge + "\nA: class=0x060400\nA: vendor=0x1022\n" +
                                "L: driver=../../../bus/pci/drivers/pcieport\n");
    // Drops the 0x of both ids and puts them in capitals, as the kernel writes PCI_ID: 0x10de and
    // 0x1c03 become 10DE:1C03.
    std::string lPciId = aCard.Vendor.substr(2) + ":" + aCard.Device.substr(2);
    for (char& c : lPciId)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    AddRecord(FTestbed, "P: " + lDevicePath + "\nE: SUBSYSTEM=pci\nE: DRIVER=" + aCard.Driver +
                            "\nE: PCI_CLASS=30000\nE: PCI_ID=" + lPciId +
                            "\nE: PCI_SLOT_NAME=" + aCard.PciAddress +
                            "\nA: vendor=" + aCard.Vendor + "\nA: device=" + aCard.Device +
                            "\nA: class=0x030000\nL: driver=../../../../bus/pci/drivers/" +
                            aCard.Driver + "\n");
    AddRecord(FTestbed, "P: " + lDevicePath + "/drm/" + lCard +
                            "\nE: SUBSYSTEM=drm\nE: DEVTYPE=drm_minor\nE: DEVNAME=/dev/dri/" +
                            lCard + "\nA: dev=226:" + std::to_string(lNumber) +
                            "\nL: device=../../../" + aCard.PciAddress + "\n");
    // A connector, listed in /sys/class/drm beside the cards.
    AddRecord(FTestbed, "P: " + lDevicePath + "/drm/" + lCard + "/" + lCard +
                            "-DP-1\nE: SUBSYSTEM=drm\nA: status=connected\n" + "L: device=../../" +
                            lCard + "\n");

    TAdded lAdded;
    // Setting attributes takes the full path with /sys, unlike the records above.
    lAdded.DevicePath = "/sys" + lDevicePath;
    lAdded.CardName = lCard;
    for (const auto& [lName, lContent] : aCard.DeviceFiles)
        umockdev_testbed_set_attribute(FTestbed, lAdded.DevicePath.c_str(), lName.c_str(),
                                       lContent.c_str());
    if (aCard.HasHwmon) {
        // Counted apart from the cards: one without hwmon uses up no number, so hwmon0 may belong
        // to card1. Name and path stay empty for such a card, and the methods below test for that.
        lAdded.HwmonName = "hwmon" + std::to_string(FNextHwmon++);
        const std::string lHwmon = lDevicePath + "/hwmon/" + lAdded.HwmonName;
        AddRecord(FTestbed, "P: " + lHwmon + "\nE: SUBSYSTEM=hwmon\nL: device=../../../" +
                                aCard.PciAddress + "\n");
        lAdded.HwmonPath = "/sys" + lHwmon;
        for (const auto& [lName, lContent] : aCard.HwmonFiles)
            umockdev_testbed_set_attribute(FTestbed, lAdded.HwmonPath.c_str(), lName.c_str(),
                                           lContent.c_str());
    }
    // Stored last, so a card whose records were refused is not listed.
    FCards[lNumber] = lAdded;
    return lNumber;
}

// The reference is good only until RemoveCard erases the entry.
const TEmulatedAmdgpu::TAdded& TEmulatedAmdgpu::Card(int aCard) const {
    const auto lFound = FCards.find(aCard);
    if (lFound == FCards.end())
        throw std::out_of_range("no emulated card" + std::to_string(aCard));
    return lFound->second;
}

std::string TEmulatedAmdgpu::RealPath(const std::string& aSysPath) const {
    return FRoot + aSysPath;
}

void TEmulatedAmdgpu::SetDeviceFile(int aCard, const std::string& aName,
                                    const std::string& aContent) {
    // umockdev writes a new file and renames it over the old one.
    umockdev_testbed_set_attribute(FTestbed, Card(aCard).DevicePath.c_str(), aName.c_str(),
                                   aContent.c_str());
}

void TEmulatedAmdgpu::SetHwmonFile(int aCard, const std::string& aName,
                                   const std::string& aContent) {
    const TAdded& lCard = Card(aCard);
    // Without this check the file would be set on an empty device path.
    if (lCard.HwmonPath.empty())
        throw std::logic_error("emulated card has no hwmon");
    umockdev_testbed_set_attribute(FTestbed, lCard.HwmonPath.c_str(), aName.c_str(),
                                   aContent.c_str());
}

void TEmulatedAmdgpu::RemoveDeviceFile(int aCard, const std::string& aName) {
    unlink(RealPath(Card(aCard).DevicePath + "/" + aName).c_str());
}

void TEmulatedAmdgpu::RemoveHwmonFile(int aCard, const std::string& aName) {
    unlink(RealPath(Card(aCard).HwmonPath + "/" + aName).c_str());
}

// Goes from the innermost device outwards: connector, DRM card, hwmon, then the PCI device that
// holds them. The other cards keep their numbers. The bridge stays, in the testbed and in
// FBridges, so a card added behind it later finds it in place.
void TEmulatedAmdgpu::RemoveCard(int aCard) {
    const TAdded lCard = Card(aCard);
    const std::string lDrm = lCard.DevicePath + "/drm/" + lCard.CardName;
    for (const std::string& lPath :
         {lDrm + "/" + lCard.CardName + "-DP-1", lDrm, lCard.HwmonPath, lCard.DevicePath})
        if (!lPath.empty())
            umockdev_testbed_remove_device(FTestbed, lPath.c_str());
    FCards.erase(aCard);
}

// Puts a folder where the file was: the name still exists, but reading it fails. Unlike taking
// away the read permission, this also works when the tests run as root.
void TEmulatedAmdgpu::BreakDeviceFile(int aCard, const std::string& aName) {
    const std::string lPath = RealPath(Card(aCard).DevicePath + "/" + aName);
    unlink(lPath.c_str());
    mkdir(lPath.c_str(), 0755);
}

// The path as a reader of /sys would use it, without the testbed's root. The number is not
// checked.
std::string TEmulatedAmdgpu::DeviceDir(int aCard) {
    return "/sys/class/drm/card" + std::to_string(aCard) + "/device";
}

// Empty for a card without hwmon; an unknown number throws.
std::string TEmulatedAmdgpu::HwmonDir(int aCard) const {
    const TAdded& lCard = Card(aCard);
    return lCard.HwmonName.empty() ? std::string() : DeviceDir(aCard) + "/hwmon/" + lCard.HwmonName;
}

} // namespace testsupport
