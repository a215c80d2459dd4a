#include "checks/PingReport.h"

#include <QRegularExpression>

namespace {

// Lines of a failed echo request: Windows ping in Russian and in English,
// then iputils. Windows counts a gateway's "unreachable" as a reply received.
const QStringList& FailedRequestPhrases() {
    static const QStringList lPhrases = {
        QStringLiteral("Заданный узел недоступен"),
        QStringLiteral("Превышен интервал ожидания"),
        QStringLiteral("Request timed out"),
        QStringLiteral("Destination host unreachable"),
        QStringLiteral("Destination net unreachable"),
        QStringLiteral("no answer yet for icmp_seq"),
        QStringLiteral("Destination Host Unreachable"),
        QStringLiteral("Destination Net Unreachable"),
        QStringLiteral("Destination unreachable"),
    };
    return lPhrases;
}

// iputils' closing statistics: a request without a reply ("4 packets
// transmitted, 3 received") or error replies fail the probe. Duplicates are
// counted apart and do not make up for a lost request.
bool StatisticsShowFailure(const QString& aReport) {
    static const QRegularExpression lSummary(
        QStringLiteral("(?<!\\d)(\\d+) packets transmitted, (\\d+) received"));
    static const QRegularExpression lErrors(QStringLiteral("\\+(\\d+) errors?\\b"));
    for (auto lIt = lSummary.globalMatch(aReport); lIt.hasNext();) {
        const QRegularExpressionMatch lMatch = lIt.next();
        if (lMatch.captured(2).toULongLong() < lMatch.captured(1).toULongLong())
            return true;
    }
    for (auto lIt = lErrors.globalMatch(aReport); lIt.hasNext();)
        if (lIt.next().captured(1).toULongLong() > 0)
            return true;
    return false;
}

// Windows' closing statistics: "Пакетов: отправлено = 4, получено = 3" or
// "Packets: Sent = 4, Received = 3". A request sent and never answered (a
// send that failed at once, "General failure", prints no phrase of its own)
// fails the probe.
bool WindowsStatisticsShowFailure(const QString& aReport) {
    static const QRegularExpression lSummary(
        QStringLiteral("(?:Пакетов: отправлено|Packets: Sent) = (\\d+), "
                       "(?:получено|Received) = (\\d+)"));
    for (auto lIt = lSummary.globalMatch(aReport); lIt.hasNext();) {
        const QRegularExpressionMatch lMatch = lIt.next();
        if (lMatch.captured(2).toULongLong() < lMatch.captured(1).toULongLong())
            return true;
    }
    return false;
}

bool HasFailedRequest(const QString& aReport) {
    for (const QString& lPhrase : FailedRequestPhrases())
        if (aReport.contains(lPhrase))
            return true;
    return StatisticsShowFailure(aReport) || WindowsStatisticsShowFailure(aReport);
}

// iputils' own error lines begin with its name: "ping: socket: Operation not
// permitted" (no raw-socket right and no ICMP datagram sockets allowed),
// "ping: socket: Address family not supported by protocol", "ping: sendmsg:
// Operation not permitted" (a local firewall). Such a ping could not send,
// so it says nothing about the internet.
bool MechanismFailed(const QString& aReport) {
    static const QRegularExpression lOwnError(
        QStringLiteral("^\\S*ping: (?:socket: |.*Operation not permitted)"),
        QRegularExpression::MultilineOption);
    return lOwnError.match(aReport).hasMatch();
}

// Windows in a language of its own ("Antwort von 198.51.100.7: Bytes=32
// Zeit=24ms TTL=117", "Pakete: Gesendet = 4, Empfangen = 4, Verloren = 0"):
// none of its phrases are known here, but in every language a reply ends
// with "TTL=" and the statistics give sent, received and lost in that order.
// Every request answered, each answer a reply of the address (a gateway's
// refusal counts as received but has no TTL), is a connection; anything
// else says nothing, as a foreign text does.
bool AllRequestsAnswered(const QString& aReport) {
    static const QRegularExpression lReply(QStringLiteral("^[^\\n]* TTL=\\d+\\r?$"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression lSummary(
        QStringLiteral("= (\\d+), [^=,\\n]+ = (\\d+), [^=,\\n]+ = (\\d+)"));
    unsigned long long lReceived = 0;
    for (auto lIt = lSummary.globalMatch(aReport); lIt.hasNext();) {
        const QRegularExpressionMatch lMatch = lIt.next();
        const unsigned long long lSent = lMatch.captured(1).toULongLong();
        if (lSent == 0 || lMatch.captured(2).toULongLong() != lSent ||
            lMatch.captured(3).toULongLong() != 0)
            return false;
        lReceived += lSent;
    }
    unsigned long long lReplies = 0;
    for (auto lIt = lReply.globalMatch(aReport); lIt.hasNext(); lIt.next())
        ++lReplies;
    return lReceived > 0 && lReplies >= lReceived;
}

// "Обмен пакетами с ..." opens the Russian Windows report and "Pinging
// <address> [<resolved>] with 32 bytes of data:" the English one; "PING
// <address> (" opens iputils' once the address resolved and a socket was set
// up (IPv6 prints it without the space: "PING ::1(::1) 56 data bytes").
bool HasReport(const QString& aReport) {
    static const QRegularExpression lIputilsHeader(QStringLiteral("^PING [^\\s(]+ ?\\("),
                                                   QRegularExpression::MultilineOption);
    static const QRegularExpression lWindowsEnglishHeader(
        QStringLiteral("^Pinging \\S+ (?:\\[[^\\]\\s]+\\] )?with \\d+ bytes of data:"),
        QRegularExpression::MultilineOption);
    return aReport.contains(QStringLiteral("Обмен пакетами")) ||
           lIputilsHeader.match(aReport).hasMatch() ||
           lWindowsEnglishHeader.match(aReport).hasMatch() || AllRequestsAnswered(aReport);
}

} // namespace

TPingFinding ClassifyPingReport(const QString& aReport) {
    if (MechanismFailed(aReport))
        return TPingFinding::MechanismFailure;
    if (HasFailedRequest(aReport))
        return TPingFinding::FailedRequest;
    if (HasReport(aReport))
        return TPingFinding::ReportPresent;
    return TPingFinding::NotConnected;
}
