// Writes values into arbitrary files (as an owner may have edited them or
// brought them over from Windows) the way the program does: program-named
// keys, values from outside (journal reasons, miner lines, typed-in logins).
//
// - After the writes, what is written reads back with the same sections and
//   keys, each written key with its value, the other keys of the sections
//   written to with theirs.
// - Every line the writes did not replace comes back byte for byte, in its
//   order (a last line without a break may gain one), so the values of the
//   sections not written to are the same too.
#include "FuzzSupport.h"
#include "core/IniFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <vector>

namespace {

// Names the program writes under; the fuzzer also picks names from the file.
const QStringList kSections = {"SETTINGS", "EXPORT_WD_INFO", "LOG_DATA", "settings", "New"};
const QStringList kKeys = {"ResetAfter", "RebootReson_1", "ServiceLogin", "resetafter", "Key"};

struct TWrite {
    QString Section;
    QString Key;
    QString Value;
};

VARTEK_REFERENCE_BEGIN

// Names the program itself uses: letters, digits, underscores.
bool IsProgramName(const QString& aName) {
    if (aName.isEmpty())
        return false;
    for (const QChar c : aName)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_')
            return false;
    return true;
}

// What a written value reads back as: on one line, trimmed, one pair of
// matching quotes taken off.
QString ReadsBackAs(QString aValue) {
    aValue.replace(u'\r', u' ').replace(u'\n', u' ');
    aValue = aValue.trimmed();
    if (aValue.size() >= 2 && (aValue.front() == u'"' || aValue.front() == u'\'') &&
        aValue.back() == aValue.front())
        aValue = aValue.mid(1, aValue.size() - 2);
    return aValue;
}

struct TRawLine {
    QByteArrayView Text; // without the '\n'
    bool Broken;         // ended by '\n'
};

std::vector<TRawLine> RawLines(QByteArrayView aBytes) {
    if (aBytes.startsWith("\xEF\xBB\xBF"))
        aBytes = aBytes.sliced(3);
    std::vector<TRawLine> lines;
    lines.reserve(static_cast<size_t>(aBytes.count('\n')) + 1);
    qsizetype at = 0;
    while (at < aBytes.size()) {
        const qsizetype end = aBytes.indexOf('\n', at);
        if (end < 0) {
            lines.push_back({aBytes.sliced(at), false});
            break;
        }
        lines.push_back({aBytes.sliced(at, end - at), true});
        at = end + 1;
    }
    return lines;
}

// Whether a write of one of these keys may have replaced the line: the text
// before its first "=" is the key, in any letter case, less the blanks
// around it. Bytes from 0x80 on are taken off the ends as well, since a
// blank may be written in UTF-8 or Windows-1251; a line let through wrongly
// is only checked less.
bool MayHoldKey(QByteArrayView aLine, const QStringList& aKeys) {
    const qsizetype eq = aLine.indexOf('=');
    if (eq <= 0)
        return false;
    const auto strip = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == ' ' || (b >= '\t' && b <= '\r') || b >= 0x80;
    };
    qsizetype begin = 0, end = eq;
    while (begin < end && strip(aLine[begin]))
        ++begin;
    while (end > begin && strip(aLine[end - 1]))
        --end;
    const QByteArrayView bytes = aLine.sliced(begin, end - begin);
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    for (const QString& k : aKeys) {
        if (ascii ? QLatin1StringView(bytes).compare(k, Qt::CaseInsensitive) == 0
                  : QString::fromUtf8(bytes).toLower() == k.toLower())
            return true;
    }
    return false;
}

// The same sections; in the sections written to, the same keys with the
// same values. (The other sections' lines come back byte for byte, which the
// line check shows, so their keys and values are the same.)
void CheckSameContent(const TIniFile& aA, const TIniFile& aB, const std::vector<TWrite>& aWrites) {
    const QStringList sections = aA.ReadSections();
    if (sections != aB.ReadSections())
        std::abort();
    for (const QString& section : sections) {
        bool written = false;
        for (const TWrite& w : aWrites)
            written = written || section.compare(w.Section, Qt::CaseInsensitive) == 0;
        if (!written)
            continue;
        const QStringList keys = aA.ReadSection(section);
        if (keys != aB.ReadSection(section))
            std::abort();
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (aA.ReadString(section, keys[i], QStringLiteral("\x01")) !=
                aB.ReadString(section, keys[i], QStringLiteral("\x01")))
                std::abort();
    }
}

void CheckUntouchedLines(const QByteArray& aBefore, const QByteArray& aAfter,
                         const std::vector<TWrite>& aWrites) {
    if (aBefore.startsWith("\xEF\xBB\xBF") != aAfter.startsWith("\xEF\xBB\xBF"))
        std::abort();
    const bool crlf = aBefore.contains("\r\n");
    const std::vector<TRawLine> before = RawLines(aBefore);
    const std::vector<TRawLine> after = RawLines(aAfter);
    QStringList keys;
    for (const TWrite& w : aWrites)
        keys << w.Key;
    std::size_t j = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (MayHoldKey(before[i].Text, keys))
            continue; // may have been replaced
        const TRawLine& line = before[i];
        const bool last = i + 1 == before.size();
        const auto same = [&](const TRawLine& aOut) {
            if (aOut.Text == line.Text && aOut.Broken == line.Broken)
                return true;
            // A last line without a break gets the file's break once
            // something follows it.
            return last && !line.Broken && aOut.Broken &&
                   aOut.Text.size() == line.Text.size() + (crlf ? 1 : 0) &&
                   aOut.Text.startsWith(line.Text) && (!crlf || aOut.Text.endsWith('\r'));
        };
        while (j < after.size() && !same(after[j]))
            ++j;
        if (j == after.size())
            std::abort();
        ++j;
    }
}

VARTEK_REFERENCE_END

// A name the program uses, or one the file holds (listed only when picked).
template <typename TListNames>
QString PickName(FuzzedDataProvider& aData, TListNames aFromFile, const QStringList& aFixed) {
    const qsizetype pick = aData.ConsumeIntegralInRange<qsizetype>(0, 9);
    const QString& fixed = aFixed[pick % aFixed.size()];
    if (pick < aFixed.size())
        return fixed;
    const QStringList fromFile = aFromFile();
    if (fromFile.isEmpty())
        return fixed;
    const QString& name = fromFile[pick % fromFile.size()];
    return IsProgramName(name) ? name : fixed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);
    const int writeCount = data.ConsumeIntegralInRange(1, 3);
    std::vector<std::string> values;
    for (int i = 0; i < writeCount; ++i)
        values.push_back(data.ConsumeRandomLengthString(32));
    const std::vector<uint8_t> picks = data.ConsumeBytes<uint8_t>(2 * writeCount);
    const std::vector<uint8_t> rest = data.ConsumeRemainingBytes<uint8_t>();
    const QByteArray file(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));

    TIniFile ini(QString{});
    ini.LoadFromBytes(file);

    FuzzedDataProvider choose(picks.data(), picks.size());
    std::optional<QStringList> sections; // as loaded
    const auto listSections = [&] {
        if (!sections)
            sections = ini.ReadSections();
        return *sections;
    };
    std::vector<TWrite> writes;
    for (int i = 0; i < writeCount; ++i) {
        TWrite w;
        w.Section = PickName(choose, listSections, kSections);
        w.Key = PickName(
            choose, [&] { return ini.ReadSection(w.Section); }, kKeys);
        w.Value = QString::fromUtf8(values[std::size_t(i)]);
        ini.WriteString(w.Section, w.Key, w.Value);
        writes.push_back(w);
    }

    const QByteArray saved = ini.ToBytes();
    TIniFile again(QString{});
    again.LoadFromBytes(saved);
    CheckSameContent(ini, again, writes);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        bool overwritten = false;
        // Program names are ASCII: letter case is all there is to ignore.
        for (std::size_t k = i + 1; k < writes.size(); ++k)
            overwritten = overwritten ||
                          (writes[k].Section.compare(writes[i].Section, Qt::CaseInsensitive) == 0 &&
                           writes[k].Key.compare(writes[i].Key, Qt::CaseInsensitive) == 0);
        if (!overwritten && (!again.ValueExists(writes[i].Section, writes[i].Key) ||
                             again.ReadString(writes[i].Section, writes[i].Key, QString()) !=
                                 ReadsBackAs(writes[i].Value)))
            std::abort();
    }
    CheckUntouchedLines(file, saved, writes);
    return 0;
}
