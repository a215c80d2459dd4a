/*
 * Parses the list of excluded PCI addresses and applies a changed list to the cards of a running
 * program. Every address, from the text or from a card, goes through NormalPciAddress before it is
 * compared, so different spellings of one address match.
 */
#include "gpu/GpuExclude.h"

#include <QRegularExpression>

// Missing zeros and the domain are filled in and letters lowered: "C:0.0" and "00000000:0C:00.0"
// both become "0000:0c:00.0".
QString TGpuExcludeList::NormalPciAddress(const QString& aText) {
    static const QRegularExpression kAddress(QStringLiteral(
        "^(?:([0-9a-fA-F]{1,8}):)?([0-9a-fA-F]{1,2}):([0-9a-fA-F]{1,2})\\.([0-7])$"));
    const QRegularExpressionMatch m = kAddress.match(aText.trimmed());
    if (!m.hasMatch())
        return {};
    bool ok = false;
    const uint domain = m.captured(1).isEmpty() ? 0 : m.captured(1).toUInt(&ok, 16);
    const uint bus = m.captured(2).toUInt(&ok, 16);
    const uint device = m.captured(3).toUInt(&ok, 16);
    // A PCI device number has five bits, which two hex digits can exceed.
    if (device > 0x1f)
        return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(domain, 4, 16, QLatin1Char('0'))
        .arg(bus, 2, 16, QLatin1Char('0'))
        .arg(device, 2, 16, QLatin1Char('0'))
        .arg(m.captured(4));
}

// Shows at most three entries, each cut to 40 characters; with ten invalid ones the text ends by
// counting the other seven.
QString TGpuExcludeList::InvalidText() const {
    // A file anyone can edit may hold anything: a message stays one line.
    constexpr int kShown = 3;
    constexpr int kLongest = 40;
    QStringList lShown;
    for (int i = 0; i < Invalid.size() && i < kShown; ++i) {
        QString lEntry = Invalid[i];
        if (lEntry.size() > kLongest)
            lEntry = lEntry.left(kLongest) + QStringLiteral("…");
        lShown << QStringLiteral("«%1»").arg(lEntry);
    }
    QString lText = lShown.join(QStringLiteral(", "));
    if (Invalid.size() > kShown)
        lText += QStringLiteral(" и ещё %1").arg(Invalid.size() - kShown);
    return lText;
}

TGpuExcludeList ParseGpuExclude(const QString& aText) {
    static const QRegularExpression kSeparators(QStringLiteral("[,;\\s]+"));
    TGpuExcludeList lList;
    for (const QString& lEntry : aText.split(kSeparators, Qt::SkipEmptyParts)) {
        const QString lAddress = TGpuExcludeList::NormalPciAddress(lEntry);
        if (lAddress.isEmpty())
            lList.Invalid << lEntry;
        else
            lList.Addresses.insert(lAddress);
    }
    return lList;
}

// Returns only what changed, so applying the same list again gives an empty result.
TGpuExcludeChange ApplyGpuExcludeList(TVideoDevicesColl& aList, const TGpuExcludeList& aBefore,
                                      const TGpuExcludeList& aNow) {
    TGpuExcludeChange lChange;
    for (TVideoDeviceItem& lItem : aList.Items) {
        const bool lExcluded = aNow.Contains(lItem.PciAddress);
        if (lItem.Excluded == lExcluded)
            continue;
        lItem.Excluded = lExcluded;
        // The old verdict is dropped in both directions, so a card watched again is judged anew.
        lItem.Judged = lItem.Down = false;
        (lExcluded ? lChange.Excluded : lChange.Included) << lItem.PciAddress;
    }
    // These cards are kept apart from Items, so no flag is switched. Comparing both lists reports
    // an address only when it has just been removed.
    for (const TVideoDeviceItem& lItem : aList.ExcludedItems)
        if (aBefore.Contains(lItem.PciAddress) && !aNow.Contains(lItem.PciAddress))
            lChange.AfterRestart << lItem.PciAddress;
    return lChange;
}
