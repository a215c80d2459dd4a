#include "stats/MetricsRequest.h"

#include "stats/MetricsExposition.h"

#include <QList>

namespace {

using TState = TMetricsRequest::TState;

bool IsTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(const QByteArray& aText) {
    if (aText.isEmpty())
        return false;
    for (const char c : aText)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// Printable bytes of a request line or header value (obs-text allowed).
bool IsFieldText(const QByteArray& aText) {
    for (const char c : aText) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray Chomp(QByteArray aLine) {
    if (aLine.endsWith('\r'))
        aLine.chop(1);
    return aLine;
}

// A method's first bytes that can no longer start "METHOD /target": garbage
// is refused at its first byte, not after 8 KiB of it. A line end within
// the method (its carriage return) is refused as well, so that the verdict
// does not hang on how the bytes were cut into reads.
bool StartsBadly(const QByteArray& aReceived) {
    const qsizetype end = aReceived.indexOf('\n');
    const QByteArray head = end < 0 ? aReceived : aReceived.left(end);
    const qsizetype space = head.indexOf(' ');
    const QByteArray method = space < 0 ? head : head.left(space);
    for (const char c : method)
        if (!IsTokenChar(c))
            return true;
    return space == 0;
}

struct THeadEnd {
    qsizetype LineFeed = -1; // the one that ends the last line before the blank one
    qsizetype Length = -1;   // of the head with its blank line
};

// Lines end at a line feed, with or without a carriage return before it,
// and a client may mix the two: "\n\r\n" ends a head as well.
THeadEnd FindHeadEnd(const QByteArray& aReceived) {
    for (qsizetype lf = aReceived.indexOf('\n'); lf >= 0; lf = aReceived.indexOf('\n', lf + 1)) {
        const QByteArrayView next = QByteArrayView(aReceived).sliced(lf + 1);
        if (next.startsWith('\n'))
            return {lf, lf + 2};
        if (next.startsWith("\r\n"))
            return {lf, lf + 3};
    }
    return {};
}

TMetricsRequest Malformed() {
    return {TState::Malformed, {}, {}};
}

TMetricsRequest ParseComplete(const QByteArray& aHead) {
    QList<QByteArray> lines = aHead.split('\n');
    const QList<QByteArray> parts = Chomp(lines.takeFirst()).split(' ');
    if (parts.size() != 3 || !IsToken(parts[0]) || !parts[1].startsWith('/') ||
        !IsFieldText(parts[1]) || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return Malformed();
    for (const QByteArray& raw : lines) {
        const QByteArray line = Chomp(raw);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !IsToken(line.left(colon)) || !IsFieldText(line.mid(colon + 1)))
            return Malformed();
    }
    QByteArray path = parts[1];
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    return {TState::Complete, parts[0], path};
}

QByteArray Response(const char* aStatus, const QByteArray& aContentType, const QByteArray& aBody,
                    bool aWithBody) {
    return QByteArray("HTTP/1.1 ") + aStatus + "\r\nContent-Type: " + aContentType +
           "\r\nContent-Length: " + QByteArray::number(aBody.size()) +
           "\r\nConnection: close\r\n\r\n" + (aWithBody ? aBody : QByteArray());
}

} // namespace

TMetricsRequest ParseMetricsRequest(const QByteArray& aReceived) {
    if (StartsBadly(aReceived))
        return Malformed();
    const THeadEnd end = FindHeadEnd(aReceived);
    if (end.LineFeed < 0)
        return {aReceived.size() > kMetricsRequestMaxBytes ? TState::TooLarge : TState::Incomplete,
                {},
                {}};
    if (end.Length > kMetricsRequestMaxBytes)
        return {TState::TooLarge, {}, {}};
    return ParseComplete(aReceived.left(end.LineFeed));
}

QByteArray MetricsResponse(const TMetricsRequest& aRequest,
                           const std::function<QByteArray()>& aExposition) {
    if (aRequest.State != TState::Complete)
        return Response("400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n", true);
    const bool head = aRequest.Method == "HEAD";
    if (aRequest.Path != "/metrics" || (aRequest.Method != "GET" && !head))
        return Response("404 Not Found", "text/plain; charset=utf-8", "Not Found\n", !head);
    return Response("200 OK", kMetricsContentType, aExposition(), !head);
}
