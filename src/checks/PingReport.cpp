#include "checks/PingReport.h"

#include <QRegularExpression>

namespace {

// Lines of a failed echo request: Windows ping in Russian, then iputils.
const QStringList& FailedRequestPhrases() {
    static const QStringList lPhrases = {
        QStringLiteral("Заданный узел недоступен"),
        QStringLiteral("Превышен интервал ожидания"),
        QStringLiteral("no answer yet for icmp_seq"),
        QStringLiteral("Destination Host Unreachable"),
        QStringLiteral("Destination Net Unreachable"),
        QStringLiteral("Destination unreachable"),
    };
    return lPhrases;
}

// iputils' closing statistics: any loss, or error replies, fail the probe.
// The loss is printed as a number ("25%", "33.3333%"), so "100% packet loss"
// must not be mistaken for "0% packet loss".
bool StatisticsShowFailure(const QString& aReport) {
    static const QRegularExpression lLoss(
        QStringLiteral("(?<![\\d.])(\\d+(?:\\.\\d+)?)% packet loss"));
    static const QRegularExpression lErrors(QStringLiteral("\\+(\\d+) errors?\\b"));
    for (auto lIt = lLoss.globalMatch(aReport); lIt.hasNext();)
        if (lIt.next().captured(1).toDouble() > 0)
            return true;
    for (auto lIt = lErrors.globalMatch(aReport); lIt.hasNext();)
        if (lIt.next().captured(1).toULongLong() > 0)
            return true;
    return false;
}

bool HasFailedRequest(const QString& aReport) {
    for (const QString& lPhrase : FailedRequestPhrases())
        if (aReport.contains(lPhrase))
            return true;
    return StatisticsShowFailure(aReport);
}

// "Обмен пакетами с ..." opens the Russian Windows report; "PING <address> ("
// opens iputils' once the address resolved and a socket was set up (IPv6
// prints it without the space: "PING ::1(::1) 56 data bytes").
bool HasReport(const QString& aReport) {
    static const QRegularExpression lIputilsHeader(QStringLiteral("^PING [^\\s(]+ ?\\("),
                                                   QRegularExpression::MultilineOption);
    return aReport.contains(QStringLiteral("Обмен пакетами")) ||
           lIputilsHeader.match(aReport).hasMatch();
}

} // namespace

TPingFinding ClassifyPingReport(const QString& aReport) {
    if (HasFailedRequest(aReport))
        return TPingFinding::FailedRequest;
    if (HasReport(aReport))
        return TPingFinding::ReportPresent;
    return TPingFinding::NotConnected;
}
