/*
 * Reads two text tables of graphics card names into hashes and builds the names shown to the user
 * from them. Both parsers skip lines they cannot read and file each name under two 16-bit ids
 * packed into one key; a failed lookup gives an empty string. The description functions take that
 * empty string as the signal to fall back to the next source, ending in a text made from the ids.
 * AmdModelFromName works the other way and reduces a full name to its model.
 */
#include "gpu/AdapterNames.h"

#include <QList>

namespace {

// Packs two 16-bit ids into one number: 0x67DF and 0xE7 give 0x67DF00E7. Higher bits are cut off,
// so they cannot spill into the other half.
quint32 Key(unsigned aHigh, unsigned aLow) {
    return (quint32(aHigh & 0xffff) << 16) | (aLow & 0xffff);
}

// The trim is needed for fields such as "\tE7". The text must be a hex number as a whole;
// otherwise the result is false and aValue is 0.
bool ParseHex(QByteArrayView aText, unsigned& aValue) {
    bool ok = false;
    aValue = aText.trimmed().toUInt(&ok, 16);
    return ok;
}

// The check ignores case, so a name that already leads with the vendor is not given it twice;
// "Radeon RX 580" becomes "AMD Radeon RX 580".
QString WithPrefix(const QString& aName, const QString& aVendor) {
    if (aName.startsWith(aVendor, Qt::CaseInsensitive))
        return aName;
    return aVendor + QLatin1Char(' ') + aName;
}

QString Generic(const QString& aWhat, unsigned aVendor, unsigned aDevice) {
    return aWhat + QStringLiteral(" %1:%2")
                       .arg(aVendor, 4, 16, QLatin1Char('0'))
                       .arg(aDevice, 4, 16, QLatin1Char('0'));
}

} // namespace

TAmdgpuIds TAmdgpuIds::Parse(const QByteArray& aText) {
    TAmdgpuIds table;
    for (const QByteArray& line : aText.split('\n')) {
        if (line.startsWith('#'))
            continue;
        const qsizetype first = line.indexOf(',');
        // Only the first two commas separate fields, so a product name may contain commas. In
        // "67DF,\tE7,\tAMD Radeon RX 580 Series" they are at 4 and 8, and the name starts at 9.
        const qsizetype second = first < 0 ? -1 : line.indexOf(',', first + 1);
        if (second < 0)
            continue; // the version line, blank lines
        unsigned device = 0, revision = 0;
        if (!ParseHex(QByteArrayView(line).first(first), device) ||
            !ParseHex(QByteArrayView(line).sliced(first + 1, second - first - 1), revision))
            continue;
        const QString name = QString::fromUtf8(line.mid(second + 1)).trimmed();
        // The first entry wins, as in libdrm's own lookup.
        if (!name.isEmpty() && !table.FNames.contains(Key(device, revision)))
            table.FNames.insert(Key(device, revision), name);
    }
    return table;
}

QString TAmdgpuIds::Name(unsigned aDevice, unsigned aRevision) const {
    return FNames.value(Key(aDevice, aRevision));
}

// Walks the text once, carrying the current vendor and whether it is wanted from a vendor line to
// the device lines below it.
TPciIds TPciIds::Parse(const QByteArray& aText, const std::set<unsigned>& aVendors) {
    TPciIds table;
    bool keep = false;
    unsigned vendor = 0;
    // The database is large and read at start: lines are looked at in place.
    const QByteArrayView text(aText);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        if (line.isEmpty() || line.front() == '#' || line.startsWith("\t\t"))
            continue; // comments, subsystems
        const bool deviceLine = line.front() == '\t';
        if (deviceLine && !keep)
            continue;
        const QByteArrayView entry = deviceLine ? line.sliced(1) : line;
        // "xxxx  name": four hex digits and two spaces.
        unsigned id = 0;
        // The length test comes first because the slices need six characters. A class line such as
        // "C 03  Display" has its two spaces in the right place and is turned away by ParseHex, as
        // "C 03" is no number.
        if (entry.size() < 6 || entry.sliced(4, 2) != "  " || !ParseHex(entry.first(4), id)) {
            // Ends the vendor's block, so the indented lines below a class are not filed as
            // devices of the last vendor.
            if (!deviceLine)
                keep = false; // device classes ("C 03  ...") and the like
            continue;
        }
        if (!deviceLine) {
            vendor = id;
            keep = aVendors.count(vendor) > 0;
        } else {
            // A repeated id replaces the earlier name here, unlike in the AMD table.
            table.FNames.insert(Key(vendor, id), QString::fromUtf8(entry.sliced(6)).trimmed());
        }
    }
    return table;
}

QString TPciIds::Name(unsigned aVendor, unsigned aDevice) const {
    return FNames.value(Key(aVendor, aDevice));
}

QString BracketedName(const QString& aPciIdsName) {
    const qsizetype open = aPciIdsName.indexOf(QLatin1Char('['));
    const qsizetype close = open < 0 ? -1 : aPciIdsName.indexOf(QLatin1Char(']'), open);
    // One test covers a missing "]" (close is -1) and empty brackets (close is open + 1).
    if (open < 0 || close <= open + 1)
        return aPciIdsName.trimmed();
    return aPciIdsName.mid(open + 1, close - open - 1).trimmed();
}

QString AmdDescription(const QString& aMarketingName, const QString& aPciIdsName,
                       unsigned aDevice) {
    const QString vendor = QStringLiteral("AMD");
    if (!aMarketingName.isEmpty())
        return WithPrefix(aMarketingName, vendor);
    if (!aPciIdsName.isEmpty())
        return WithPrefix(BracketedName(aPciIdsName), vendor);
    return Generic(QStringLiteral("AMD Radeon GPU"), kPciVendorAMD, aDevice);
}

QString AmdModelFromName(const QString& aName) {
    QStringList words = aName.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "radeon" is tried first, so "AMD Radeon RX 580" loses both words. A lead word at the very
    // end is not cut at, which keeps the list from becoming empty: "AMD Radeon" gives "radeon".
    for (const QLatin1String lead : {QLatin1String("radeon"), QLatin1String("amd")}) {
        const qsizetype at = words.indexOf(lead);
        if (at >= 0 && at + 1 < words.size()) {
            words = words.mid(at + 1);
            break;
        }
    }
    // Stops at one word, so a name made only of such words still yields a model.
    while (words.size() > 1 &&
           (words.back() == QLatin1String("series") || words.back() == QLatin1String("graphics")))
        words.removeLast();
    static const QStringList kSeries = {QStringLiteral("rx"), QStringLiteral("r9"),
                                        QStringLiteral("r7"), QStringLiteral("r5")};
    // "Radeon R9 200 Series" has become "r9", "200" by now and ends as "r9-200"; a series word on
    // its own is left as it is.
    if (words.size() > 1 && kSeries.contains(words.front())) {
        words[1] = words.front() + QLatin1Char('-') + words[1];
        words.removeFirst();
    }
    return words.join(QLatin1Char(' '));
}

QString NvidiaDescription(const QString& aDriverName, const QString& aPciIdsName,
                          unsigned aDevice) {
    const QString vendor = QStringLiteral("NVIDIA");
    // A driver name of blanks only counts as missing.
    if (!aDriverName.trimmed().isEmpty())
        return WithPrefix(aDriverName.trimmed(), vendor);
    if (!aPciIdsName.isEmpty())
        return WithPrefix(BracketedName(aPciIdsName), vendor);
    return Generic(QStringLiteral("NVIDIA GPU"), kPciVendorNVIDIA, aDevice);
}
