#pragma once
// One statistics post: an HTTP/1.1 request over a connection of its own, run
// on a thread of its own. The service may be anyone's, so every byte it sends
// is counted where it arrives, the socket buffers no more than one read, the
// answer is held to its cap and the whole post to its bound, and Cancel ends
// it at once. Whatever the service does, the post costs one short-lived
// thread and never the rig's thread.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <QUrl>

enum class TPostError {
    None,         // the whole answer is in, with a 2xx status
    BadAddress,   // no address can be made of the service name
    HostNotFound, // the name does not resolve
    Refused,      // nothing listens there
    TimedOut,     // the post outlived its bound
    Certificate,  // the TLS handshake failed: the server's certificate was not accepted
    HttpStatus,   // the service answered with a status outside 2xx (redirects included)
    TooLarge,     // the answer passed its cap
    Broken,       // the connection broke, or the answer is not HTTP
    Cancelled,    // the program is closing
};

struct TStatsPostResult {
    TPostError Error = TPostError::None;
    int Status = 0;         // the HTTP status, when one came
    QByteArray Body;        // the answer's body, chunked coding taken off (Error None)
    QByteArray ContentType; // its Content-Type header
    QString Detail;         // the system's or the reader's own words, if any
};

// Bytes taken from the socket in one read; the socket buffers no more.
inline constexpr qint64 kStatsReadChunkBytes = 64 * 1024;

// Bytes on the wire an answer may take: the capped body with its headers and
// a chunked coding's framing. A service that passes this is cut off, however
// little body its bytes carry.
qint64 StatsWireCap(qint64 aMaxAnswerBytes);

// The request as it goes on the wire: the post line, Host, the service's
// fixed headers, the length, "Connection: close", then the body. The body is
// a form unless another content type is given.
QByteArray StatsPostRequest(const QUrl& aUrl, const QByteArray& aBody,
                            const QByteArray& aContentType = QByteArray());

// Why a post failed, in Russian, for the event log.
QString PostErrorText(const TStatsPostResult& aResult, int aTimeoutMs);

class TStatsPostThread final : public QThread {
  public:
    // aUrl must be an http or https address with a host.
    TStatsPostThread(QUrl aUrl, QByteArray aBody, int aTimeoutMs, qint64 aMaxAnswerBytes,
                     QByteArray aContentType = QByteArray());

    // Any thread: the post ends at once as Cancelled (before it began, or
    // wherever it is); never waits.
    void Cancel();
    // Valid once the thread has finished.
    const TStatsPostResult& Result() const { return FResult; }

  protected:
    void run() override;

  private:
    TStatsPostResult Post();

    const QUrl FUrl;
    const QByteArray FBody;
    const int FTimeoutMs;
    const qint64 FMaxAnswerBytes;
    const QByteArray FContentType;
    TStatsPostResult FResult;
};
