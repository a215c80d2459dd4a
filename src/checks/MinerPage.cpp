#include "checks/MinerPage.h"

#include <QStringView>
#include <algorithm>
#include <climits>

namespace {

constexpr qsizetype kNone = -1;
constexpr QStringView kGPUs = u"GPUs:";
constexpr QStringView kFontClose = u"</FONT>";

// Blanks and control characters, the set a trim removes.
bool IsTrimChar(QChar aChar) {
    const char16_t u = aChar.unicode();
    return u <= 0x20 || (u >= 0x7F && u <= 0x9F);
}

QStringView Trimmed(QStringView aText) {
    qsizetype begin = 0;
    qsizetype end = aText.size();
    while (begin < end && IsTrimChar(aText[begin]))
        ++begin;
    while (end > begin && IsTrimChar(aText[end - 1]))
        --end;
    return aText.sliced(begin, end - begin);
}

// The next occurrence of a needle at or after a position. The parse asks for
// growing positions, so a cached answer usually stands and every character is
// looked at about once, however many entries the line has.
class TNeedleFinder {
  public:
    TNeedleFinder(QStringView aText, QStringView aNeedle) : FText(aText), FNeedle(aNeedle) {}
    qsizetype From(qsizetype aFrom) {
        if (!FValid || aFrom < FFrom || (FFound != kNone && FFound < aFrom)) {
            FFound = aFrom >= FText.size() ? kNone : FText.indexOf(FNeedle, aFrom);
            FFrom = aFrom;
            FValid = true;
        }
        return FFound;
    }

  private:
    QStringView FText;
    QStringView FNeedle;
    bool FValid = false;
    qsizetype FFrom = 0;
    qsizetype FFound = kNone;
};

// The first position at or after a given one whose character fails a test
// (the end of a run); the text's size when the run lasts to the end.
class TRunEnd {
  public:
    using TTest = bool (*)(QChar);
    TRunEnd(QStringView aText, TTest aInRun) : FText(aText), FInRun(aInRun) {}
    qsizetype From(qsizetype aFrom) {
        if (!FValid || aFrom < FFrom || FEnd < aFrom) {
            qsizetype i = std::min(aFrom, FText.size());
            while (i < FText.size() && FInRun(FText[i]))
                ++i;
            FFrom = aFrom;
            FEnd = i;
            FValid = true;
        }
        return FEnd;
    }

  private:
    QStringView FText;
    TTest FInRun;
    bool FValid = false;
    qsizetype FFrom = 0;
    qsizetype FEnd = 0;
};

bool IsAsciiDigit(QChar aChar) {
    return aChar.unicode() >= u'0' && aChar.unicode() <= u'9';
}
bool IsZeroDigit(QChar aChar) {
    return aChar.unicode() == u'0';
}

// Converts the rate texts of one GPU line: an optionally signed decimal
// integer that fits in 32 bits, with blanks around it; anything else is 0.
// The texts of successive entries may overlap (a line without dots between entries), so
// the runs of blanks, digits and leading zeros are found with forward-only
// scans instead of reading each text in full.
class TRateReader {
  public:
    explicit TRateReader(QStringView aLine)
        : FLine(aLine), FFirstSolid(aLine, IsTrimChar), FDigitsEnd(aLine, IsAsciiDigit),
          FZerosEnd(aLine, IsZeroDigit), FTailSolid(aLine, IsTrimChar) {}

    // The value of the text FLine[aBegin, aEnd).
    int Read(qsizetype aBegin, qsizetype aEnd) {
        const qsizetype first = FFirstSolid.From(aBegin);
        if (first >= aEnd)
            return 0;
        qsizetype digits = first;
        const bool negative = FLine[first] == u'-';
        if (negative || FLine[first] == u'+')
            ++digits;
        const qsizetype digitsEnd = std::min(FDigitsEnd.From(digits), aEnd);
        if (digitsEnd == digits || FTailSolid.From(digitsEnd) < aEnd)
            return 0;
        const qsizetype significant = std::min(FZerosEnd.From(digits), digitsEnd);
        return ToInt(FLine.sliced(significant, digitsEnd - significant), negative);
    }

    // aDigits holds ASCII digits without leading zeros.
    static int ToInt(QStringView aDigits, bool aNegative) {
        if (aDigits.size() > 10)
            return 0;
        qint64 value = 0;
        for (QChar c : aDigits)
            value = value * 10 + (c.unicode() - u'0');
        if (aNegative)
            value = -value;
        return value < INT_MIN || value > INT_MAX ? 0 : int(value);
    }

  private:
    QStringView FLine;
    TRunEnd FFirstSolid;
    TRunEnd FDigitsEnd;
    TRunEnd FZerosEnd;
    TRunEnd FTailSolid;
};

// The last text from "GPUs:" up to the next "</FONT>", trimmed. A "GPUs:"
// without a closing tag after it is a line the miner has not finished
// writing: it is left out, or later console lines would read as GPUs at 0.
QStringView LastHashRateSegment(QStringView aHtml) {
    QStringView segment;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = aHtml.indexOf(kGPUs, from);
        if (start < 0)
            break;
        const qsizetype close = aHtml.indexOf(kFontClose, start + kGPUs.size());
        if (close < 0)
            break;
        segment = aHtml.sliced(start, close - start);
        from = close + kFontClose.size();
    }
    return Trimmed(segment);
}

QStringView GPULineOf(QStringView aSegment) {
    const qsizetype at = aSegment.indexOf(kGPUs);
    return at < 0 ? QStringView() : Trimmed(aSegment.sliced(at + kGPUs.size()));
}

struct TEntriesScan {
    bool ZeroMhs = false;
    int CardIndex = -1;
};

// Walks the entries "N: rate MH/s (shares) " of the GPU line: drop the label
// up to the first blank, read the rate up to the first ".", resume after the
// first ") " (or one character on). The index stops at the first entry at or
// below the threshold.
TEntriesScan ScanEntries(QStringView aLine, int aThreshold) {
    TEntriesScan scan;
    TNeedleFinder colon(aLine, u":");
    TNeedleFinder blank(aLine, u" ");
    TNeedleFinder dot(aLine, u".");
    TNeedleFinder shares(aLine, u") ");
    TRunEnd solid(aLine, IsTrimChar);
    TRateReader rates(aLine);
    qsizetype at = 0;
    while (colon.From(at) != kNone) {
        if (!scan.ZeroMhs && scan.CardIndex < INT_MAX)
            ++scan.CardIndex;
        const qsizetype labelEnd = blank.From(at);
        const qsizetype rateBegin = labelEnd == kNone ? at : labelEnd + 1;
        const qsizetype rateEnd = dot.From(rateBegin);
        const int rate = rateEnd == kNone ? 0 : rates.Read(rateBegin, rateEnd);
        const qsizetype sharesEnd = shares.From(rateBegin);
        const qsizetype next = sharesEnd == kNone ? rateBegin + 1 : sharesEnd + 2;
        at = solid.From(std::min(next, aLine.size()));
        if (aThreshold >= rate)
            scan.ZeroMhs = true;
    }
    return scan;
}

} // namespace

TMinerPageVerdict ParseMinerPage(const QString& html, int aGPUClaymorNotDownTo,
                                 int aIsIgnorClamorError) {
    const QStringView line = GPULineOf(LastHashRateSegment(html));
    const TEntriesScan scan = ScanEntries(line, aGPUClaymorNotDownTo);

    TMinerPageVerdict verdict;
    verdict.CardIndex = scan.CardIndex;
    verdict.GPULine = line.left(kMaxGPULineLength).toString();
    if (scan.ZeroMhs)
        verdict.Outcome = TMinerOutcome::ZeroHashRate;
    else if (html.contains(u"Не удается"))
        verdict.Outcome = TMinerOutcome::NotReachable;
    else if (aIsIgnorClamorError == 0 && html.contains(u"error"))
        verdict.Outcome = TMinerOutcome::ConsoleError;
    else
        verdict.Outcome = TMinerOutcome::Healthy;
    return verdict;
}

QString MinerZeroHashRateReason(int aCardIndex) {
    return QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU") +
           QString::number(aCardIndex) + QStringLiteral(". Code -3.");
}

QString MinerJournalReason(TMinerOutcome aOutcome, int aCardIndex) {
    switch (aOutcome) {
    case TMinerOutcome::ZeroHashRate:
        return MinerZeroHashRateReason(aCardIndex);
    case TMinerOutcome::NotReachable:
        return QString::fromUtf8(minertext::NotReachableReason);
    case TMinerOutcome::ConsoleError:
        return QString::fromUtf8(minertext::ConsoleErrorReason);
    case TMinerOutcome::Healthy:
        break;
    }
    return QString();
}
