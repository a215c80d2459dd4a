// Feeds arbitrary served pages through the body extraction and the page
// parse. Small pages are also parsed by a step-by-step version of the parse
// that cuts the text at every step as the rules say; both must agree. The
// step-by-step version cuts views, not copies: copying the rest of the page
// at every step made each run allocate its size squared, which kept the
// fuzzer at a few thousand runs a second and filled the sanitizer's
// quarantine of freed memory.
#include "FuzzSupport.h"
#include "checks/MinerPage.h"
#include "checks/MinerPageHtml.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

VARTEK_REFERENCE_BEGIN
namespace stepwise {

constexpr QStringView kGPUs = u"GPUs:";
constexpr QStringView kFontClose = u"</FONT>";
constexpr QStringView kColon = u":";
constexpr QStringView kBlank = u" ";
constexpr QStringView kDot = u".";
constexpr QStringView kShares = u") ";

// 1-based position of a piece in a text, 0 when absent. The rules search
// the rest of the text again at every step, which costs the text's length
// squared on a page of many short entries. While a search only moves forward
// over the same text (same end), the next occurrence at or after the new
// start is the one found before, or there is none if there was none: that
// answer is reused, which gives the same positions in linear time.
class TPos {
  public:
    explicit TPos(QStringView aPiece) : FPiece(aPiece) {}
    qsizetype operator()(QStringView aText) {
        if (aText.isEmpty())
            return 0;
        const char16_t* begin = aText.utf16();
        const char16_t* end = begin + aText.size();
        if (end != FEnd || begin < FFrom || (FFound && FFound < begin)) {
            const qsizetype at = aText.indexOf(FPiece);
            FEnd = end;
            FFrom = begin;
            FFound = at < 0 ? nullptr : begin + at;
        }
        return FFound ? FFound - begin + 1 : 0;
    }

  private:
    QStringView FPiece;
    const char16_t* FEnd = nullptr;
    const char16_t* FFrom = nullptr;
    const char16_t* FFound = nullptr;
};
// The text from a 1-based position on; empty past the end.
QStringView From(QStringView aText, qsizetype aPos) {
    return aPos < 1 ? aText : aText.sliced(std::min(aPos - 1, aText.size()));
}
QStringView First(QStringView aText, qsizetype aCount) {
    return aCount < 1 ? QStringView() : aText.first(std::min(aCount, aText.size()));
}
bool IsTrimChar(char16_t aChar) {
    return aChar <= 0x20 || (aChar >= 0x7F && aChar <= 0x9F);
}
QStringView Trim(QStringView aText) {
    const char16_t* begin = aText.utf16();
    const char16_t* end = begin + aText.size();
    while (begin < end && IsTrimChar(*begin))
        ++begin;
    while (end > begin && IsTrimChar(end[-1]))
        --end;
    return QStringView(begin, end);
}
int ToInt(QStringView aText) {
    const char16_t* c = aText.utf16();
    qsizetype digits = aText.size() > 0 && (c[0] == u'-' || c[0] == u'+') ? 1 : 0;
    if (digits == aText.size())
        return 0;
    for (qsizetype i = digits; i < aText.size(); ++i)
        if (c[i] < u'0' || c[i] > u'9')
            return 0;
    bool ok = false;
    const qlonglong value = aText.toLongLong(&ok);
    return ok && value >= INT_MIN && value <= INT_MAX ? int(value) : 0;
}

TMinerPageVerdict Parse(const QString& aHtml, int aThreshold, int aIgnoreError) {
    TPos posGPUs(kGPUs), posFontClose(kFontClose), posColon(kColon), posBlank(kBlank), posDot(kDot),
        posShares(kShares);
    QStringView ltxt = aHtml;
    QStringView lResultText;
    while (posGPUs(ltxt) > 0) {
        ltxt = From(ltxt, posGPUs(ltxt));
        const qsizetype close = posFontClose(ltxt);
        if (close == 0)
            break; // an unclosed segment is an unfinished line
        lResultText = Trim(First(ltxt, close - 1));
        ltxt = From(ltxt, close);
    }
    lResultText = Trim(From(lResultText, posGPUs(lResultText) + 5));
    ltxt = lResultText;
    bool lZeroMhs = false;
    int lCardIndex = -1;
    while (posColon(ltxt) > 0) {
        if (!lZeroMhs)
            ++lCardIndex;
        ltxt = From(ltxt, posBlank(ltxt) + 1);
        const QStringView rate = Trim(First(ltxt, posDot(ltxt) - 1));
        ltxt = Trim(From(ltxt, posShares(ltxt) + 2));
        if (aThreshold >= ToInt(rate))
            lZeroMhs = true;
    }
    TMinerPageVerdict verdict{TMinerOutcome::Healthy, lCardIndex, lResultText.toString()};
    if (lZeroMhs)
        verdict.Outcome = TMinerOutcome::ZeroHashRate;
    else if (aHtml.contains(u"Не удается"))
        verdict.Outcome = TMinerOutcome::NotReachable;
    else if (aIgnoreError == 0 && aHtml.contains(u"error"))
        verdict.Outcome = TMinerOutcome::ConsoleError;
    return verdict;
}

} // namespace stepwise
VARTEK_REFERENCE_END

void Check(const QString& aHtml, int aThreshold, int aIgnoreError) {
    const TMinerPageVerdict verdict = ParseMinerPage(aHtml, aThreshold, aIgnoreError);
    if (verdict.CardIndex < -1 || verdict.GPULine.size() > aHtml.size())
        std::abort();
    if (aHtml.size() > 4096)
        return;
    const TMinerPageVerdict expected = stepwise::Parse(aHtml, aThreshold, aIgnoreError);
    if (verdict.Outcome != expected.Outcome || verdict.CardIndex != expected.CardIndex ||
        verdict.GPULine != expected.GPULine.left(kMaxGPULineLength))
        std::abort();
}

// Bytes 1 to 7 stand for the texts the parse and the extraction look for,
// so that short inputs reach every branch.
QByteArray Expanded(const uint8_t* aData, size_t aSize) {
    static const char* const kTokens[] = {"",      "GPUs:", "</FONT>", "Не удается",
                                          "error", ") ",    "</font>", "<body>"};
    QByteArray page;
    page.reserve(qsizetype(aSize));
    for (size_t i = 0; i < aSize; ++i) {
        if (aData[i] >= 1 && aData[i] <= 7)
            page.append(kTokens[aData[i]]);
        else
            page.append(char(aData[i]));
    }
    return page;
}

} // namespace

// Only the program's own sources are instrumented for coverage (see
// coverage.allow): every input, the empty one included, reaches them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    // Thresholds around the rates the pages hold, and both switch values.
    const int threshold = aSize > 0 ? static_cast<int8_t>(aData[0]) : 0;
    const int ignoreError = aSize > 1 ? aData[1] & 1 : 0;
    const size_t skip = aSize < 2 ? aSize : 2;
    const QByteArray page = Expanded(aData + skip, aSize - skip);
    Check(QString::fromUtf8(page), threshold, ignoreError);
    if (const std::optional<QString> body = MinerPageBodyHtml(page))
        Check(*body, threshold, ignoreError);
    return 0;
}
