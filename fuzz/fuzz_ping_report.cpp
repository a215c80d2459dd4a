// Feeds arbitrary reports, as the ping utility (or anything answering in its
// place) might print them, to the report classifier. A report is read line
// by line: nothing may match across a line break, so
//
// - cut at any line break, the report's verdict is the stronger of its two
//   parts' verdicts (a mechanism failure over a failed request over a
//   report of a ping; an empty part says "not connected"), and
// - Windows line ends ("\r\n") give the same verdict as Unix ones.
#include "FuzzSupport.h"
#include "checks/PingReport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Bytes 1 to 19 stand for texts the classifier looks for, so that short
// inputs reach every rule.
QByteArray Expanded(const uint8_t* aData, size_t aSize) {
    static const char* const kTokens[] = {"",
                                          "Заданный узел недоступен",
                                          "Превышен интервал ожидания",
                                          "no answer yet for icmp_seq",
                                          "Destination Host Unreachable",
                                          "Destination Net Unreachable",
                                          "Destination unreachable",
                                          " packets transmitted, ",
                                          " received",
                                          " errors",
                                          "ping: ",
                                          "socket: ",
                                          "Operation not permitted",
                                          "PING ",
                                          "Обмен пакетами",
                                          "\n",
                                          "\r\n",
                                          "(127.0.0.1)",
                                          "sendmsg: ",
                                          ", +"};
    QByteArray report;
    report.reserve(qsizetype(aSize));
    for (size_t i = 0; i < aSize; ++i) {
        if (aData[i] >= 1 && aData[i] < std::size(kTokens))
            report.append(kTokens[aData[i]]);
        else
            report.append(char(aData[i]));
    }
    return report;
}

VARTEK_REFERENCE_BEGIN

// The findings in order of precedence: the smaller wins.
TPingFinding Stronger(TPingFinding aA, TPingFinding aB) {
    return static_cast<int>(aA) <= static_cast<int>(aB) ? aA : aB;
}

TPingFinding Classify(QByteArrayView aReport) {
    return ClassifyPingReport(QString::fromUtf8(aReport));
}

VARTEK_REFERENCE_END

} // namespace

// Only the program's own sources are instrumented for coverage (see
// coverage.allow): every input, the empty one included, reaches them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const uint8_t pick = aSize > 0 ? aData[0] : 0;
    const QByteArray report = Expanded(aData + (aSize > 0), aSize - (aSize > 0));
    const TPingFinding verdict = Classify(report);

    // Cut after the line break the first byte picks.
    QList<QByteArray> lines = report.split('\n');
    const qsizetype cut = pick % lines.size();
    if (cut > 0) {
        qsizetype at = cut - 1; // the breaks before the cut
        for (qsizetype i = 0; i < cut; ++i)
            at += lines[i].size();
        if (Stronger(Classify(QByteArrayView(report).first(at)),
                     Classify(QByteArrayView(report).sliced(at + 1))) != verdict)
            std::abort();
    }

    // The same lines with Windows line ends.
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (Classify(lines.join("\r\n")) != Classify(lines.join('\n')))
        std::abort();
    return 0;
}
