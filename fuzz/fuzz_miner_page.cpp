// Feeds arbitrary served pages through the body extraction and the page
// parse. Small pages are also parsed by a step-by-step version of the parse
// that copies every text it cuts; both must agree.
#include "checks/MinerPage.h"
#include "checks/MinerPageHtml.h"

#include <QString>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

namespace stepwise {

// 1-based position of aPiece in aText, 0 when absent.
qsizetype Pos(QStringView aPiece, const QString& aText) {
    return aText.indexOf(aPiece) + 1;
}
QString From(const QString& aText, qsizetype aPos) {
    return aPos < 1 ? aText : aText.mid(aPos - 1);
}
QString First(const QString& aText, qsizetype aCount) {
    return aCount < 1 ? QString() : aText.left(aCount);
}
bool IsTrimChar(QChar aChar) {
    return aChar.unicode() <= 0x20 || (aChar.unicode() >= 0x7F && aChar.unicode() <= 0x9F);
}
QString Trim(const QString& aText) {
    qsizetype begin = 0;
    qsizetype end = aText.size();
    while (begin < end && IsTrimChar(aText[begin]))
        ++begin;
    while (end > begin && IsTrimChar(aText[end - 1]))
        --end;
    return aText.mid(begin, end - begin);
}
int ToInt(const QString& aText) {
    qsizetype digits = aText.startsWith(u'-') || aText.startsWith(u'+') ? 1 : 0;
    if (digits == aText.size())
        return 0;
    for (qsizetype i = digits; i < aText.size(); ++i)
        if (aText[i].unicode() < u'0' || aText[i].unicode() > u'9')
            return 0;
    bool ok = false;
    const qlonglong value = aText.toLongLong(&ok);
    return ok && value >= INT_MIN && value <= INT_MAX ? int(value) : 0;
}

TMinerPageVerdict Parse(const QString& aHtml, int aThreshold, int aIgnoreError) {
    QString ltxt = aHtml;
    QString lResultText;
    while (Pos(u"GPUs:", ltxt) > 0) {
        ltxt = From(ltxt, Pos(u"GPUs:", ltxt));
        const qsizetype close = Pos(u"</FONT>", ltxt);
        if (close == 0)
            break; // an unclosed segment is an unfinished line
        lResultText = Trim(First(ltxt, close - 1));
        ltxt = From(ltxt, close);
    }
    lResultText = Trim(From(lResultText, Pos(u"GPUs:", lResultText) + 5));
    ltxt = lResultText;
    bool lZeroMhs = false;
    int lCardIndex = -1;
    while (Pos(u":", ltxt) > 0) {
        if (!lZeroMhs)
            ++lCardIndex;
        ltxt = From(ltxt, Pos(u" ", ltxt) + 1);
        const QString rate = Trim(First(ltxt, Pos(u".", ltxt) - 1));
        ltxt = Trim(From(ltxt, Pos(u") ", ltxt) + 2));
        if (aThreshold >= ToInt(rate))
            lZeroMhs = true;
    }
    TMinerPageVerdict verdict{TMinerOutcome::Healthy, lCardIndex, lResultText};
    if (lZeroMhs)
        verdict.Outcome = TMinerOutcome::ZeroHashRate;
    else if (aHtml.contains(u"Не удается"))
        verdict.Outcome = TMinerOutcome::NotReachable;
    else if (aIgnoreError == 0 && aHtml.contains(u"error"))
        verdict.Outcome = TMinerOutcome::ConsoleError;
    return verdict;
}

} // namespace stepwise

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    if (aSize < 2)
        return 0;
    // Thresholds around the rates the pages hold, and both switch values.
    const int threshold = static_cast<int8_t>(aData[0]);
    const int ignoreError = aData[1] & 1;
    const QByteArray page = Expanded(aData + 2, aSize - 2);
    Check(QString::fromUtf8(page), threshold, ignoreError);
    if (const std::optional<QString> body = MinerPageBodyHtml(page))
        Check(*body, threshold, ignoreError);
    return 0;
}
