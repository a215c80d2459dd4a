// Splits arbitrary command lines, as the owner may type the miner's restart
// command (text decoded from UTF-8, unbalanced quotes and stray backslashes
// included), and compares the words with a reader written from the shell's
// rules: word by word, the words or the refusal must be the same.
//
// Or the input gives the words: each is quoted back in a way a shell user
// might (single quotes, double quotes, backslashes, or bare), joined with
// blanks, and the line must split into exactly those words.
#include "FuzzSupport.h"
#include "checks/SafetyNet.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>

namespace {

VARTEK_REFERENCE_BEGIN

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Reads one word from aAt, which is not a blank; none for an unclosed quote
// or a backslash at the end.
std::optional<QString> Word(const QString& aLine, qsizetype& aAt) {
    QString word;
    while (aAt < aLine.size() && !IsBlank(aLine[aAt])) {
        const QChar c = aLine[aAt++];
        if (c == u'\'') {
            const qsizetype close = aLine.indexOf(u'\'', aAt);
            if (close < 0)
                return std::nullopt;
            word += QStringView(aLine).sliced(aAt, close - aAt);
            aAt = close + 1;
        } else if (c == u'"') {
            for (;;) {
                if (aAt == aLine.size())
                    return std::nullopt;
                const QChar d = aLine[aAt++];
                if (d == u'"')
                    break;
                if (d == u'\\' && aAt < aLine.size()) {
                    const QChar e = aLine[aAt];
                    if (e == u'\n') {
                        ++aAt;
                        continue;
                    }
                    if (e == u'"' || e == u'\\' || e == u'$' || e == u'`') {
                        word += e;
                        ++aAt;
                        continue;
                    }
                }
                word += d;
            }
        } else if (c == u'\\') {
            if (aAt == aLine.size())
                return std::nullopt;
            const QChar e = aLine[aAt++];
            if (e != u'\n')
                word += e;
        } else {
            word += c;
        }
    }
    return word;
}

// A backslash before a line feed, outside single quotes: the shell drops
// both before it looks for words.
bool IsContinuation(const QString& aLine, qsizetype aAt) {
    return aLine[aAt] == u'\\' && aAt + 1 < aLine.size() && aLine[aAt + 1] == u'\n';
}

// The words of a line, or none when it cannot be split.
std::optional<QStringList> Words(const QString& aLine) {
    QStringList words;
    qsizetype at = 0;
    for (;;) {
        while (at < aLine.size() && (IsBlank(aLine[at]) || IsContinuation(aLine, at)))
            at += IsBlank(aLine[at]) ? 1 : 2;
        if (at == aLine.size())
            return words;
        std::optional<QString> word = Word(aLine, at);
        if (!word)
            return std::nullopt;
        words << *word;
    }
}

VARTEK_REFERENCE_END

void CheckArbitrary(const QString& aLine) {
    const TSplitCommand split = SplitCommandLine(aLine);
    const std::optional<QStringList> expected = Words(aLine);
    if (split.Error.isEmpty() != expected.has_value())
        std::abort();
    if (expected ? split.Args != *expected : !split.Args.isEmpty())
        std::abort();
}

QString Quote(const QString& aWord, int aStyle) {
    QString out;
    switch (aStyle) {
    case 0: // 'it'\''s'
        out += u'\'';
        for (const QChar c : aWord)
            out += c == u'\'' ? QStringLiteral("'\\''") : QString(c);
        out += u'\'';
        break;
    case 1: // "say \"hi\""
        out += u'"';
        for (const QChar c : aWord) {
            if (c == u'"' || c == u'\\' || c == u'$' || c == u'`')
                out += u'\\';
            out += c;
        }
        out += u'"';
        break;
    default: // a\ b, with a line feed in single quotes (a backslash would drop it)
        if (aWord.isEmpty())
            return QStringLiteral("''");
        for (const QChar c : aWord) {
            if (c == u'\n')
                out += QStringLiteral("'\n'");
            else
                out += QString(u'\\') + c;
        }
        break;
    }
    return out;
}

void CheckRoundTrip(FuzzedDataProvider& aData) {
    QStringList words;
    QString line;
    while (aData.remaining_bytes() > 0 && words.size() < 8) {
        const int style = aData.ConsumeIntegralInRange(0, 3);
        const QString word = QString::fromStdString(aData.ConsumeRandomLengthString(24));
        if (style == 3) {
            // Bare: only what needs no quoting.
            bool plain = !word.isEmpty();
            for (const QChar c : word)
                plain = plain && !IsBlank(c) && c != u'\'' && c != u'"' && c != u'\\';
            if (!plain)
                continue;
        }
        words << word;
        line += Quote(word, style == 3 ? 3 : style);
        line += aData.ConsumeBool() ? QStringLiteral(" ") : QStringLiteral("\t \n");
    }
    const TSplitCommand split = SplitCommandLine(line);
    if (!split.Error.isEmpty() || split.Args != words)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    // The first byte's top bit picks the words to quote.
    if (aSize > 0 && (aData[0] & 0x80)) {
        FuzzedDataProvider data(aData + 1, aSize - 1);
        CheckRoundTrip(data);
        return 0;
    }
    const qsizetype skip = aSize > 0;
    CheckArbitrary(
        QString::fromUtf8(reinterpret_cast<const char*>(aData) + skip, qsizetype(aSize) - skip));
    return 0;
}
