#include "gpu/VideoDevices.h"

#include <utility>

namespace {

// Known AMD models; the two R9 names never match a real description (it
// has a space where these have a hyphen) and are kept as they were.
const char* const kKnownAmdNames[] = {"r9-200", "r9-380", "rx 460", "rx 470",
                                      "rx 480", "rx 560", "rx 570", "rx 580"};
const std::pair<const char*, const char*> kAmdModelTexts[] = {
    {"rx 460", "rx-460"}, {"rx 470", "rx-470"}, {"rx 480", "rx-480"},
    {"rx 560", "rx-560"}, {"rx 570", "rx-570"}, {"rx 580", "rx-580"}};

// Which one-based entry numbers of a description are taken: every one, or
// the first of each group of Step consecutive entries up to Last.
struct TEntrySet {
    int Step = 1;
    int Last = 0;
    bool Takes(int aEntry) const {
        return Step == 1 || ((aEntry - 1) % Step == 0 && aEntry <= Last);
    }
};

const TEntrySet kEveryEntry{1, 0};
const TEntrySet kKnownAmdEntries{8, 153};

TEntrySet NvidiaEntries(const QString& aLowerName) {
    if (aLowerName.contains(QLatin1String("gts 450")))
        return {2, 29};
    for (const char* model : {"1050", "1060", "1070"})
        if (aLowerName.contains(QLatin1String(model)))
            return {4, 57};
    if (aLowerName.contains(QLatin1String("1080")))
        return {5, 71};
    return kEveryEntry;
}

// The text after the first occurrence of aWord, trimmed; empty when absent.
QString After(const QString& aText, QLatin1String aWord) {
    const qsizetype at = aText.indexOf(aWord);
    return at < 0 ? QString() : aText.mid(at + aWord.size()).trimmed();
}

QString Hyphenated(QString aText) {
    return aText.trimmed().replace(QLatin1Char(' '), QLatin1Char('-'));
}

} // namespace

TVideoDeviceItem NewVideoDeviceItem(const QString& aProduct, const QString& aDeviceName,
                                    const QString& aModelName, int aATIadlxxId) {
    TVideoDeviceItem item;
    item.ATIadlxxId = aATIadlxxId;
    item.DeviceName = aDeviceName;
    item.Product = aProduct;
    item.ModelName = aModelName;
    item.GPUIsUsing = true;
    return item;
}

TAmdModel AmdModel(const QString& aLowerName) {
    const QLatin1String radeon("radeon");
    if (!aLowerName.contains(radeon)) {
        // Only Linux names cards this way (Instinct, FirePro).
        const QString rest = After(aLowerName, QLatin1String("amd"));
        return {Hyphenated(rest.isEmpty() ? aLowerName : rest), false};
    }
    if (aLowerName.contains(QLatin1String("5700")))
        return {QStringLiteral("5700"), true};
    for (const char* known : kKnownAmdNames) {
        if (!aLowerName.contains(QLatin1String(known)))
            continue;
        for (const auto& [model, text] : kAmdModelTexts)
            if (aLowerName.contains(QLatin1String(model)))
                return {QString::fromLatin1(text), true};
        return {QStringLiteral("UnKnown"), true};
    }
    if (aLowerName.contains(QLatin1String("vega")))
        return {QStringLiteral("vega"), true};
    return {Hyphenated(After(aLowerName, radeon)), false};
}

QString NvidiaModelName(const QString& aLowerName) {
    QString model = After(aLowerName, QLatin1String("nvidia"));
    if (model.contains(QLatin1String("geforce")))
        model = After(model, QLatin1String("geforce"));
    return model.toUpper();
}

TVideoDevicesColl VideoDevicesFromDisplayStrings(const QStringList& aDeviceStrings,
                                                 std::vector<int>* aEntryOfItem) {
    TVideoDevicesColl list;
    const auto add = [&](TVideoDeviceItem aItem, int aEntry) {
        list.Items.push_back(std::move(aItem));
        if (aEntryOfItem)
            aEntryOfItem->push_back(aEntry);
    };
    int maxGPUCount = static_cast<int>(aDeviceStrings.size());
    int cc = 0;
    for (const QString& deviceString : aDeviceStrings) {
        ++cc;
        const QString name = deviceString.toLower();
        if (name.contains(QLatin1String("radeon"))) {
            const TAmdModel amd = AmdModel(name);
            const TEntrySet entries = amd.KnownModel ? kKnownAmdEntries : kEveryEntry;
            if (entries.Takes(cc)) {
                // Known models count down from the total in steps of one
                // card's outputs; a result below 0 is kept as it is.
                int id = cc - 1;
                if (amd.KnownModel) {
                    maxGPUCount -= 8;
                    id = maxGPUCount;
                }
                add(NewVideoDeviceItem(cProductAMD, deviceString, amd.ModelName, id), cc - 1);
                ++list.AMD_Devices_Count;
            }
        }
        if (name.contains(QLatin1String("nvidia")) && NvidiaEntries(name).Takes(cc)) {
            add(NewVideoDeviceItem(cProductNVIDIA, deviceString, NvidiaModelName(name), cc - 1),
                cc - 1);
            ++list.Nvidia_Devices_Count;
        }
    }
    return list;
}

QString PciSuffix(const TVideoDeviceItem& aItem) {
    return aItem.PciAddress.isEmpty() ? QString()
                                      : QStringLiteral(" (PCI %1)").arg(aItem.PciAddress);
}

QStringList VideoListLogLines(const TVideoDevicesColl& aList) {
    QStringList lines;
    // Each card under its position in the list, the number every watch
    // line, journal text and report gives it.
    const auto listVendor = [&](const QString& aProduct) {
        for (int i = 0; i < aList.Count(); ++i) {
            const TVideoDeviceItem& item = aList.Items[std::size_t(i)];
            if (item.Product == aProduct)
                lines << QStringLiteral("# %1 %2 %3").arg(i).arg(item.Product, item.ModelName) +
                             PciSuffix(item);
        }
    };
    lines << QStringLiteral("Обнаружено %1 AMD видеокарт:").arg(aList.AMD_Devices_Count);
    listVendor(cProductAMD);
    lines << QStringLiteral("Обнаружено %1 nVidia видеокарт:").arg(aList.Nvidia_Devices_Count);
    listVendor(cProductNVIDIA);
    return lines;
}
