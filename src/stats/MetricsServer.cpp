/*
 * Runs a TCP listener that gives each client one answer and then closes the connection. Accept
 * takes waiting sockets and hands them to Serve, which wires up their signals. Read gathers bytes
 * until the parser reaches a verdict, then writes the answer. The socket's "answered" property
 * links the handlers: Read sets it, after which late input is discarded, an expired deadline goes
 * unreported and the drained write buffer ends the connection.
 */
#include "stats/MetricsServer.h"

#include "stats/MetricsRequest.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TMetricsServer::TMetricsServer(TExposition aExposition, TRefused aRefused, QObject* aParent)
    : QObject(aParent), FExposition(std::move(aExposition)), FRefused(std::move(aRefused)) {}

TMetricsServer::~TMetricsServer() {
    Stop();
}

// FServer is set only once the bind has succeeded, so after a failure the old listener is gone and
// Port() gives 0.
bool TMetricsServer::Listen(const QHostAddress& aAddress, quint16 aPort, QString* aError) {
    Stop();
    auto server = std::make_unique<QTcpServer>();
    server->setMaxPendingConnections(kMetricsMaxConnections);
    if (!server->listen(aAddress, aPort)) {
        if (aError)
            *aError = server->errorString();
        return false;
    }
    connect(server.get(), &QTcpServer::newConnection, this, [this] { Accept(); });
    FServer = std::move(server);
    return true;
}

void TMetricsServer::Stop() {
    if (!FServer)
        return;
    FServer->close();
    // Clients still being served are children of the server and go with it.
    FServer.reset();
    // reset() empties FServer before it deletes the server, so the destroyed handlers of its
    // sockets find another owner and leave the count alone. It is zeroed here instead.
    FConnections = 0;
}

bool TMetricsServer::IsListening() const {
    return FServer && FServer->isListening();
}

quint16 TMetricsServer::Port() const {
    return FServer ? FServer->serverPort() : 0;
}

void TMetricsServer::Accept() {
    // One signal may stand for several waiting clients. FServer is tested on each turn because the
    // refusal callback runs foreign code that may call Stop.
    while (FServer && FServer->hasPendingConnections()) {
        QTcpSocket* socket = FServer->nextPendingConnection();
        if (FConnections >= kMetricsMaxConnections) {
            // Taken before Drop, as an aborted socket no longer reports its peer.
            const QString peer = socket->peerAddress().toString();
            Drop(socket);
            Refuse(TMetricsRefusal::TooMany, peer);
            continue;
        }
        Serve(socket);
    }
}

void TMetricsServer::Serve(QTcpSocket* aSocket) {
    // Given back when the socket is destroyed, not when it disconnects, so a dropped client holds
    // its place until its deferred deletion runs.
    ++FConnections;
    // One read more than a request may take: the rest waits in the kernel,
    // and the client is refused before it is read.
    aSocket->setReadBufferSize(kMetricsRequestMaxBytes + 1);
    auto received = std::make_shared<QByteArray>();
    auto* deadline = new QTimer(aSocket);
    deadline->setSingleShot(true);
    const QString peer = aSocket->peerAddress().toString();
    connect(deadline, &QTimer::timeout, aSocket, [this, aSocket, peer] {
        // A client that does not take its answer is dropped without a word.
        if (!aSocket->property("answered").toBool())
            Refuse(TMetricsRefusal::Silent, peer);
        Drop(aSocket);
    });
    // The count is the server's; a socket that outlives it counts for nobody.
    QTcpServer* owner = FServer.get();
    connect(aSocket, &QTcpSocket::disconnected, aSocket, [aSocket] { aSocket->deleteLater(); });
    connect(aSocket, &QObject::destroyed, this, [this, owner] {
        if (FServer.get() == owner)
            --FConnections;
    });
    connect(aSocket, &QTcpSocket::readyRead, aSocket,
            [this, aSocket, received] { Read(aSocket, *received); });
    // The signal may report only part of the answer, so the connection is closed once nothing is
    // left to write.
    connect(aSocket, &QTcpSocket::bytesWritten, aSocket, [aSocket] {
        if (aSocket->property("answered").toBool() && aSocket->bytesToWrite() == 0)
            aSocket->disconnectFromHost();
    });
    // Started once and not restarted by arriving bytes, so a client sending one byte at a time is
    // still cut off.
    deadline->start(FClientTimeoutMs);
    // Bytes may have arrived before readyRead was connected. With none there the request is merely
    // Incomplete.
    Read(aSocket, *received);
}

void TMetricsServer::Read(QTcpSocket* aSocket, QByteArray& aReceived) {
    if (aSocket->property("answered").toBool()) {
        aSocket->readAll(); // whatever follows the request is not ours to keep
        return;
    }
    // The buffer stops at 8193 bytes: with 8000 held, at most 193 more are read. A full buffer is
    // never Incomplete, so Read cannot end up waiting with no room left.
    aReceived += aSocket->read(kMetricsRequestMaxBytes + 1 - aReceived.size());
    const TMetricsRequest request = ParseMetricsRequest(aReceived);
    const QString peer = aSocket->peerAddress().toString();
    switch (request.State) {
    case TMetricsRequest::TState::Incomplete:
        return;
    case TMetricsRequest::TState::TooLarge:
        Drop(aSocket);
        Refuse(TMetricsRefusal::TooLarge, peer);
        return;
    case TMetricsRequest::TState::Malformed:
        // Unlike an oversized request, this one goes on to get its 400 answer.
        Refuse(TMetricsRefusal::Malformed, peer);
        break;
    case TMetricsRequest::TState::Complete:
        break;
    }
    const QByteArray answer = MetricsResponse(request, FExposition);
    // A served scrape lets every kind of refusal be reported again. A complete request without a
    // 200, such as POST /metrics, is the 404 case.
    if (answer.startsWith("HTTP/1.1 200"))
        FSaid.clear();
    else if (request.State == TMetricsRequest::TState::Complete)
        Refuse(TMetricsRefusal::NotFound, peer);
    // Set before the write so that the bytesWritten handler finds it.
    aSocket->setProperty("answered", true);
    aReceived.clear();
    aSocket->write(answer);
}

void TMetricsServer::Drop(QTcpSocket* aSocket) {
    aSocket->abort();
    // Needed for clients turned away in Accept, which have no disconnected handler. A second
    // deleteLater on the same socket does no harm.
    aSocket->deleteLater();
}

void TMetricsServer::Refuse(TMetricsRefusal aRefusal, const QString& aPeer) {
    if (FSaid.insert(aRefusal).second)
        FRefused(aRefusal, aPeer);
}

QString MetricsRefusalText(TMetricsRefusal aRefusal, const QString& aPeer) {
    switch (aRefusal) {
    case TMetricsRefusal::TooMany:
        return QStringLiteral("Метрики: соединение с %1 закрыто: уже открыто %2 соединений.")
            .arg(aPeer)
            .arg(kMetricsMaxConnections);
    case TMetricsRefusal::TooLarge:
        return QStringLiteral("Метрики: запрос %1 длиннее %2 байт, соединение закрыто.")
            .arg(aPeer)
            .arg(kMetricsRequestMaxBytes);
    case TMetricsRefusal::Silent:
        return QStringLiteral("Метрики: %1 не прислал запрос за %2 с, соединение закрыто.")
            .arg(aPeer)
            .arg(kMetricsClientTimeoutMs / 1000);
    case TMetricsRefusal::Malformed:
        return QStringLiteral("Метрики: от %1 пришёл не запрос HTTP, соединение закрыто.")
            .arg(aPeer);
    case TMetricsRefusal::NotFound:
        return QStringLiteral("Метрики: %1 запросил не /metrics (ответ 404).").arg(aPeer);
    }
    return QString();
}
