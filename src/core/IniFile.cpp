#include "core/IniFile.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>
#include <array>
#include <limits>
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

// The form a name has in the indexes: trimmed, in lower case. A lookup
// runs for every read, so a short ASCII name (what the program asks for) is
// lowered into aBuffer and the result points there, without an allocation;
// any other name goes through QString::toLower. The result is valid while
// aBuffer lives.
using TKeyBuffer = std::array<char16_t, 64>;
QString LookupKey(const QString& aName, TKeyBuffer& aBuffer) {
    const QString name = aName.trimmed();
    if (name.size() <= static_cast<qsizetype>(aBuffer.size())) {
        bool ascii = true;
        for (qsizetype i = 0; ascii && i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            ascii = c < 0x80;
            aBuffer[static_cast<size_t>(i)] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        }
        if (ascii)
            return QString::fromRawData(reinterpret_cast<const QChar*>(aBuffer.data()),
                                        name.size());
    }
    return name.toLower();
}

} // namespace

TIniFile::TIniFile(QString aFileName) : FFileName(std::move(aFileName)) {}

const TIniFile::TLine* TIniFile::TSection::FindKey(const QString& aLowered) const {
    if (!FIndexed) {
        // From the end, so that the first line holding a key is what stays.
        for (int i = static_cast<int>(Lines.size()) - 1; i >= 0; --i) {
            if (!Lines[i].Key.isEmpty())
                FIndex.insert(Lines[i].Key.toLower(), i);
        }
        FIndexed = true;
    }
    const auto it = FIndex.constFind(aLowered);
    return it == FIndex.constEnd() ? nullptr : &Lines[*it];
}

void TIniFile::TSection::KeyInserted(int aAt, const QString& aKey) {
    // New keys go after the last key line, so no indexed line moves.
    if (FIndexed) // else it is built from the lines when first needed
        FIndex.insert(aKey.toLower(), aAt);
}

TIniFile::TLine TIniFile::KeyLine(const QString& aKey, const QString& aValue, TEol aEol) {
    TLine line{aKey.toUtf8(), aEol, aKey, 0};
    line.Bytes += '=';
    line.ValueAt = line.Bytes.size();
    line.Bytes += aValue.toUtf8();
    return line;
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
    FSections.clear();
    FSectionIndex.clear();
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
    FEol = bytes.contains("\r\n") ? TEol::CrLf : TEol::Lf;
    // Every section header starts with '[': no more sections than that.
    FSections.reserve(static_cast<size_t>(bytes.count('[')) + 1);
    FSections.push_back(TSection{});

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
        TLine line{QByteArray::fromRawData(raw.data(), raw.size()), eol, {}, 0};
        const QByteArrayView t = raw.trimmed();
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            if (close > 0) {
                TSection s;
                s.Name = decode(t.sliced(1, close - 1)).trimmed();
                s.HasHeader = true;
                s.Header = std::move(line);
                FSections.push_back(std::move(s));
                TKeyBuffer buffer;
                const QString& name = FSections.back().Name;
                if (!FSectionIndex.contains(LookupKey(name, buffer)))
                    FSectionIndex.insert(name.toLower(), static_cast<int>(FSections.size()) - 1);
                continue;
            }
        }
        if (!t.startsWith(';') && !t.startsWith('#')) {
            const qsizetype eq = raw.indexOf('=');
            if (eq > 0) {
                line.Key = decode(raw.first(eq)).trimmed();
                line.ValueAt = eq + 1;
            }
        }
        std::vector<TLine>& lines = FSections.back().Lines;
        if (lines.empty())
            lines.reserve(8); // room for a short section's lines at once
        lines.push_back(std::move(line));
    }
}

const TIniFile::TSection* TIniFile::FindSection(const QString& aSection) const {
    TKeyBuffer buffer;
    const auto it = FSectionIndex.constFind(LookupKey(aSection, buffer));
    return it == FSectionIndex.constEnd() ? nullptr : &FSections[*it];
}

TIniFile::TSection* TIniFile::FindSection(const QString& aSection) {
    TKeyBuffer buffer;
    const auto it = FSectionIndex.constFind(LookupKey(aSection, buffer));
    return it == FSectionIndex.constEnd() ? nullptr : &FSections[*it];
}

const TIniFile::TLine* TIniFile::Find(const QString& aSection, const QString& aKey) const {
    const TSection* s = FindSection(aSection);
    if (!s)
        return nullptr;
    TKeyBuffer buffer;
    return s->FindKey(LookupKey(aKey, buffer));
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
    if (const TSection* s = FindSection(aSection)) {
        keys.reserve(static_cast<qsizetype>(s->Lines.size()));
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty())
                keys << l.Key;
    }
    return keys;
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    names.reserve(FSectionIndex.size());
    TKeyBuffer buffer;
    for (int i = 0; i < static_cast<int>(FSections.size()); ++i) {
        const TSection& s = FSections[i];
        if (s.HasHeader && FSectionIndex.value(LookupKey(s.Name, buffer), -1) == i)
            names << s.Name;
    }
    return names;
}

void TIniFile::WriteString(const QString& aSection, const QString& aKey, const QString& aValue) {
    const QString key = aKey.trimmed();
    const QString value = oneLine(aValue);
    TSection* s = FindSection(aSection);
    if (!s) {
        TSection n;
        n.Name = aSection.trimmed();
        n.HasHeader = true;
        n.Header = TLine{(QLatin1Char('[') + n.Name + QLatin1Char(']')).toUtf8(), FEol, {}, 0};
        FSections.push_back(std::move(n));
        FSectionIndex.insert(FSections.back().Name.toLower(),
                             static_cast<int>(FSections.size()) - 1);
        s = &FSections.back();
    }
    TKeyBuffer buffer;
    if (const TLine* found = s->FindKey(LookupKey(key, buffer))) {
        TLine& line = s->Lines[static_cast<size_t>(found - s->Lines.data())];
        // A value that reads back the same (say, a hand-edited "Key = 1") is
        // no change: the file is not rewritten for it.
        if (unquote(line.Value()) == unquote(value))
            return;
        line = KeyLine(line.Key, value, line.Eol);
        FModified = true;
        return;
    }
    // A new key goes right after the last key of its section, so that
    // comments and blank lines that end the section stay where they are.
    int at = static_cast<int>(s->Lines.size());
    while (at > 0 && s->Lines[at - 1].Key.isEmpty())
        --at;
    if (at == 0)
        at = static_cast<int>(s->Lines.size());
    s->Lines.insert(s->Lines.begin() + at, KeyLine(key, value, FEol));
    s->KeyInserted(at, key);
    FModified = true;
}

void TIniFile::WriteInteger(const QString& aSection, const QString& aKey, int aValue) {
    WriteString(aSection, aKey, QString::number(aValue));
}

QByteArray TIniFile::ToBytes() const {
    qsizetype size = 3 + 2; // a mark, a break after an unbroken last line
    for (const TSection& s : FSections) {
        size += s.Header.Bytes.size() + 2;
        for (const TLine& l : s.Lines)
            size += l.Bytes.size() + 2;
    }
    QByteArray out;
    out.reserve(size);
    if (FBom)
        out += "\xEF\xBB\xBF";
    const auto eolBytes = [](TEol aEol) -> QByteArrayView {
        return aEol == TEol::CrLf ? "\r\n" : aEol == TEol::Lf ? "\n" : "";
    };
    const TLine* last = nullptr;
    const auto append = [&](const TLine& aLine) {
        // A last line without a break gets one once something follows it.
        if (last && last->Eol == TEol::None)
            out += eolBytes(FEol);
        out += aLine.Bytes;
        out += eolBytes(aLine.Eol);
        last = &aLine;
    };
    for (const TSection& s : FSections) {
        if (s.HasHeader)
            append(s.Header);
        for (const TLine& l : s.Lines)
            append(l);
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
