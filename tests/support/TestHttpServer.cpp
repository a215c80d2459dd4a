#include "support/TestHttpServer.h"

#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#ifdef _WIN32
#include <winsock2.h>
using TNativeSocket = SOCKET;
#else
#include <sys/socket.h>
using TNativeSocket = int;
#endif

namespace testsupport {
namespace {

// The length a complete request has, or -1 while its headers are not in.
qsizetype CompleteLength(const QByteArray& aData) {
    const qsizetype end = aData.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    const QByteArray length = RequestHeader(aData.left(end + 4), "Content-Length");
    return end + 4 + (length.isEmpty() ? 0 : length.toLongLong());
}

} // namespace

TTestHttpServer::TTestHttpServer(quint16 aPort) : FServer(std::make_unique<QTcpServer>()) {
    Listen(aPort);
}

TTestHttpServer::TTestHttpServer(const QSslConfiguration& aTls) {
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(aTls);
    FServer = std::move(server);
    Listen();
}

TTestHttpServer::~TTestHttpServer() {
    FServer->close();
}

void TTestHttpServer::Listen(quint16 aPort) {
    QObject::connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, FServer.get(),
                     [this] { Accept(); });
    FServer->listen(QHostAddress::LocalHost, aPort);
}

QByteArray TTestHttpServer::HttpResponse(int aStatus, const QByteArray& aBody,
                                         const QByteArray& aContentType) {
    return "HTTP/1.1 " + QByteArray::number(aStatus) + (aStatus == 200 ? " OK" : " Error") +
           "\r\nContent-Type: " + aContentType +
           "\r\nContent-Length: " + QByteArray::number(aBody.size()) +
           "\r\nConnection: close\r\n\r\n" + aBody;
}

void TTestHttpServer::Accept() {
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        ++FConnectionCount;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (FMode == TMode::CloseAtOnce) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* request = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
        const auto onData = [this, socket, request] {
            const bool wasComplete =
                CompleteLength(*request) >= 0 && request->size() >= CompleteLength(*request);
            request->append(socket->readAll());
            const qsizetype length = CompleteLength(*request);
            if (wasComplete || length < 0 || request->size() < length)
                return;
            FRequests << *request;
            Respond(socket);
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, onData);
        // Data that came with the handshake is already waiting.
        if (socket->bytesAvailable() > 0)
            onData();
    }
}

void TTestHttpServer::Respond(QTcpSocket* aSocket) {
    if (FMode == TMode::NeverAnswer)
        return;
    if (FMode == TMode::Answer) {
        aSocket->write(FResponse);
        aSocket->disconnectFromHost();
        return;
    }
    const qsizetype headersEnd = FResponse.indexOf("\r\n\r\n");
    const qsizetype sent = headersEnd < 0 ? FResponse.size() : headersEnd + 4 + FCutBodyBytes;
    aSocket->write(FResponse.left(sent));
    if (FMode == TMode::CloseMidBody) {
        aSocket->disconnectFromHost();
        return;
    }
    aSocket->flush();
    // A reset throws away what the peer has not read yet: give it time to
    // read the headers first, so that the reset comes mid-body.
    QTimer::singleShot(200, aSocket, [aSocket] {
        const linger lNoLinger{1, 0};
        ::setsockopt(TNativeSocket(aSocket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char*>(&lNoLinger), sizeof lNoLinger);
        aSocket->abort();
        aSocket->deleteLater();
    });
}

quint16 UnusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray RequestBody(const QByteArray& aRequest) {
    const qsizetype end = aRequest.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : aRequest.mid(end + 4);
}

QByteArray RequestHeader(const QByteArray& aRequest, const QByteArray& aName) {
    const QByteArray head = aRequest.left(aRequest.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == aName.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace testsupport
