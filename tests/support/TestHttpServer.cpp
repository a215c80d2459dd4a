#include "support/TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace testsupport {

TTestHttpServer::TTestHttpServer() {
    QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] { Accept(); });
    FServer.listen(QHostAddress::LocalHost, 0);
}

TTestHttpServer::~TTestHttpServer() {
    FServer.close();
}

QByteArray TTestHttpServer::HttpResponse(int aStatus, const QByteArray& aBody,
                                         const QByteArray& aContentType) {
    return "HTTP/1.1 " + QByteArray::number(aStatus) + (aStatus == 200 ? " OK" : " Error") +
           "\r\nContent-Type: " + aContentType +
           "\r\nContent-Length: " + QByteArray::number(aBody.size()) +
           "\r\nConnection: close\r\n\r\n" + aBody;
}

void TTestHttpServer::Accept() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (FMode == TMode::CloseAtOnce) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* request = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            const bool complete = request->contains("\r\n\r\n");
            request->append(socket->readAll());
            if (complete || !request->contains("\r\n\r\n"))
                return;
            ++FRequestCount;
            FLastRequest = *request;
            Respond(socket);
        });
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
        ::setsockopt(int(aSocket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lNoLinger,
                     sizeof lNoLinger);
        aSocket->abort();
        aSocket->deleteLater();
    });
}

quint16 UnusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace testsupport
