#include "checks/MinerPageFetch.h"

#include "checks/MinerPageHtml.h"
#include "core/HttpResponse.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace {

TMinerFetchResult NoAccess(const QString& aDetail) {
    return {TMinerFetchStatus::NoAccess, QString(), aDetail};
}

// One request per connection, never answered from a cache.
QByteArray PageRequest(const QUrl& aUrl) {
    return "GET / HTTP/1.1\r\nHost: " + aUrl.authority(QUrl::FullyEncoded).toLatin1() +
           "\r\nAccept: text/html, */*\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

// Outcome of one wait for the page.
struct TWait {
    bool TimedOut = false;
    bool Ended = false; // the connection closed, was reset or never opened
    QString SocketError;
};

// Runs a local event loop until the response is complete or broken, the
// connection ends, the time is up or the application quits.
TWait WaitForResponse(QTcpSocket& aSocket, const QUrl& aUrl, THttpResponseReader& aReader,
                      int aTimeoutMs) {
    TWait wait;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    const auto read = [&] {
        const THttpResponseReader::TState state = aReader.Feed(aSocket.readAll());
        if (state == THttpResponseReader::TState::Complete ||
            state == THttpResponseReader::TState::Broken)
            loop.quit();
    };
    const auto ended = [&] {
        read();
        wait.Ended = true;
        loop.quit();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        wait.TimedOut = true;
        loop.quit();
    });
    QObject::connect(&aSocket, &QTcpSocket::connected, &loop,
                     [&] { aSocket.write(PageRequest(aUrl)); });
    QObject::connect(&aSocket, &QTcpSocket::readyRead, &loop, read);
    QObject::connect(&aSocket, &QTcpSocket::errorOccurred, &loop, [&] {
        if (wait.SocketError.isEmpty())
            wait.SocketError = aSocket.errorString();
        ended();
    });
    QObject::connect(&aSocket, &QTcpSocket::disconnected, &loop, ended);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop,
                     &QEventLoop::quit);
    timer.start(aTimeoutMs);
    aSocket.connectToHost(aUrl.host(), quint16(aUrl.port(80)));
    // A refusal may come within connectToHost, before the loop could see it.
    // A quitting application makes exec() return at once.
    if (!wait.Ended)
        loop.exec();
    QObject::disconnect(&aSocket, nullptr, &loop, nullptr);
    aReader.Feed(aSocket.readAll());
    if (wait.Ended)
        aReader.ConnectionEnded();
    return wait;
}

} // namespace

QUrl MinerPageUrl(const QString& aAddr, const QString& aPort) {
    const QUrl url(QStringLiteral("http://") + aAddr + QStringLiteral(":") + aPort +
                       QStringLiteral("/"),
                   QUrl::StrictMode);
    const bool plain = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                       url.path() == QStringLiteral("/") && !url.hasQuery() && !url.hasFragment();
    return plain ? url : QUrl();
}

TMinerFetchResult FetchMinerPage(const QString& aAddr, const QString& aPort, int aTimeoutMs,
                                 qint64 aMaxBodyBytes) {
    const QUrl url = MinerPageUrl(aAddr, aPort);
    if (!url.isValid())
        return NoAccess(QStringLiteral("неверный адрес страницы: http://%1:%2/").arg(aAddr, aPort));
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return NoAccess(QStringLiteral("программа закрывается"));

    QTcpSocket socket;
    // The miner is on the rig or its LAN: never go through a proxy.
    socket.setProxy(QNetworkProxy::NoProxy);
    THttpResponseReader reader(aMaxBodyBytes);
    const TWait wait = WaitForResponse(socket, url, reader, aTimeoutMs);
    socket.abort();

    using TState = THttpResponseReader::TState;
    if (reader.TooLarge())
        return NoAccess(reader.Problem());
    if (reader.State() != TState::Complete) {
        if (wait.TimedOut)
            return NoAccess(QStringLiteral("страница не получена за %1 мс").arg(aTimeoutMs));
        if (!wait.Ended && reader.State() != TState::Broken)
            return NoAccess(QStringLiteral("программа закрывается"));
        if (!reader.HeadersRead()) {
            // No answer at all: what a browser shows then is its own error page.
            const QString detail =
                wait.SocketError.isEmpty()
                    ? reader.Problem()
                    : QStringLiteral("%1 (%2)").arg(reader.Problem(), wait.SocketError);
            return {TMinerFetchStatus::Page, MinerUnreachablePageHtml(detail), detail};
        }
        // Part of a page may end in the middle of its last GPU line: no verdict.
        QString detail =
            QStringLiteral("страница передана не полностью (%1)").arg(reader.Problem());
        if (!wait.SocketError.isEmpty())
            detail += QStringLiteral(" (%1)").arg(wait.SocketError);
        return NoAccess(detail);
    }
    std::optional<QString> body = MinerPageBodyHtml(reader.Body());
    if (!body)
        return {TMinerFetchStatus::NoBody, QString(),
                QStringLiteral("в странице нет элемента body")};
    return {TMinerFetchStatus::Page, std::move(*body), QString()};
}
