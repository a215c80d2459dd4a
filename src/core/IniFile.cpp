#include "core/IniFile.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

QString unquote(const QString& aValue) {
    const QString v = aValue.trimmed();
    if (v.size() >= 2) {
        const QChar first = v.front();
        if ((first == u'"' || first == u'\'') && v.back() == first)
            return v.mid(1, v.size() - 2);
    }
    return v;
}

// An INI line cannot hold a line break: keep a value on its own line.
QString oneLine(QString aValue) {
    aValue.replace(u'\r', u' ');
    aValue.replace(u'\n', u' ');
    return aValue;
}

// Windows-1251 from 0x80 to 0xBF; from 0xC0 on it runs through А..я.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

QString fromWindows1251(QByteArrayView aBytes) {
    QString out(aBytes.size(), Qt::Uninitialized);
    QChar* p = out.data();
    for (const char c : aBytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = QChar(b < 0x80   ? char16_t(b)
                     : b < 0xC0 ? kCp1251High[b - 0x80]
                                : char16_t(0x0410 + b - 0xC0));
    }
    return out;
}

// Text of a name or value: UTF-8 when it is valid UTF-8, else Windows-1251.
QString decode(QByteArrayView aBytes) {
    if (aBytes.isEmpty())
        return {};
    if (!aBytes.isValidUtf8())
        return fromWindows1251(aBytes);
    // fromUtf8 would take a leading U+FEFF for a byte-order mark and drop
    // it; in a name or value it is text (the file's own mark is gone by now).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(aBytes);
}

// Whether every code unit is ASCII (below 0x80); eight bytes a step.
template <typename TUnit> bool allAscii(const TUnit* aUnits, qsizetype aCount) {
    constexpr quint64 kHigh = sizeof(TUnit) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
    constexpr qsizetype kStep = 8 / sizeof(TUnit);
    quint64 seen = 0;
    for (; aCount >= kStep; aUnits += kStep, aCount -= kStep) {
        quint64 word;
        std::memcpy(&word, aUnits, 8);
        seen |= word;
    }
    for (; aCount > 0; ++aUnits, --aCount)
        seen |= static_cast<std::make_unsigned_t<TUnit>>(*aUnits);
    return (seen & kHigh) == 0;
}

bool isAscii(QByteArrayView aBytes) {
    return allAscii(aBytes.data(), aBytes.size());
}

bool isAscii(QStringView aText) {
    return allAscii(aText.utf16(), aText.size());
}

} // namespace

// A name asked for (of a section or a key), trimmed. Names compare as
// their lowercased forms do; an ASCII name is compared ignoring case as it
// was given, without an allocation (what the program asks for), any other is
// lowered once.
class TIniFile::TLookup {
  public:
    explicit TLookup(const QString& aName) : FText(QStringView(aName).trimmed()) {
        FAscii = isAscii(FText);
        if (!FAscii) {
            // (A name with nothing to lower or trim is not copied.)
            FLowered = FText.size() == aName.size() ? aName.toLower() : FText.toString().toLower();
            FText = FLowered;
            FAscii = isAscii(FText); // say, the Kelvin sign lowers to 'k'
        }
    }
    TLookup(const TLookup&) = delete;
    TLookup& operator=(const TLookup&) = delete;

    // Whether the name a line holds is this one.
    bool Matches(const TLine& aLine) const {
        const TName& name = aLine.Name;
        if (name.Ascii())
            return FAscii && name.Length == FText.size() &&
                   FText.compare(QLatin1StringView(aLine.NameBytes()), Qt::CaseInsensitive) == 0;
        if (!FAscii)
            return name.Lowered == FText;
        // Ignoring case is exact between ASCII texts only.
        return name.Lowered.size() == FText.size() && isAscii(name.Lowered) &&
               FText.compare(name.Lowered, Qt::CaseInsensitive) == 0;
    }

    // The lowercased form, as the indexes hold names. An ASCII name of up
    // to 64 characters is lowered into this object and the result points
    // there (an index lookup runs for every read in a long section).
    QString Lowered() const {
        if (!FAscii || FText.size() > static_cast<qsizetype>(FBuffer.size()))
            return FAscii ? FText.toString().toLower() : FLowered;
        for (qsizetype i = 0; i < FText.size(); ++i) {
            const char16_t c = FText[i].unicode();
            FBuffer[static_cast<size_t>(i)] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        }
        return QString::fromRawData(reinterpret_cast<const QChar*>(FBuffer.data()), FText.size());
    }
    static QString Lowered(const TLine& aLine) {
        return aLine.Name.Ascii() ? aLine.NameText().toLower() : aLine.Name.Lowered;
    }

  private:
    QStringView FText; // as given, or lowered when it is not ASCII
    bool FAscii = true;
    QString FLowered;
    mutable std::array<char16_t, 64> FBuffer;
};

namespace {

// The first of aCount entries (a section's lines, a file's sections) that
// holds the name asked for; -1 if none. aLineOf(i) is the line naming entry
// i, null when it names nothing. Up to 16 entries are compared one by one;
// more are looked up in aIndex (lowercased name -> first entry), built on
// the first lookup.
template <typename TLookup, typename TLineOf>
int firstNamed(int aCount, TLineOf aLineOf, const TLookup& aName, QHash<QString, int>& aIndex,
               bool& aIndexed) {
    if (aCount <= 16) {
        for (int i = 0; i < aCount; ++i)
            if (const auto* line = aLineOf(i); line && aName.Matches(*line))
                return i;
        return -1;
    }
    if (!aIndexed) {
        for (int i = aCount - 1; i >= 0; --i) // from the end: the first of a name stays
            if (const auto* line = aLineOf(i))
                aIndex.insert(TLookup::Lowered(*line), i);
        aIndexed = true;
    }
    return aIndex.value(aName.Lowered(), -1);
}

} // namespace

TIniFile::TEol TIniFile::NativeEol() {
    return std::strcmp(platform::nativeLineBreak(), "\r\n") == 0 ? TEol::CrLf : TEol::Lf;
}

TIniFile::TIniFile(QString aFileName) : FFileName(std::move(aFileName)), FEol(NativeEol()) {}

TIniFile::TName TIniFile::NameIn(QByteArrayView aLine, qsizetype aBegin, qsizetype aEnd) {
    const QByteArrayView raw = aLine.sliced(aBegin, aEnd - aBegin);
    const QByteArrayView bytes = raw.trimmed();
    if (isAscii(bytes))
        return TName{aBegin + (bytes.data() - raw.data()), bytes.size(), {}};
    // Bytes from 0x80 on may be blanks too (a no-break space, in UTF-8 or
    // in Windows-1251): see whether anything is left once they are decoded.
    QString lowered = decode(bytes).trimmed().toLower();
    if (lowered.isEmpty())
        return TName{aBegin, 0, {}};
    return TName{aBegin + (bytes.data() - raw.data()), bytes.size(), std::move(lowered)};
}

const TIniFile::TLine* TIniFile::FindKey(const TSection& aSection, const TLookup& aKey) const {
    const TLine* lines = FLines.data() + aSection.Begin;
    const int at = firstNamed(
        aSection.End - aSection.Begin,
        [&](int aLine) { return lines[aLine].IsKey() ? &lines[aLine] : nullptr; }, aKey,
        aSection.Index, aSection.Indexed);
    return at < 0 ? nullptr : &lines[at];
}

TIniFile::TLine TIniFile::KeyLine(const QString& aKey, const QString& aValue, TEol aEol) {
    TLine line{aKey.toUtf8(), aEol, {}, 0};
    line.Name = NameIn(line.Bytes, 0, line.Bytes.size());
    line.Bytes += '=';
    line.ValueAt = line.Bytes.size();
    line.Bytes += aValue.toUtf8();
    return line;
}

QString TIniFile::TLine::NameText() const {
    return Name.Ascii() ? QString::fromLatin1(NameBytes()) : decode(NameBytes()).trimmed();
}

QString TIniFile::TLine::Value() const {
    return decode(QByteArrayView(Bytes).sliced(ValueAt));
}

bool TIniFile::Load(QString* aError) {
    QFile f(FFileName);
    if (!f.exists()) {
        LoadFromBytes(QByteArray());
        return true;
    }
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    if (!f.isOpen() || f.error() != QFileDevice::NoError) {
        if (aError)
            *aError = f.errorString();
        LoadFromBytes(QByteArray());
        FUnreadable = true;
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

void TIniFile::LoadFromBytes(const QByteArray& aBytes) {
    FLines.clear();
    FSections.clear();
    FSectionIndex.clear();
    FSectionsIndexed = false;
    FModified = false;
    FUnreadable = false;
    // One copy of the whole file; the lines read point into it instead of
    // each holding a copy of its own. It is never changed afterwards, so the
    // lines stay valid in every copy of this object, which shares it.
    FSource = QByteArray(aBytes.constData(), aBytes.size());
    QByteArrayView bytes(FSource);
    FBom = bytes.startsWith("\xEF\xBB\xBF");
    if (FBom)
        bytes = bytes.sliced(3);
    // A file keeps the breaks it has, on either system; one that has none yet
    // gets this system's own, as its tools would write it.
    FEol = bytes.contains("\r\n") ? TEol::CrLf : bytes.contains('\n') ? TEol::Lf : NativeEol();
    // Every line ends with a break but perhaps the last; and room for a few
    // keys the program adds.
    FLines.reserve(static_cast<size_t>(bytes.count('\n')) + 1 + 8);
    // Every section header starts with '[': no more sections than that.
    FSections.reserve(static_cast<size_t>(bytes.count('[')) + 1);
    FSections.emplace_back();

    qsizetype pos = 0;
    while (pos < bytes.size()) { // the final line break ends the last line
        qsizetype end = bytes.indexOf('\n', pos);
        TEol eol = TEol::Lf;
        if (end < 0) {
            end = bytes.size();
            eol = TEol::None;
        }
        QByteArrayView raw = bytes.sliced(pos, end - pos);
        pos = end + 1;
        if (eol == TEol::Lf && raw.endsWith('\r')) {
            raw.chop(1);
            eol = TEol::CrLf;
        }
        TLine& line = FLines.emplace_back();
        line.Bytes = QByteArray::fromRawData(raw.data(), raw.size());
        line.Eol = eol;
        const QByteArrayView t = raw.trimmed();
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            if (close > 0) {
                const qsizetype at = t.data() - raw.data();
                line.Name = NameIn(raw, at + 1, at + close);
                TSection& section = FSections.emplace_back();
                section.HasHeader = true;
                section.Begin = section.End = static_cast<int>(FLines.size());
                continue;
            }
        }
        if (!t.startsWith(';') && !t.startsWith('#')) {
            const qsizetype eq = raw.indexOf('=');
            if (eq > 0) {
                line.Name = NameIn(raw, 0, eq);
                line.ValueAt = eq + 1;
            }
        }
        FSections.back().End = static_cast<int>(FLines.size());
    }
}

int TIniFile::FindSection(const TLookup& aSection) const {
    return firstNamed(
        static_cast<int>(FSections.size()),
        [&](int aAt) { return FSections[aAt].HasHeader ? &Header(FSections[aAt]) : nullptr; },
        aSection, FSectionIndex, FSectionsIndexed);
}

int TIniFile::FindSection(const QString& aSection) const {
    return FindSection(TLookup(aSection));
}

const TIniFile::TLine* TIniFile::Find(const QString& aSection, const QString& aKey) const {
    const int s = FindSection(aSection);
    return s < 0 ? nullptr : FindKey(FSections[s], TLookup(aKey));
}

QString TIniFile::ReadString(const QString& aSection, const QString& aKey,
                             const QString& aDefault) const {
    const TLine* line = Find(aSection, aKey);
    return line ? unquote(line->Value()) : aDefault;
}

bool TIniFile::ParseInteger(const QString& aText, int& aValue) {
    const QString t = aText.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        const uint v = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        aValue = static_cast<int>(v); // 32-bit pattern, as the settings are 32-bit
        return true;
    }
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return false;
    aValue = v;
    return true;
}

int TIniFile::ReadInteger(const QString& aSection, const QString& aKey, int aDefault) const {
    const TLine* line = Find(aSection, aKey);
    if (!line)
        return aDefault;
    int v = 0;
    return ParseInteger(unquote(line->Value()), v) ? v : aDefault;
}

bool TIniFile::ValueExists(const QString& aSection, const QString& aKey) const {
    return Find(aSection, aKey) != nullptr;
}

QStringList TIniFile::ReadSection(const QString& aSection) const {
    QStringList keys;
    const int s = FindSection(aSection);
    if (s >= 0) {
        const TSection& section = FSections[s];
        keys.reserve(section.End - section.Begin);
        for (int i = section.Begin; i < section.End; ++i)
            if (FLines[i].IsKey())
                keys << FLines[i].NameText();
    }
    return keys;
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(FSections.size()));
    for (int i = 0; i < static_cast<int>(FSections.size()); ++i) {
        if (!FSections[i].HasHeader)
            continue;
        QString name = Header(FSections[i]).NameText();
        if (FindSection(TLookup(name)) == i) // each name once, as first written
            names << std::move(name);
    }
    return names;
}

void TIniFile::WriteString(const QString& aSection, const QString& aKey, const QString& aValue) {
    const QString key = aKey.trimmed();
    const QString value = oneLine(aValue);
    int index = FindSection(aSection);
    if (index < 0) {
        const QByteArray name = aSection.trimmed().toUtf8();
        TLine header{'[' + name + ']', FEol, {}, 0};
        header.Name = NameIn(header.Bytes, 1, 1 + name.size());
        FLines.push_back(std::move(header));
        TSection& added = FSections.emplace_back();
        added.HasHeader = true;
        added.Begin = added.End = static_cast<int>(FLines.size());
        index = static_cast<int>(FSections.size()) - 1;
        if (FSectionsIndexed)
            FSectionIndex.insert(TLookup::Lowered(Header(added)), index);
    }
    TSection& s = FSections[index];
    if (const TLine* found = FindKey(s, TLookup(key))) {
        TLine& line = FLines[static_cast<size_t>(found - FLines.data())];
        // A value that reads back the same (say, a hand-edited "Key = 1") is
        // no change: the file is not rewritten for it.
        if (unquote(line.Value()) == unquote(value))
            return;
        line = KeyLine(line.NameText(), value, line.Eol);
        FModified = true;
        return;
    }
    // A new key goes right after the last key of its section, so that
    // comments and blank lines that end the section stay where they are.
    int at = s.End;
    while (at > s.Begin && !FLines[at - 1].IsKey())
        --at;
    if (at == s.Begin)
        at = s.End;
    FLines.insert(FLines.begin() + at, KeyLine(key, value, FEol));
    ++s.End;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < FSections.size(); ++i) {
        ++FSections[i].Begin;
        ++FSections[i].End;
    }
    // No indexed line moved: the new one follows the section's last key.
    if (s.Indexed) // else the index is built from the lines when first needed
        s.Index.insert(TLookup::Lowered(FLines[at]), at - s.Begin);
    FModified = true;
}

void TIniFile::WriteInteger(const QString& aSection, const QString& aKey, int aValue) {
    WriteString(aSection, aKey, QString::number(aValue));
}

QByteArray TIniFile::ToBytes() const {
    qsizetype size = 3 + 2; // a mark, a break after an unbroken last line
    for (const TLine& l : FLines)
        size += l.Bytes.size() + 2;
    QByteArray out;
    out.reserve(size);
    if (FBom)
        out += "\xEF\xBB\xBF";
    const auto eolBytes = [](TEol aEol) -> QByteArrayView {
        return aEol == TEol::CrLf ? "\r\n" : aEol == TEol::Lf ? "\n" : "";
    };
    const TLine* last = nullptr;
    for (const TLine& line : FLines) {
        // A last line without a break gets one once something follows it.
        if (last && last->Eol == TEol::None)
            out += eolBytes(FEol);
        out += line.Bytes;
        out += eolBytes(line.Eol);
        last = &line;
    }
    return out;
}

QString TIniFile::ToText() const {
    QByteArray bytes = ToBytes();
    if (FBom)
        bytes.remove(0, 3);
    QString out;
    for (const QByteArrayView line : bytes.split('\n'))
        out += decode(line) + u'\n';
    out.chop(1);
    return out;
}

bool TIniFile::Save(QString* aError) {
    if (!FModified)
        return true;
    // Saving writes the whole file: one that could not be read would lose
    // every key the program did not write just now.
    if (FUnreadable) {
        if (aError)
            *aError = QStringLiteral("файл не прочитан, поэтому не перезаписывается");
        return false;
    }
    const std::string error =
        platform::writeFileAtomically(FFileName.toStdString(), ToBytes().toStdString(), FOwnerOnly);
    if (!error.empty()) {
        if (aError)
            *aError = QString::fromStdString(error);
        return false;
    }
    FModified = false;
    return true;
}
