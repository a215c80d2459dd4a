#pragma once
#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

namespace testsupport {

// An HTTP server on 127.0.0.1 at a free port, for tests that fetch pages or
// post forms. It works on the test's thread, so it serves while the code
// under test runs an event loop. A request is complete once its headers and
// the body its Content-Length announces are in; each one is recorded byte
// for byte and gets the response set last, sent as raw bytes and followed by
// closing the connection.
class TTestHttpServer {
  public:
    enum class TMode {
        Answer,      // send the response once the request is in
        NeverAnswer, // accept and keep the connection open, silent
        CloseAtOnce, // close each connection as soon as it is accepted
        // Send the headers and the first CutBodyBytes of the body, then close
        // the connection (FIN), or reset it (RST) once those bytes are read.
        CloseMidBody,
        ResetMidBody,
    };

    // On a free port, or on aPort (one that refused connections so far).
    explicit TTestHttpServer(quint16 aPort = 0);
    // HTTPS with this certificate and key.
    explicit TTestHttpServer(const QSslConfiguration& aTls);
    ~TTestHttpServer();

    bool IsListening() const { return FServer->isListening(); }
    quint16 Port() const { return FServer->serverPort(); }
    QString PortText() const { return QString::number(Port()); }

    void SetMode(TMode aMode) { FMode = aMode; }
    // Body bytes sent before a cut (CloseMidBody, ResetMidBody).
    void SetCutBodyBytes(qsizetype aBytes) { FCutBodyBytes = aBytes; }
    // The whole response: status line, headers and body, sent unchanged.
    void SetResponse(const QByteArray& aRaw) { FResponse = aRaw; }
    // A 200 response with this body (CRLF header lines, Content-Length).
    void SetPage(const QByteArray& aBody, const QByteArray& aContentType = "text/html") {
        SetResponse(HttpResponse(200, aBody, aContentType));
    }
    static QByteArray HttpResponse(int aStatus, const QByteArray& aBody,
                                   const QByteArray& aContentType = "text/html");

    // Complete requests, whatever the mode, as received.
    int RequestCount() const { return static_cast<int>(FRequests.size()); }
    QByteArray LastRequest() const { return FRequests.isEmpty() ? QByteArray() : FRequests.last(); }
    const QList<QByteArray>& Requests() const { return FRequests; }
    void ClearRequests() { FRequests.clear(); }
    // Connections accepted (for HTTPS: whose handshake went through).
    int ConnectionCount() const { return FConnectionCount; }

  private:
    void Listen(quint16 aPort = 0);
    void Accept();
    void Respond(QTcpSocket* aSocket);

    std::unique_ptr<QTcpServer> FServer;
    TMode FMode = TMode::Answer;
    qsizetype FCutBodyBytes = 0;
    QByteArray FResponse;
    QList<QByteArray> FRequests;
    int FConnectionCount = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 UnusedLoopbackPort();

// The body of a recorded request (after the blank line).
QByteArray RequestBody(const QByteArray& aRequest);
// The value of header `aName` (case-insensitive) of a recorded request.
QByteArray RequestHeader(const QByteArray& aRequest, const QByteArray& aName);

} // namespace testsupport
