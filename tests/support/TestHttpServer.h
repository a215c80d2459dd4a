#pragma once
#include <QByteArray>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace testsupport {

// An HTTP server on 127.0.0.1 at a free port, for tests that fetch pages. It
// works on the test's thread, so it serves while the code under test runs an
// event loop (a fetch waiting for its page). Every request gets the response
// set last, sent as raw bytes and followed by closing the connection.
class TTestHttpServer {
  public:
    enum class TMode {
        Answer,      // send the response once the request's headers are in
        NeverAnswer, // accept and keep the connection open, silent
        CloseAtOnce, // close each connection as soon as it is accepted
        // Send the headers and the first CutBodyBytes of the body, then close
        // the connection (FIN), or reset it (RST) once those bytes are read.
        CloseMidBody,
        ResetMidBody,
    };

    TTestHttpServer();
    ~TTestHttpServer();

    bool IsListening() const { return FServer.isListening(); }
    quint16 Port() const { return FServer.serverPort(); }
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

    // Requests whose headers arrived, whatever the mode.
    int RequestCount() const { return FRequestCount; }
    QByteArray LastRequest() const { return FLastRequest; }

  private:
    void Accept();
    void Respond(QTcpSocket* aSocket);

    QTcpServer FServer;
    TMode FMode = TMode::Answer;
    qsizetype FCutBodyBytes = 0;
    QByteArray FResponse;
    int FRequestCount = 0;
    QByteArray FLastRequest;
};

// A port on 127.0.0.1 where nothing listens.
quint16 UnusedLoopbackPort();

} // namespace testsupport
