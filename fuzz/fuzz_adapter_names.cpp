// The card-name tables the system ships (amdgpu.ids, pci.ids) read by the
// inventory. Each run writes both tables from entries the input chooses, in
// the layouts the files use (spacing, letter case, comments, version and
// class lines, subsystem lines, lines the reader must pass over), then reads
// them back: every entry is found under its ids with its name, the first of
// a repeated amdgpu.ids entry wins, and nothing is found that was not
// written. Or the raw input is read as either table, which must not fail.
#include "FuzzSupport.h"
#include "gpu/AdapterNames.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TEntry {
    unsigned Vendor;
    unsigned Device;
    unsigned Revision;
    QByteArray Name; // one line, as written
};

quint32 Key(unsigned aHigh, unsigned aLow) {
    return (aHigh << 16) | aLow;
}

QByteArray Hex(unsigned aValue, int aDigits, bool aUpper) {
    QByteArray text = QByteArray::number(aValue, 16).rightJustified(aDigits, '0');
    return aUpper ? text.toUpper() : text;
}

// A name as a table line holds it: no line break.
QByteArray LineText(std::string aText) {
    QByteArray text = QByteArray::fromStdString(aText);
    text.replace('\n', ' ');
    return text;
}

VARTEK_REFERENCE_BEGIN

QString NameOf(const QByteArray& aWritten) {
    return QString::fromUtf8(aWritten).trimmed();
}

VARTEK_REFERENCE_END

void CheckAmdgpuIds(FuzzedDataProvider& aData) {
    static const char* const kSeparators[] = {",\t", ", ", ",", " , "};
    QByteArray table =
        "# List of AMDGPU IDs\n#\n# Syntax:\n# device_id,\trevision_id,\tproduct_name\n\n"
        "01.00.00\n";
    std::vector<TEntry> entries;
    QHash<quint32, QString> expected; // the first entry with a name wins
    for (int i = aData.ConsumeIntegralInRange(0, 12); i > 0; --i) {
        switch (aData.ConsumeIntegralInRange(0, 3)) {
        case 0: // a comment, whatever it holds
            table += '#' + LineText(aData.ConsumeRandomLengthString(24)) + '\n';
            continue;
        case 1: { // a line with fewer than two commas
            QByteArray line = LineText(aData.ConsumeRandomLengthString(24));
            const qsizetype comma = line.indexOf(',');
            line.replace(',', ';');
            if (comma >= 0)
                line[comma] = ',';
            table += line + '\n';
            continue;
        }
        default:
            break;
        }
        const TEntry e{kPciVendorAMD, aData.ConsumeIntegral<uint16_t>(),
                       aData.ConsumeIntegral<uint8_t>(),
                       LineText(aData.ConsumeRandomLengthString(40))};
        const bool upper = aData.ConsumeBool();
        const char* separator = kSeparators[aData.ConsumeIntegralInRange(0, 3)];
        table += Hex(e.Device, 4, upper) + separator + Hex(e.Revision, 2, upper) + separator +
                 e.Name + (aData.ConsumeBool() ? "\r\n" : "\n");
        const QString name = NameOf(e.Name);
        if (!name.isEmpty() && !expected.contains(Key(e.Device, e.Revision)))
            expected.insert(Key(e.Device, e.Revision), name);
        entries.push_back(e);
    }
    const TAmdgpuIds ids = TAmdgpuIds::Parse(table);
    for (const TEntry& e : entries)
        if (ids.Name(e.Device, e.Revision) != expected.value(Key(e.Device, e.Revision)))
            std::abort();
    // Ids nobody wrote are unknown.
    const unsigned device = aData.ConsumeIntegral<uint16_t>();
    const unsigned revision = aData.ConsumeIntegral<uint8_t>();
    if (ids.Name(device, revision) != expected.value(Key(device, revision)))
        std::abort();
    if (ids.Empty() != expected.isEmpty())
        std::abort();
}

void CheckPciIds(FuzzedDataProvider& aData) {
    static const unsigned kVendors[] = {kPciVendorAMD, kPciVendorNVIDIA, 0x8086, 0x1af4};
    QByteArray table = "#\n#\tList of PCI ID's\n#\n";
    std::vector<TEntry> entries;
    QHash<quint32, int> times; // how often a vendor and device are written
    std::vector<std::pair<unsigned, unsigned>> classLines; // vendor before, id
    for (int v = aData.ConsumeIntegralInRange(0, 4); v > 0; --v) {
        const unsigned vendor = kVendors[aData.ConsumeIntegralInRange(0, 3)];
        table +=
            Hex(vendor, 4, false) + "  " + LineText(aData.ConsumeRandomLengthString(16)) + '\n';
        for (int d = aData.ConsumeIntegralInRange(0, 5); d > 0; --d) {
            const TEntry e{vendor, aData.ConsumeIntegral<uint16_t>(), 0,
                           LineText(aData.ConsumeRandomLengthString(40))};
            table += '\t' + Hex(e.Device, 4, false) + "  " + e.Name + '\n';
            if (aData.ConsumeBool()) // a subsystem of the device
                table += "\t\t" + Hex(aData.ConsumeIntegral<uint16_t>(), 4, false) + ' ' +
                         Hex(aData.ConsumeIntegral<uint16_t>(), 4, false) + "  " +
                         LineText(aData.ConsumeRandomLengthString(16)) + '\n';
            times[Key(e.Vendor, e.Device)] += 1;
            entries.push_back(e);
        }
        if (aData.ConsumeBool()) { // device classes follow the vendors
            const unsigned id = aData.ConsumeIntegral<uint16_t>();
            table += "C 03  Display controller\n\t00  VGA compatible controller\n";
            table += '\t' + Hex(id, 4, false) + "  " +
                     LineText(aData.ConsumeRandomLengthString(16)) + '\n';
            classLines.emplace_back(vendor, id);
        }
    }
    const TPciIds ids = TPciIds::Parse(table, {kPciVendorAMD, kPciVendorNVIDIA});
    for (const TEntry& e : entries) {
        const bool kept = e.Vendor == kPciVendorAMD || e.Vendor == kPciVendorNVIDIA;
        const QString name = ids.Name(e.Vendor, e.Device);
        if (!kept && !name.isEmpty())
            std::abort();
        if (kept && times.value(Key(e.Vendor, e.Device)) == 1 && name != NameOf(e.Name))
            std::abort();
    }
    // A device line under a class is not a device of the vendor before it.
    for (const auto& [vendor, device] : classLines)
        if (!ids.Name(vendor, device).isEmpty() && !times.contains(Key(vendor, device)))
            std::abort();
}

} // namespace

// Only the program's own sources are instrumented for coverage (see
// coverage.allow): every input, the empty one included, reaches them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    // The first byte picks: the raw bytes as either table, or tables written
    // from entries.
    const size_t skip = aSize > 0 ? 1 : 0;
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(aData + skip),
                                                   qsizetype(aSize - skip));
    FuzzedDataProvider data(aData + skip, aSize - skip);
    switch (aSize > 0 ? aData[0] % 4 : 0) {
    case 0:
        TAmdgpuIds::Parse(raw);
        break;
    case 1:
        TPciIds::Parse(raw, {kPciVendorAMD, kPciVendorNVIDIA});
        break;
    case 2:
        CheckAmdgpuIds(data);
        break;
    default:
        CheckPciIds(data);
        break;
    }
    return 0;
}
