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
//   AMD card's on the PCI bus its place among the cards amdgpu runs.
#include "FuzzSupport.h"
#include "gpu/AdapterNames.h"
#include "gpu/VideoDevices.h"
#include "gpu/VideoInventory.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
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
                  const TVideoDevicesColl& aList) {
    CheckCounts(aList);
    std::size_t item = 0;
    int amdgpuCards = 0;
    for (std::size_t entry = 0; entry < aDevices.size(); ++entry) {
        const platform::TPciDevice& device = aDevices[entry];
        const bool amd = device.Vendor == kPciVendorAMD;
        if (!amd && device.Vendor != kPciVendorNVIDIA)
            continue;
        if (item == aList.Items.size())
            std::abort();
        const TVideoDeviceItem& it = aList.Items[item++];
        if (it.Product != (amd ? cProductAMD : cProductNVIDIA) ||
            it.PciAddress != QString::fromStdString(device.Address) ||
            !it.DeviceName.startsWith(it.Product, Qt::CaseInsensitive))
            std::abort();
        const int index =
            amd ? (device.Driver == "amdgpu" ? amdgpuCards++ : -1) : static_cast<int>(entry);
        if (it.ATIadlxxId != index)
            std::abort();
    }
    if (item != aList.Items.size())
        std::abort();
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
    }
    return devices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);

    QStringList entries;
    for (int i = data.ConsumeIntegralInRange(0, 40); i > 0; --i)
        entries << Expanded(data.ConsumeRandomLengthString(24));
    CheckDisplayList(entries, VideoDevicesFromDisplayStrings(entries));

    const std::vector<platform::TPciDevice> devices = PciDevices(data);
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
    CheckPciList(devices, VideoDevicesFromPci(devices, names));
    return 0;
}
