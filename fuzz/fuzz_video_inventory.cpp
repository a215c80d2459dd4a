// Feeds arbitrary adapter descriptions to the inventory rules: the display
// descriptions of a Windows system, and the PCI devices of a Linux machine
// named from tables read from arbitrary bytes. Whatever the input:
//
// - each item comes from one entry, in entry order, and carries its text;
//   an entry gives at most one item per vendor (a description naming both
//   vendors gives one of each), so there are never more items than entries
//   on the PCI bus, where every device has one vendor;
// - the AMD and NVIDIA counts are the numbers of AMD and NVIDIA items;
// - the indexes follow the rules: an NVIDIA item's is its entry number, an
//   AMD card's on the PCI bus its place among the cards amdgpu runs (an
//   APU's graphics counted there, though it gives no item);
// - a card whose address the exclusion list names (in the kernel's or
//   lspci's short form, among separators and entries that are no address)
//   goes to the excluded items, in order, and into no count; each entry
//   that is no address is reported once.
#include "FuzzSupport.h"
#include "gpu/AdapterNames.h"
#include "gpu/GpuExclude.h"
#include "gpu/VideoDevices.h"
#include "gpu/VideoInventory.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>
#include <string>
#include <vector>

namespace {

// Bytes 1 to 17 stand for the texts the rules look for.
QString Expanded(const std::string& aBytes) {
    static const char* const kTokens[] = {
        "",     "radeon", "nvidia", "rx 580", "rx 570",  "5700", "vega",    "r9-200",  "gts 450",
        "1050", "1060",   "1070",   "1080",   "geforce", "AMD ", "Radeon ", "NVIDIA ", "rx 460"};
    std::string text;
    for (const char c : aBytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 1 && b < std::size(kTokens))
            text += kTokens[b];
        else
            text += c;
    }
    return QString::fromStdString(text);
}

VARTEK_REFERENCE_BEGIN

void CheckCounts(const TVideoDevicesColl& aList) {
    int amd = 0, nvidia = 0;
    for (const TVideoDeviceItem& item : aList.Items) {
        if (item.Product == cProductAMD)
            ++amd;
        else if (item.Product == cProductNVIDIA)
            ++nvidia;
        else
            std::abort();
        if (!item.GPUIsUsing)
            std::abort();
    }
    if (amd != aList.AMD_Devices_Count || nvidia != aList.Nvidia_Devices_Count)
        std::abort();
}

void CheckDisplayList(const QStringList& aEntries, const TVideoDevicesColl& aList) {
    CheckCounts(aList);
    // Items in entry order: an entry gives an AMD item, then an NVIDIA one.
    qsizetype entry = 0;
    bool usedAmd = false, usedNvidia = false;
    int lastNvidia = -1;
    for (const TVideoDeviceItem& item : aList.Items) {
        const bool amd = item.Product == cProductAMD;
        while (entry < aEntries.size() &&
               (aEntries[entry] != item.DeviceName || usedNvidia || (amd && usedAmd))) {
            ++entry;
            usedAmd = usedNvidia = false;
        }
        if (entry == aEntries.size())
            std::abort();
        const QString lower = aEntries[entry].toLower();
        if (!lower.contains(amd ? u"radeon" : u"nvidia"))
            std::abort();
        (amd ? usedAmd : usedNvidia) = true;
        if (!amd) {
            if (item.ATIadlxxId <= lastNvidia || item.ATIadlxxId >= aEntries.size() ||
                aEntries[item.ATIadlxxId] != item.DeviceName)
                std::abort();
            lastNvidia = item.ATIadlxxId;
        }
    }
}

void CheckPciList(const std::vector<platform::TPciDevice>& aDevices,
                  const std::set<std::size_t>& aExcluded, const TVideoDevicesColl& aList) {
    CheckCounts(aList);
    std::size_t item = 0, excluded = 0;
    int amdgpuCards = 0;
    for (std::size_t entry = 0; entry < aDevices.size(); ++entry) {
        const platform::TPciDevice& device = aDevices[entry];
        const bool amd = device.Vendor == kPciVendorAMD;
        if (!amd && device.Vendor != kPciVendorNVIDIA)
            continue;
        const int index =
            amd ? (device.Driver == "amdgpu" ? amdgpuCards++ : -1) : static_cast<int>(entry);
        if (amd && device.Apu)
            continue;
        const bool left = aExcluded.count(entry) > 0;
        const std::vector<TVideoDeviceItem>& items = left ? aList.ExcludedItems : aList.Items;
        std::size_t& next = left ? excluded : item;
        if (next == items.size())
            std::abort();
        const TVideoDeviceItem& it = items[next++];
        if (it.Product != (amd ? cProductAMD : cProductNVIDIA) ||
            it.PciAddress != QString::fromStdString(device.Address) ||
            !it.DeviceName.startsWith(it.Product, Qt::CaseInsensitive) || it.Excluded != left ||
            it.ATIadlxxId != index)
            std::abort();
    }
    if (item != aList.Items.size() || excluded != aList.ExcludedItems.size())
        std::abort();
}

void CheckExcludeList(const TGpuExcludeList& aList, std::size_t aChosen, bool aJunk) {
    if (aList.Addresses.size() > aChosen || aList.Invalid.size() != (aJunk ? 1 : 0))
        std::abort();
    for (const QString& address : aList.Addresses) {
        // dddd:bb:dd.f in lower-case hex, as the kernel writes it.
        if (address.size() != 12 || address[4] != u':' || address[7] != u':' ||
            address[10] != u'.' || address[11] < u'0' || address[11] > u'7')
            std::abort();
        for (const int i : {0, 1, 2, 3, 5, 6, 8, 9})
            if (!QStringLiteral("0123456789abcdef").contains(address[i]))
                std::abort();
    }
}

VARTEK_REFERENCE_END

std::vector<platform::TPciDevice> PciDevices(FuzzedDataProvider& aData) {
    static const unsigned kVendors[] = {kPciVendorAMD, kPciVendorNVIDIA, 0x8086};
    static const char* const kDrivers[] = {"amdgpu", "", "radeon", "nvidia"};
    std::vector<platform::TPciDevice> devices(aData.ConsumeIntegralInRange<std::size_t>(0, 12));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        platform::TPciDevice& d = devices[i];
        d.Address = "0000:" + std::to_string(i + 1) + ":00.0";
        const std::size_t vendor = aData.ConsumeIntegralInRange<std::size_t>(0, 3);
        d.Vendor = vendor < 3 ? kVendors[vendor] : aData.ConsumeIntegral<uint16_t>();
        d.Device = aData.ConsumeIntegral<uint16_t>();
        d.Revision = aData.ConsumeIntegral<uint8_t>();
        d.Driver = kDrivers[aData.ConsumeIntegralInRange<std::size_t>(0, 3)];
        d.Apu = aData.ConsumeBool();
    }
    return devices;
}

// The owner's list: some devices' addresses, each in the kernel's form or
// lspci's short one, between the separators an owner types, and maybe one
// entry of letters that is no address. Returns the devices named.
std::set<std::size_t> ExcludeText(FuzzedDataProvider& aData,
                                  const std::vector<platform::TPciDevice>& aDevices,
                                  std::string& aText, bool& aJunk) {
    static const char* const kSeparators[] = {",", ", ", ";", " ", " ,\t"};
    std::set<std::size_t> chosen;
    for (std::size_t i = 0; i < aDevices.size(); ++i) {
        if (!aData.ConsumeBool())
            continue;
        chosen.insert(i);
        const std::string& address = aDevices[i].Address;
        aText += aData.ConsumeBool() ? address : address.substr(5);
        aText += kSeparators[aData.ConsumeIntegralInRange<std::size_t>(0, 4)];
    }
    std::string junk;
    for (const char c : aData.ConsumeRandomLengthString(12))
        junk += static_cast<char>('g' + static_cast<unsigned char>(c) % 20);
    aJunk = !junk.empty();
    aText += junk;
    return chosen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);

    QStringList entries;
    for (int i = data.ConsumeIntegralInRange(0, 40); i > 0; --i)
        entries << Expanded(data.ConsumeRandomLengthString(24));
    CheckDisplayList(entries, VideoDevicesFromDisplayStrings(entries));

    const std::vector<platform::TPciDevice> devices = PciDevices(data);
    std::string excludeText;
    bool junk = false;
    const std::set<std::size_t> chosen = ExcludeText(data, devices, excludeText, junk);
    const TGpuExcludeList exclude = ParseGpuExclude(QString::fromStdString(excludeText));
    CheckExcludeList(exclude, chosen.size(), junk);
    const std::string nvidiaName = Expanded(data.ConsumeRandomLengthString(32)).toStdString();
    const TAmdgpuIds amdgpuIds =
        TAmdgpuIds::Parse(QByteArray::fromStdString(data.ConsumeRandomLengthString(256)));
    const TPciIds pciIds =
        TPciIds::Parse(QByteArray::fromStdString(data.ConsumeRemainingBytesAsString()),
                       {kPciVendorAMD, kPciVendorNVIDIA});
    TAdapterNameSources names;
    names.AmdgpuName = [&](unsigned aDevice, unsigned aRevision) {
        return amdgpuIds.Name(aDevice, aRevision);
    };
    names.PciIdsName = [&](unsigned aVendor, unsigned aDevice) {
        return pciIds.Name(aVendor, aDevice);
    };
    names.NvidiaName = [&](const std::string&) { return nvidiaName; };
    CheckPciList(devices, chosen, VideoDevicesFromPci(devices, names, exclude));
    return 0;
}
