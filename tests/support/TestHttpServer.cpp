#include "support/TestHttpServer.h"

#include <QTcpSocket>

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
            if (FMode != TMode::Answer)
                return;
            socket->write(FResponse);
            socket->disconnectFromHost();
        });
    }
}

quint16 UnusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace testsupport
