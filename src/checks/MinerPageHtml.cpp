#include "checks/MinerPageHtml.h"

#include <QByteArray>
#include <cstring>

namespace {

constexpr qsizetype kNone = -1;

char AsciiLower(char aChar) {
    return aChar >= 'A' && aChar <= 'Z' ? char(aChar - 'A' + 'a') : aChar;
}

bool IsTagSpace(char aChar) {
    return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r' || aChar == '\f';
}

// True when aDoc holds at aAt a tag name (lower-case aName) that is not the
// start of a longer name.
bool TagNameAt(QByteArrayView aDoc, qsizetype aAt, QByteArrayView aName) {
    if (aAt + aName.size() > aDoc.size())
        return false;
    for (qsizetype i = 0; i < aName.size(); ++i)
        if (AsciiLower(aDoc[aAt + i]) != aName[i])
            return false;
    const qsizetype after = aAt + aName.size();
    return after == aDoc.size() || aDoc[after] == '>' || aDoc[after] == '/' ||
           IsTagSpace(aDoc[after]);
}

qsizetype FindByte(QByteArrayView aDoc, char aByte, qsizetype aFrom) {
    if (aFrom >= aDoc.size())
        return kNone;
    const void* hit = std::memchr(aDoc.data() + aFrom, aByte, size_t(aDoc.size() - aFrom));
    return hit ? static_cast<const char*>(hit) - aDoc.data() : kNone;
}

// Position of the first "<name" tag at or after aFrom.
qsizetype FindOpenTag(QByteArrayView aDoc, QByteArrayView aName, qsizetype aFrom) {
    for (qsizetype at = FindByte(aDoc, '<', aFrom); at != kNone; at = FindByte(aDoc, '<', at + 1))
        if (TagNameAt(aDoc, at + 1, aName))
            return at;
    return kNone;
}

// Position of the last "</name" tag at or after aFrom.
qsizetype FindLastCloseTag(QByteArrayView aDoc, QByteArrayView aName, qsizetype aFrom) {
    for (qsizetype at = aDoc.size() - 2; at >= aFrom; --at)
        if (aDoc[at] == '<' && aDoc[at + 1] == '/' && TagNameAt(aDoc, at + 2, aName))
            return at;
    return kNone;
}

// The ">" ending the tag that starts at aTag; quoted attribute values may
// hold ">".
qsizetype TagEnd(QByteArrayView aDoc, qsizetype aTag) {
    qsizetype at = aTag + 1;
    while (at < aDoc.size()) {
        const char c = aDoc[at];
        if (c == '>')
            return at;
        ++at;
        if (c != '=')
            continue;
        while (at < aDoc.size() && IsTagSpace(aDoc[at]))
            ++at;
        if (at < aDoc.size() && (aDoc[at] == '"' || aDoc[at] == '\'')) {
            const qsizetype close = FindByte(aDoc, aDoc[at], at + 1);
            if (close == kNone)
                return kNone;
            at = close + 1;
        }
    }
    return kNone;
}

QByteArray WithUpperFontCloseTags(QByteArrayView aHtml) {
    QByteArray out;
    out.reserve(aHtml.size());
    qsizetype copied = 0;
    for (qsizetype at = FindByte(aHtml, '<', 0); at != kNone; at = FindByte(aHtml, '<', at + 1)) {
        if (at + 1 >= aHtml.size() || aHtml[at + 1] != '/' || !TagNameAt(aHtml, at + 2, "font"))
            continue;
        const qsizetype end = FindByte(aHtml, '>', at + 6);
        if (end == kNone)
            break;
        out.append(aHtml.sliced(copied, at - copied));
        out.append("</FONT>");
        copied = end + 1;
        at = end;
    }
    out.append(aHtml.sliced(copied));
    return out;
}

} // namespace

std::optional<QString> MinerPageBodyHtml(QByteArrayView aDocument) {
    const qsizetype open = FindOpenTag(aDocument, "body", 0);
    if (open == kNone)
        return std::nullopt;
    const qsizetype begin = TagEnd(aDocument, open);
    if (begin == kNone)
        return std::nullopt;
    qsizetype end = FindLastCloseTag(aDocument, "body", begin + 1);
    if (end == kNone)
        end = aDocument.size();
    const QByteArrayView inner = aDocument.sliced(begin + 1, end - begin - 1);
    return QString::fromUtf8(WithUpperFontCloseTags(inner));
}

QString MinerUnreachablePageHtml(const QString& aDetail) {
    return QStringLiteral("<H1>Не удается получить доступ к сайту</H1><P>") +
           aDetail.toHtmlEscaped() + QStringLiteral("</P>");
}
