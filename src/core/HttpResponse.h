#pragma once
// One HTTP/1.x response read as its bytes arrive. Says when the whole
// response is in, and whether a connection that ended left it cut short:
// a page is judged only when it arrived whole. Pure: no sockets.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

class THttpResponseReader {
  public:
    enum class TState {
        Headers,  // the status line and the headers are still coming
        Body,     // the headers are in; the body is still coming
        Complete, // the whole response is in
        Broken,   // not HTTP, a body that cannot be framed, or over the size cap
    };

    explicit THttpResponseReader(qint64 aMaxBodyBytes);

    // Takes the next bytes of the connection; returns the state after them.
    // Bytes after a complete response are ignored.
    TState Feed(QByteArrayView aBytes);
    // The connection has ended: a body that runs until the close is complete
    // now; any other response not yet complete stays as it is.
    TState ConnectionEnded();

    TState State() const { return FState; }
    // The status line and the headers have been read.
    bool HeadersRead() const { return FHeadersRead; }
    int Status() const { return FStatus; }
    // The value of the final answer's header `aLowerName` (given in lower
    // case), empty when it has none; the first one when it repeats.
    QByteArray Header(QByteArrayView aLowerName) const;
    // The body, with the chunked coding taken off.
    const QByteArray& Body() const { return FBody; }
    bool TooLarge() const { return FTooLarge; }
    // Why the response is broken or not complete, in Russian; empty when complete.
    QString Problem() const;

  private:
    enum class TFraming { Length, Chunked, UntilClose };
    enum class TChunkStep { Size, Data, DataEnd, Trailers };

    void ReadHeaders();
    bool TakeHeaderBlock(const QList<QByteArray>& aLines);
    void ReadBody();
    void ReadChunked();
    // The next line of FPending (without its end), or false when none is whole yet.
    bool TakeLine(QByteArray& aLine);
    void AppendBody(QByteArrayView aBytes);
    void Break(const QString& aWhy);

    qint64 FMaxBodyBytes;
    TState FState = TState::Headers;
    bool FHeadersRead = false;
    int FStatus = 0;
    TFraming FFraming = TFraming::UntilClose;
    qint64 FLength = 0;
    TChunkStep FChunkStep = TChunkStep::Size;
    qint64 FChunkLeft = 0;
    QByteArray FPending;                           // bytes received and not yet consumed
    QList<QPair<QByteArray, QByteArray>> FHeaders; // lower-case name, trimmed value
    QByteArray FBody;
    bool FTooLarge = false;
    QString FBrokenWhy;
};
