#include "core/IniFile.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <limits>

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

} // namespace

TIniFile::TIniFile(QString aFileName) : FFileName(std::move(aFileName)) {}

void TIniFile::TSection::Reindex() {
    Index.clear();
    for (int i = 0; i < static_cast<int>(Lines.size()); ++i) {
        if (!Lines[i].Key.isEmpty()) {
            const QString k = Lines[i].Key.toLower();
            if (!Index.contains(k))
                Index.insert(k, i);
        }
    }
}

bool TIniFile::Load(QString* aError) {
    QFile f(FFileName);
    if (!f.exists()) {
        LoadFromText(QString());
        return true;
    }
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    if (!f.isOpen() || f.error() != QFileDevice::NoError) {
        if (aError)
            *aError = f.errorString();
        LoadFromText(QString());
        FUnreadable = true;
        return false;
    }
    FBom = bytes.startsWith("\xEF\xBB\xBF");
    if (FBom)
        bytes.remove(0, 3);
    const bool bom = FBom;
    LoadFromText(QString::fromUtf8(bytes));
    FBom = bom;
    return true;
}

void TIniFile::LoadFromText(const QString& aText) {
    FSections.clear();
    FSectionIndex.clear();
    FModified = false;
    FUnreadable = false;
    FBom = false;
    FEol = aText.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    FSections.push_back(TSection{});

    // Lines are cut out as views: the journal is read every second, and
    // copies of every line would double the cost of reading it.
    const QStringView text(aText);
    qsizetype pos = 0;
    while (pos < text.size()) { // the final line break ends the last line
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = text.size();
        QStringView raw = text.mid(pos, end - pos);
        pos = end + 1;
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        const QStringView t = raw.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            if (close > 0) {
                TSection s;
                s.Name = t.mid(1, close - 1).trimmed().toString();
                s.HasHeader = true;
                s.Header = raw.toString();
                FSections.push_back(std::move(s));
                const QString k = FSections.back().Name.toLower();
                if (!FSectionIndex.contains(k))
                    FSectionIndex.insert(k, static_cast<int>(FSections.size()) - 1);
                continue;
            }
        }
        TLine line{raw.toString(), {}, {}};
        if (!t.startsWith(u';') && !t.startsWith(u'#')) {
            const qsizetype eq = raw.indexOf(u'=');
            if (eq > 0) {
                line.Key = raw.left(eq).trimmed().toString();
                line.Value = raw.mid(eq + 1).toString();
            }
        }
        FSections.back().Lines.push_back(std::move(line));
    }
    for (TSection& s : FSections)
        s.Reindex();
}

const TIniFile::TSection* TIniFile::FindSection(const QString& aSection) const {
    const auto it = FSectionIndex.constFind(aSection.trimmed().toLower());
    return it == FSectionIndex.constEnd() ? nullptr : &FSections[*it];
}

TIniFile::TSection* TIniFile::FindSection(const QString& aSection) {
    const auto it = FSectionIndex.constFind(aSection.trimmed().toLower());
    return it == FSectionIndex.constEnd() ? nullptr : &FSections[*it];
}

const TIniFile::TLine* TIniFile::Find(const QString& aSection, const QString& aKey) const {
    const TSection* s = FindSection(aSection);
    if (!s)
        return nullptr;
    const auto it = s->Index.constFind(aKey.trimmed().toLower());
    return it == s->Index.constEnd() ? nullptr : &s->Lines[*it];
}

QString TIniFile::ReadString(const QString& aSection, const QString& aKey,
                             const QString& aDefault) const {
    const TLine* line = Find(aSection, aKey);
    return line ? unquote(line->Value) : aDefault;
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
    return ParseInteger(unquote(line->Value), v) ? v : aDefault;
}

bool TIniFile::ValueExists(const QString& aSection, const QString& aKey) const {
    return Find(aSection, aKey) != nullptr;
}

QStringList TIniFile::ReadSection(const QString& aSection) const {
    QStringList keys;
    if (const TSection* s = FindSection(aSection)) {
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty())
                keys << l.Key;
    }
    return keys;
}

void TIniFile::WriteString(const QString& aSection, const QString& aKey, const QString& aValue) {
    const QString key = aKey.trimmed();
    const QString value = oneLine(aValue);
    TSection* s = FindSection(aSection);
    if (!s) {
        TSection n;
        n.Name = aSection.trimmed();
        n.HasHeader = true;
        n.Header = QLatin1Char('[') + n.Name + QLatin1Char(']');
        FSections.push_back(std::move(n));
        FSectionIndex.insert(FSections.back().Name.toLower(),
                             static_cast<int>(FSections.size()) - 1);
        s = &FSections.back();
    }
    const auto it = s->Index.constFind(key.toLower());
    if (it != s->Index.constEnd()) {
        TLine& line = s->Lines[*it];
        // A value that reads back the same (say, a hand-edited "Key = 1") is
        // no change: the file is not rewritten for it.
        if (unquote(line.Value) == unquote(value))
            return;
        line.Raw = line.Key + QLatin1Char('=') + value;
        line.Value = value;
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
    TLine line{key + QLatin1Char('=') + value, key, value};
    s->Lines.insert(s->Lines.begin() + at, std::move(line));
    if (at == static_cast<int>(s->Lines.size()) - 1)
        s->Index.insert(key.toLower(), at);
    else
        s->Reindex();
    FModified = true;
}

void TIniFile::WriteInteger(const QString& aSection, const QString& aKey, int aValue) {
    WriteString(aSection, aKey, QString::number(aValue));
}

QString TIniFile::ToText() const {
    QString out;
    for (const TSection& s : FSections) {
        if (s.HasHeader)
            out += s.Header + FEol;
        for (const TLine& l : s.Lines)
            out += l.Raw + FEol;
    }
    return out;
}

bool TIniFile::Save(QString* aError) {
    if (!FModified)
        return true;
    // Saving writes the whole file: one that could not be read would lose
    // every key the program did not write just now.
    if (FUnreadable) {
        if (aError)
            *aError = QStringLiteral("the file could not be read, so it is not replaced");
        return false;
    }
    QByteArray bytes = ToText().toUtf8();
    if (FBom)
        bytes.prepend("\xEF\xBB\xBF");
    const std::string error =
        platform::writeFileAtomically(FFileName.toStdString(), bytes.toStdString(), FOwnerOnly);
    if (!error.empty()) {
        if (aError)
            *aError = QString::fromStdString(error);
        return false;
    }
    FModified = false;
    return true;
}
