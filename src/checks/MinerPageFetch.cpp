#include "checks/MinerPageFetch.h"

#include "checks/MinerPageHtml.h"
#include "core/HttpResponse.h"

#include <QCoreApplication>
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

// How the wait for the page ended.
struct TWait {
    bool TimedOut = false;
    bool Ended = false; // the connection closed, was reset or never opened
    QString SocketError;
};

} // namespace

struct TMinerPageFetch::TRequest {
    TRequest(const QUrl& aUrl, int aTimeoutMs, qint64 aMaxBodyBytes)
        : Url(aUrl), TimeoutMs(aTimeoutMs), Reader(aMaxBodyBytes) {}

    // Reads what has come; true once the response is complete or broken.
    bool Read() {
        const THttpResponseReader::TState lState = Reader.Feed(Socket.readAll());
        return lState == THttpResponseReader::TState::Complete ||
               lState == THttpResponseReader::TState::Broken;
    }

    // What the page is, from what had come when the wait ended.
    TMinerFetchResult Outcome() const;

    QUrl Url;
    int TimeoutMs;
    QTcpSocket Socket;
    QTimer Timer;
    THttpResponseReader Reader;
    TWait Wait;
    bool Settled = false; // the wait is over; the result is on its way
};

QUrl MinerPageUrl(const QString& aAddr, const QString& aPort) {
    const QUrl url(QStringLiteral("http://") + aAddr + QStringLiteral(":") + aPort +
                       QStringLiteral("/"),
                   QUrl::StrictMode);
    const bool plain = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                       url.path() == QStringLiteral("/") && !url.hasQuery() && !url.hasFragment();
    return plain ? url : QUrl();
}

TMinerPageFetch::TMinerPageFetch(QObject* aParent) : QObject(aParent) {}

TMinerPageFetch::~TMinerPageFetch() {
    // A socket that goes still open says so in its signals: nobody here
    // may hear them any more.
    if (FRequest) {
        QObject::disconnect(&FRequest->Socket, nullptr, this, nullptr);
        QObject::disconnect(&FRequest->Timer, nullptr, this, nullptr);
        FRequest->Socket.abort();
    }
}

bool TMinerPageFetch::Start(const QString& aAddr, const QString& aPort, TDone aDone, int aTimeoutMs,
                            qint64 aMaxBodyBytes) {
    if (FBusy)
        return false;
    FBusy = true;
    FCancelRequested = false;
    FWasCancelled = false;
    FDone = std::move(aDone);
    const QUrl url = MinerPageUrl(aAddr, aPort);
    if (!url.isValid()) {
        TMinerFetchResult lRefused =
            NoAccess(QStringLiteral("неверный адрес страницы: http://%1:%2/").arg(aAddr, aPort));
        lRefused.AddressRefused = true;
        Done(lRefused);
        return true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) {
        Done(NoAccess(QStringLiteral("программа закрывается")));
        return true;
    }

    FRequest = std::make_unique<TRequest>(url, aTimeoutMs, aMaxBodyBytes);
    TRequest& r = *FRequest;
    // The miner is on the rig or its LAN: never go through a proxy.
    r.Socket.setProxy(QNetworkProxy::NoProxy);
    r.Timer.setSingleShot(true);
    const auto ended = [this] {
        if (FRequest->Settled)
            return;
        FRequest->Read();
        FRequest->Wait.Ended = true;
        Finish();
    };
    connect(&r.Timer, &QTimer::timeout, this, [this] {
        FRequest->Wait.TimedOut = true;
        Finish();
    });
    connect(&r.Socket, &QTcpSocket::connected, this,
            [this] { FRequest->Socket.write(PageRequest(FRequest->Url)); });
    connect(&r.Socket, &QTcpSocket::readyRead, this, [this] {
        if (!FRequest->Settled && FRequest->Read())
            Finish();
    });
    connect(&r.Socket, &QTcpSocket::errorOccurred, this, [this, ended] {
        if (FRequest->Wait.SocketError.isEmpty())
            FRequest->Wait.SocketError = FRequest->Socket.errorString();
        ended();
    });
    connect(&r.Socket, &QTcpSocket::disconnected, this, ended);
    // Goes with the request.
    connect(app, &QCoreApplication::aboutToQuit, &r.Timer, [this] { Cancel(); });
    r.Timer.start(aTimeoutMs);
    // A refusal may come within connectToHost: it is delivered later all the same.
    r.Socket.connectToHost(url.host(), quint16(url.port(80)));
    return true;
}

void TMinerPageFetch::Cancel() {
    if (!FBusy)
        return;
    FCancelRequested = true;
    if (FRequest && !FRequest->Settled) {
        Finish();
        // Not from within a signal of the socket: the connection goes at once.
        FRequest->Socket.abort();
    }
}

// The socket may be inside one of its signals here: it is aborted and
// destroyed only once the result goes out.
void TMinerPageFetch::Finish() {
    TRequest& r = *FRequest;
    r.Settled = true;
    r.Timer.stop();
    QObject::disconnect(&r.Socket, nullptr, this, nullptr);
    QObject::disconnect(&r.Timer, nullptr, this, nullptr);
    r.Reader.Feed(r.Socket.readAll());
    if (r.Wait.Ended)
        r.Reader.ConnectionEnded();
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void TMinerPageFetch::Deliver() {
    if (!FRequest)
        return;
    TMinerFetchResult result =
        FCancelRequested ? NoAccess(QStringLiteral("программа закрывается")) : FRequest->Outcome();
    FRequest->Socket.abort();
    FRequest.reset();
    Done(std::move(result));
}

void TMinerPageFetch::Done(TMinerFetchResult aResult) {
    FWasCancelled = FCancelRequested;
    FBusy = false;
    // The last use of this object here: aDone may start the next fetch.
    if (const TDone lDone = std::move(FDone))
        lDone(aResult);
}

TMinerFetchResult TMinerPageFetch::TRequest::Outcome() const {
    using TState = THttpResponseReader::TState;
    const THttpResponseReader& reader = Reader;
    const TWait& wait = Wait;
    if (reader.TooLarge())
        return NoAccess(reader.Problem());
    if (reader.State() != TState::Complete) {
        if (wait.TimedOut)
            return NoAccess(QStringLiteral("страница не получена за %1 мс").arg(TimeoutMs));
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
