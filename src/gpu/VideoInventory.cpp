#include "gpu/VideoInventory.h"
#include "platform/PciDeviceText.h"

#include <QFile>
#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace {

QByteArray ReadTable(const std::string& aPath) {
    if (aPath.empty())
        return QByteArray();
    QFile file(QString::fromStdString(aPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TVideoDeviceItem AmdItem(const platform::TPciDevice& aDevice, const TAdapterNameSources& aNames,
                         int aATIadlxxId) {
    QString marketing;
    if (aNames.AmdgpuName)
        marketing = aNames.AmdgpuName(aDevice.Device, aDevice.Revision);
    QString database;
    if (marketing.isEmpty() && aNames.PciIdsName)
        database = aNames.PciIdsName(aDevice.Vendor, aDevice.Device);
    const QString description = AmdDescription(marketing, database, aDevice.Device);
    return NewVideoDeviceItem(cProductAMD, description, AmdModelFromName(description), aATIadlxxId);
}

TVideoDeviceItem NvidiaItem(const platform::TPciDevice& aDevice, const TAdapterNameSources& aNames,
                            int aEntry) {
    QString driver;
    if (aNames.NvidiaName)
        driver = QString::fromStdString(aNames.NvidiaName(aDevice.Address));
    QString database;
    if (driver.trimmed().isEmpty() && aNames.PciIdsName)
        database = aNames.PciIdsName(aDevice.Vendor, aDevice.Device);
    const QString description = NvidiaDescription(driver, database, aDevice.Device);
    return NewVideoDeviceItem(cProductNVIDIA, description, NvidiaModelName(description.toLower()),
                              aEntry);
}

// Adds a card to the list, or to those left out when the owner excluded it.
void AddCard(TVideoDevicesColl& aList, TVideoDeviceItem&& aItem, bool aExcluded) {
    if (aExcluded) {
        aItem.Excluded = true;
        aList.ExcludedItems.push_back(std::move(aItem));
        return;
    }
    ++(aItem.Product == cProductAMD ? aList.AMD_Devices_Count : aList.Nvidia_Devices_Count);
    aList.Items.push_back(std::move(aItem));
}

} // namespace

TVideoDevicesColl VideoDevicesFromPci(const std::vector<platform::TPciDevice>& aDevices,
                                      const TAdapterNameSources& aNames,
                                      const TGpuExcludeList& aExcluded) {
    TVideoDevicesColl list;
    int amdgpuCards = 0;
    for (std::size_t entry = 0; entry < aDevices.size(); ++entry) {
        const platform::TPciDevice& device = aDevices[entry];
        const QString address = QString::fromStdString(device.Address);
        const bool excluded = aExcluded.Contains(address);
        TAdapterNameSources names = aNames;
        if (excluded)
            names.NvidiaName = nullptr; // never asked of its driver
        TVideoDeviceItem item;
        if (device.Vendor == kPciVendorAMD) {
            // The AMD telemetry numbers every card amdgpu runs.
            const int index = device.Driver == "amdgpu" ? amdgpuCards++ : -1;
            if (device.Apu)
                continue;
            item = AmdItem(device, names, index);
        } else if (device.Vendor == kPciVendorNVIDIA) {
            item = NvidiaItem(device, names, static_cast<int>(entry));
        } else {
            continue; // on-board graphics, server management controllers
        }
        item.PciAddress = address;
        AddCard(list, std::move(item), excluded);
    }
    return list;
}

std::vector<int> PairDisplayDevices(const std::vector<platform::TDisplayDevice>& aDisplay,
                                    const std::vector<platform::TPciDevice>& aPci) {
    std::vector<int> pairs;
    for (const platform::TDisplayDevice& entry : aDisplay) {
        const std::string instance = platform::instanceIdFromInterfacePath(entry.DeviceId);
        const bool byInstance = !instance.empty();
        const std::string& wanted = byInstance ? instance : entry.DeviceId;
        int found = -1;
        int matches = 0;
        for (std::size_t i = 0; i < aPci.size() && !wanted.empty(); ++i) {
            if (platform::sameDeviceId(byInstance ? aPci[i].InstanceId : aPci[i].HardwareId,
                                       wanted)) {
                found = static_cast<int>(i);
                ++matches;
            }
        }
        pairs.push_back(matches == 1 ? found : -1);
    }
    return pairs;
}

TVideoDevicesColl
VideoDevicesFromDisplayDevices(const std::vector<platform::TDisplayDevice>& aDisplay,
                               const std::vector<platform::TPciDevice>& aPci,
                               const TGpuExcludeList& aExcluded) {
    QStringList strings;
    for (const platform::TDisplayDevice& entry : aDisplay)
        strings << QString::fromStdString(entry.DeviceString);
    std::vector<int> entryOfItem;
    TVideoDevicesColl ruled = VideoDevicesFromDisplayStrings(strings, &entryOfItem);
    const std::vector<int> pairs = PairDisplayDevices(aDisplay, aPci);

    TVideoDevicesColl list;
    std::set<std::pair<QString, QString>> listed; // vendor, address
    for (std::size_t i = 0; i < ruled.Items.size(); ++i) {
        TVideoDeviceItem& item = ruled.Items[i];
        const int pci = pairs[static_cast<std::size_t>(entryOfItem[i])];
        if (pci >= 0)
            item.PciAddress = QString::fromStdString(aPci[static_cast<std::size_t>(pci)].Address);
        // A card's other outputs are no further cards.
        if (!item.PciAddress.isEmpty() && !listed.insert({item.Product, item.PciAddress}).second)
            continue;
        const bool excluded = !item.PciAddress.isEmpty() && aExcluded.Contains(item.PciAddress);
        AddCard(list, std::move(item), excluded);
    }
    return list;
}

namespace {

// The description of the display entry Windows links to the device at
// aAddress; empty when none is linked.
QString LinkedDescription(const std::vector<platform::TDisplayDevice>& aDisplay,
                          const std::vector<platform::TPciDevice>& aPci,
                          const std::vector<int>& aPairs, const std::string& aAddress) {
    for (std::size_t i = 0; i < aDisplay.size() && i < aPairs.size(); ++i) {
        const int lPci = aPairs[i];
        if (lPci >= 0 && aPci[std::size_t(lPci)].Address == aAddress &&
            !QString::fromStdString(aDisplay[i].DeviceString).trimmed().isEmpty())
            return QString::fromStdString(aDisplay[i].DeviceString);
    }
    return QString();
}

TVideoDeviceItem LibraryItem(const QString& aProduct, const TGpuLibraryCard& aCard,
                             const QString& aLinked) {
    const bool lAmd = aProduct == cProductAMD;
    const QString lName = QString::fromStdString(aCard.Name).trimmed();
    const QString lDescription = !aLinked.isEmpty() ? aLinked
                                 : lAmd             ? AmdDescription(lName, {}, 0)
                                                    : NvidiaDescription(lName, {}, 0);
    const QString lLower = lDescription.toLower();
    TVideoDeviceItem lItem = NewVideoDeviceItem(
        aProduct, lDescription, lAmd ? AmdModel(lLower).ModelName : NvidiaModelName(lLower),
        aCard.Index);
    lItem.PciAddress = QString::fromStdString(aCard.PciAddress);
    return lItem;
}

bool AddressOrder(const TVideoDeviceItem& a, const TVideoDeviceItem& b) {
    return std::make_pair(a.PciAddress.isEmpty(), a.PciAddress) <
           std::make_pair(b.PciAddress.isEmpty(), b.PciAddress);
}

} // namespace

TVideoDevicesColl VideoDevicesFromLibraries(const TLibraryCards& aAmd, const TLibraryCards& aNvidia,
                                            const std::vector<platform::TDisplayDevice>& aDisplay,
                                            const std::vector<platform::TPciDevice>& aPci,
                                            const TGpuExcludeList& aExcluded) {
    const TVideoDevicesColl lRuled = VideoDevicesFromDisplayDevices(aDisplay, aPci, aExcluded);
    const std::vector<int> lPairs = PairDisplayDevices(aDisplay, aPci);
    TVideoDevicesColl lList;
    const auto lVendor = [&](const QString& aProduct, const TLibraryCards& aCards) {
        const auto lOfVendor = [&](const TVideoDeviceItem& aItem) {
            return aItem.Product == aProduct;
        };
        const bool lRuledAny =
            std::any_of(lRuled.Items.begin(), lRuled.Items.end(), lOfVendor) ||
            std::any_of(lRuled.ExcludedItems.begin(), lRuled.ExcludedItems.end(), lOfVendor);
        if (!aCards || (aCards->empty() && lRuledAny)) {
            for (const TVideoDeviceItem& lItem : lRuled.Items)
                if (lOfVendor(lItem))
                    AddCard(lList, TVideoDeviceItem(lItem), false);
            for (const TVideoDeviceItem& lItem : lRuled.ExcludedItems)
                if (lOfVendor(lItem))
                    AddCard(lList, TVideoDeviceItem(lItem), true);
            return;
        }
        for (const TGpuLibraryCard& lCard : *aCards) {
            TVideoDeviceItem lItem = LibraryItem(
                aProduct, lCard, LinkedDescription(aDisplay, aPci, lPairs, lCard.PciAddress));
            const bool lExcluded = aExcluded.Contains(lItem.PciAddress);
            AddCard(lList, std::move(lItem), lExcluded);
        }
    };
    lVendor(cProductAMD, aAmd);
    lVendor(cProductNVIDIA, aNvidia);
    // One numbering for every message: the cards' order on the bus.
    std::stable_sort(lList.Items.begin(), lList.Items.end(), AddressOrder);
    std::stable_sort(lList.ExcludedItems.begin(), lList.ExcludedItems.end(), AddressOrder);
    return lList;
}

TVideoDevicesColl
EnumerateVideoDevices(const TNvidiaNameLookup& aNvidiaName, const TGpuExcludeList& aExcluded,
                      const std::optional<std::vector<platform::TDisplayDevice>>& aDisplay,
                      const TLibraryCardSources& aLibraries) {
    const std::optional<std::vector<platform::TDisplayDevice>> display =
        aDisplay ? aDisplay : platform::displayDevices();
    if (display && aLibraries.Any()) {
        const TLibraryCards lAmd = aLibraries.Amd ? aLibraries.Amd() : std::nullopt;
        const TLibraryCards lNvidia = aLibraries.Nvidia ? aLibraries.Nvidia() : std::nullopt;
        return VideoDevicesFromLibraries(lAmd, lNvidia, *display, platform::displayPciDevices(),
                                         aExcluded);
    }
    if (display)
        return VideoDevicesFromDisplayDevices(*display, platform::displayPciDevices(), aExcluded);
    const std::vector<platform::TPciDevice> devices = platform::displayPciDevices();
    // The tables are read only when a card needs them; pci.ids is large.
    std::optional<TAmdgpuIds> amdgpuIds;
    std::optional<TPciIds> pciIds;
    TAdapterNameSources names;
    names.AmdgpuName = [&](unsigned aDevice, unsigned aRevision) {
        if (!amdgpuIds)
            amdgpuIds = TAmdgpuIds::Parse(ReadTable(platform::amdgpuIdsFile()));
        return amdgpuIds->Name(aDevice, aRevision);
    };
    names.PciIdsName = [&](unsigned aVendor, unsigned aDevice) {
        if (!pciIds)
            pciIds = TPciIds::Parse(ReadTable(platform::pciIdsFile()),
                                    {kPciVendorAMD, kPciVendorNVIDIA});
        return pciIds->Name(aVendor, aDevice);
    };
    names.NvidiaName = aNvidiaName;
    return VideoDevicesFromPci(devices, names, aExcluded);
}
