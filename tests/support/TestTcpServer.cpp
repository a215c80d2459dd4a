/*
 * Plays a TCP peer that chooses its reply by what the client sends. Serve adds rules; Accept
 * gathers each connection's bytes in an FRequests entry of its own, and the first rule whose mark
 * appears in them goes to Respond, which delivers the answer in that rule's mode. Rules are tried
 * only when data arrives, so they must be in place before the bytes they are to match.
 */
#include "support/TestTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

namespace {

// What an endless peer keeps in flight: enough to fill the pipe, little
// enough that it never outruns a client that has stopped reading.
constexpr qint64 kEndlessBlockBytes = 64 * 1024;

} // namespace

TTestTcpServer::TTestTcpServer(quint16 aPort, const QHostAddress& aAddress) {
    QObject::connect(&FServer, &QTcpServer::pendingConnectionAvailable, &FServer,
                     [this] { Accept(); });
    FServer.listen(aAddress, aPort);
}

TTestTcpServer::~TTestTcpServer() {
    FServer.close();
}

void TTestTcpServer::Serve(const QByteArray& aMark, const QByteArray& aAnswer, TMode aMode,
                           qsizetype aCutBytes) {
    FServed.append({aMark, aAnswer, aMode, aCutBytes});
}

void TTestTcpServer::Accept() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        // Kept as an index because later connections append to the list and may move its entries.
        // A connection closed at once still leaves an empty entry.
        const qsizetype index = FRequests.size();
        FRequests.append(QByteArray());
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (FCloseAtOnce) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Shared, so that the copy of onData held by the signal and the direct call below see the
        // same flag.
        auto answered = std::make_shared<bool>(false);
        const auto onData = [this, socket, index, answered] {
            FRequests[index].append(socket->readAll());
            if (*answered)
                return;
            // Searches everything received so far, so a mark split over two reads is still found.
            // The order of Serve calls decides: with marks "GET" and then "GET /a", the first one
            // wins.
            for (const TServed& served : FServed) {
                if (FRequests[index].contains(served.Mark)) {
                    *answered = true;
                    Respond(socket, served);
                    return;
                }
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, onData);
        // Connected after the close-at-once branch, so those connections are not counted here.
        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                         [this] { ++FClosedConnections; });
        if (socket->bytesAvailable() > 0)
            onData();
    }
}

void TTestTcpServer::Respond(QTcpSocket* aSocket, const TServed& aServed) {
    switch (aServed.Mode) {
    case TMode::Answer:
        aSocket->write(aServed.Answer);
        aSocket->disconnectFromHost();
        return;
    case TMode::KeepOpen:
        aSocket->write(aServed.Answer);
        return;
    case TMode::Silent:
        return;
    case TMode::CutAfter:
        aSocket->write(aServed.Answer.left(aServed.CutBytes));
        aSocket->disconnectFromHost();
        return;
    case TMode::Drip: {
        auto* timer = new QTimer(aSocket);
        auto sent = std::make_shared<qsizetype>(0);
        // The rule is captured by copy because the timer fires long after Respond has returned.
        // For the answer "abc", three ticks send one byte each and the fourth closes the
        // connection.
        QObject::connect(timer, &QTimer::timeout, aSocket, [aSocket, timer, sent, aServed] {
            if (*sent >= aServed.Answer.size()) {
                timer->stop();
                aSocket->disconnectFromHost();
                return;
            }
            aSocket->write(aServed.Answer.mid((*sent)++, 1));
        });
        timer->start(kDripMs);
        return;
    }
    case TMode::Endless: {
        QByteArray block;
        // Whole copies of the answer are joined: 1000 bytes repeat 66 times, giving 66000. An
        // empty answer needs the stand-by "x", or the block would never grow.
        while (block.size() < kEndlessBlockBytes)
            block += aServed.Answer.isEmpty() ? QByteArray("x") : aServed.Answer;
        const auto more = [aSocket, block] {
            if (aSocket->state() == QAbstractSocket::ConnectedState &&
                aSocket->bytesToWrite() < kEndlessBlockBytes)
                aSocket->write(block);
        };
        // Each report of bytes written tops up the buffer if it is below the limit. When the
        // client stops reading, the reports stop and so does the sending; the direct call below
        // starts the cycle.
        QObject::connect(aSocket, &QTcpSocket::bytesWritten, aSocket, more);
        more();
        return;
    }
    }
}

} // namespace testsupport
