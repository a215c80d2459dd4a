/*
 * Parses one response incrementally: Feed appends bytes to FPending, and the header and body
 * stages consume them from the front, leaving an unfinished piece for the next call. The header
 * stage picks the framing, and that choice decides how the body stage finds the end. Failures go
 * through Break, and both Broken and Complete are final, so later bytes change nothing.
 * ConnectionEnded belongs after the last Feed, because a body framed by the close can only be
 * completed there.
 */
#include "core/HttpResponse.h"

#include <QList>

namespace {

// Headers of a miner's page are a few hundred bytes.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// A chunk-size line: hex digits and perhaps an extension.
constexpr qsizetype kMaxChunkLineBytes = 1024;

// The size test must come before the indexing. Twelve is the shortest usable line: eight
// characters of version, a space and three digits. aStatus may be overwritten even when the result
// is false.
bool ParseStatusLine(const QByteArray& aLine, int& aStatus) {
    // "HTTP/1.1 200 OK"; the reason phrase may be missing.
    if (!aLine.startsWith("HTTP/1.") || aLine.size() < 12 || aLine[8] != ' ')
        return false;
    bool ok = false;
    aStatus = aLine.mid(9, 3).toInt(&ok);
    // The range refuses texts that toInt accepts but that are not a three-digit code, such as
    // "-20" or "099". The check at index 12 refuses a longer number such as "2000".
    return ok && aStatus >= 100 && aStatus <= 999 && (aLine.size() == 12 || aLine[12] == ' ');
}

} // namespace

THttpResponseReader::THttpResponseReader(qint64 aMaxBodyBytes) : FMaxBodyBytes(aMaxBodyBytes) {}

THttpResponseReader::TState THttpResponseReader::Feed(QByteArrayView aBytes) {
    if (FState == TState::Complete || FState == TState::Broken)
        return FState;
    FPending.append(aBytes.data(), aBytes.size());
    if (FState == TState::Headers)
        ReadHeaders();
    // Not an else branch: ReadHeaders may just have moved the state to Body with body bytes
    // already waiting in FPending.
    if (FState == TState::Body)
        ReadBody();
    return FState;
}

THttpResponseReader::TState THttpResponseReader::ConnectionEnded() {
    // A body framed by length or chunks stays in Body here, which is how a cut-off page is told
    // from a whole one.
    if (FState == TState::Body && FFraming == TFraming::UntilClose)
        FState = TState::Complete;
    return FState;
}

QString THttpResponseReader::Problem() const {
    switch (FState) {
    case TState::Complete:
        return QString();
    case TState::Broken:
        return FBrokenWhy;
    case TState::Headers:
        return QStringLiteral("заголовки ответа не получены");
    case TState::Body:
        break;
    }
    if (FFraming == TFraming::Length)
        return QStringLiteral("получено %1 из %2 байт").arg(FBody.size()).arg(FLength);
    return QStringLiteral("получено %1 байт, конец страницы не получен").arg(FBody.size());
}

QByteArray THttpResponseReader::Header(QByteArrayView aLowerName) const {
    for (const auto& [name, value] : FHeaders)
        if (name == aLowerName)
            return value;
    return {};
}

// When no line break has arrived, FPending and aLine are left untouched, so the partial line is
// continued by the next Feed.
bool THttpResponseReader::TakeLine(QByteArray& aLine) {
    const qsizetype end = FPending.indexOf('\n');
    if (end < 0)
        return false;
    aLine = FPending.left(end);
    if (aLine.endsWith('\r'))
        aLine.chop(1);
    FPending.remove(0, end + 1);
    return true;
}

// Empties FPending, so a view into it must not be used after this call. Callers stop or check
// FState first.
void THttpResponseReader::Break(const QString& aWhy) {
    FState = TState::Broken;
    FBrokenWhy = aWhy;
    FPending.clear();
}

void THttpResponseReader::ReadHeaders() {
    // Informational answers (1xx) come before the real one: each block is
    // read whole, and a 1xx block only starts the next.
    while (FState == TState::Headers) {
        qsizetype end = FPending.indexOf("\r\n\r\n");
        qsizetype endSize = 4;
        const qsizetype bare = FPending.indexOf("\n\n");
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            endSize = 2;
        }
        if (end < 0) {
            if (FPending.size() > kMaxHeaderBytes)
                Break(QStringLiteral("заголовки ответа длиннее %1 байт").arg(kMaxHeaderBytes));
            return;
        }
        const QByteArray block = FPending.left(end);
        FPending.remove(0, end + endSize);
        // Splitting on the line feed alone serves both line-end styles; the carriage return is
        // dropped afterwards.
        QList<QByteArray> lines = block.split('\n');
        for (QByteArray& line : lines)
            if (line.endsWith('\r'))
                line.chop(1);
        if (!TakeHeaderBlock(lines))
            return;
    }
}

// Returns false once the headers are done with (or broken).
bool THttpResponseReader::TakeHeaderBlock(const QList<QByteArray>& aLines) {
    if (!ParseStatusLine(aLines.value(0), FStatus)) {
        Break(QStringLiteral("ответ не по протоколу HTTP"));
        return false;
    }
    // Returning before any field is stored keeps interim headers out of FHeaders and leaves
    // FHeadersRead false; FStatus is overwritten by the next block.
    if (FStatus < 200)
        return true;

    QByteArray transferEncoding;
    QList<QByteArray> lengths;
    for (qsizetype i = 1; i < aLines.size(); ++i) {
        const qsizetype colon = aLines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = aLines[i].left(colon).trimmed().toLower();
        const QByteArray value = aLines[i].mid(colon + 1).trimmed();
        FHeaders.append({name, value});
        // Repeated fields are joined, so "gzip" and then "chunked" become "gzip,chunked" and the
        // last coding can be found. A length value of "5, 5" likewise gives two entries to
        // compare.
        if (name == "transfer-encoding")
            transferEncoding += (transferEncoding.isEmpty() ? "" : ",") + value.toLower();
        else if (name == "content-length")
            lengths += value.split(',');
    }
    FHeadersRead = true;
    FState = TState::Body;
    // These statuses have no body in HTTP, so any length or coding they announce is ignored.
    // Otherwise a transfer coding wins over a length, and with neither the framing stays
    // UntilClose.
    if (FStatus == 204 || FStatus == 304) {
        FState = TState::Complete;
    } else if (!transferEncoding.isEmpty()) {
        // Chunked must be the last coding; with any other the body ends with the connection.
        const QByteArray last = transferEncoding.split(',').last().trimmed();
        FFraming = last == "chunked" ? TFraming::Chunked : TFraming::UntilClose;
    } else if (!lengths.isEmpty()) {
        // Repeated lengths must agree, or nobody can tell where the body ends.
        bool ok = true;
        // Minus one means no length seen yet, since zero is a valid length. For "5, 7" the first
        // value passes, the second differs from 5, and ok stays false from then on.
        FLength = -1;
        for (const QByteArray& text : lengths) {
            bool valid = false;
            const qint64 value = text.trimmed().toLongLong(&valid);
            ok = ok && valid && value >= 0 && (FLength < 0 || value == FLength);
            FLength = value;
        }
        if (!ok) {
            Break(QStringLiteral("неверная длина страницы в заголовке"));
            return false;
        }
        FFraming = TFraming::Length;
        if (FLength > FMaxBodyBytes) {
            FTooLarge = true;
            Break(QStringLiteral("страница больше %1 байт").arg(FMaxBodyBytes));
            return false;
        }
        if (FLength == 0)
            FState = TState::Complete;
    }
    return false;
}

void THttpResponseReader::AppendBody(QByteArrayView aBytes) {
    // Checked before appending, so FBody never exceeds the cap; a body of exactly the cap is
    // accepted.
    if (FBody.size() + aBytes.size() > FMaxBodyBytes) {
        FTooLarge = true;
        FBody.clear();
        Break(QStringLiteral("страница больше %1 байт").arg(FMaxBodyBytes));
        return;
    }
    FBody.append(aBytes.data(), aBytes.size());
}

void THttpResponseReader::ReadBody() {
    switch (FFraming) {
    case TFraming::UntilClose:
        AppendBody(FPending);
        if (FState == TState::Body)
            FPending.clear();
        break;
    case TFraming::Length: {
        // With a length of 10, 6 bytes stored and 9 pending, 4 are taken and the other 5 are
        // discarded on completion.
        const qsizetype take = qsizetype(qMin<qint64>(FLength - FBody.size(), FPending.size()));
        AppendBody(QByteArrayView(FPending).first(take));
        if (FState == TState::Body) {
            FPending.remove(0, take);
            if (FBody.size() == FLength) {
                FState = TState::Complete;
                FPending.clear();
            }
        }
        break;
    }
    case TFraming::Chunked:
        ReadChunked();
        break;
    }
}

// FChunkStep and FChunkLeft survive between calls, so a chunk may be split anywhere. For "5",
// "hello", "0" and an empty line, the steps run Size, Data, DataEnd, Size, Trailers.
void THttpResponseReader::ReadChunked() {
    QByteArray line;
    while (FState == TState::Body) {
        switch (FChunkStep) {
        case TChunkStep::Size: {
            if (!TakeLine(line)) {
                if (FPending.size() > kMaxChunkLineBytes)
                    Break(QStringLiteral("неверный блок страницы"));
                return;
            }
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            // Fifteen hex digits are 60 bits and fit a qint64; longer text leaves ok false.
            // "1a;x=1" gives 26.
            FChunkLeft = digits.size() <= 15 ? digits.toLongLong(&ok, 16) : -1;
            // The sign tests are needed because toLongLong would accept "+5" or "-0".
            if (!ok || FChunkLeft < 0 || digits.startsWith('+') || digits.startsWith('-')) {
                Break(QStringLiteral("неверный блок страницы"));
                return;
            }
            FChunkStep = FChunkLeft == 0 ? TChunkStep::Trailers : TChunkStep::Data;
            break;
        }
        case TChunkStep::Data: {
            // Without this return the loop would spin, taking zero bytes each time.
            if (FPending.isEmpty())
                return;
            const qsizetype take = qsizetype(qMin<qint64>(FChunkLeft, FPending.size()));
            AppendBody(QByteArrayView(FPending).first(take));
            if (FState != TState::Body)
                return;
            FPending.remove(0, take);
            FChunkLeft -= take;
            if (FChunkLeft == 0)
                FChunkStep = TChunkStep::DataEnd;
            break;
        }
        case TChunkStep::DataEnd:
            if (!TakeLine(line)) {
                if (FPending.size() > kMaxChunkLineBytes)
                    Break(QStringLiteral("неверный блок страницы"));
                return;
            }
            // Anything between the data and its line break means the announced size was wrong.
            if (!line.isEmpty()) {
                Break(QStringLiteral("неверный блок страницы"));
                return;
            }
            FChunkStep = TChunkStep::Size;
            break;
        case TChunkStep::Trailers:
            if (!TakeLine(line)) {
                if (FPending.size() > kMaxHeaderBytes)
                    Break(QStringLiteral("заголовки ответа длиннее %1 байт").arg(kMaxHeaderBytes));
                return;
            }
            // Trailer fields before this empty line are read and dropped, not added to FHeaders.
            if (line.isEmpty()) {
                FState = TState::Complete;
                FPending.clear();
            }
            break;
        }
    }
}
