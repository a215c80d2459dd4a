#include "checks/MinerPageFetch.h"

#include "checks/MinerPageHtml.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

TMinerFetchResult NoAccess(const QString& aDetail) {
    return {TMinerFetchStatus::NoAccess, QString(), aDetail};
}

QNetworkRequest PageRequest(const QUrl& aUrl) {
    QNetworkRequest request(aUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    return request;
}

// Outcome of one wait for the reply.
struct TWait {
    QByteArray Body;
    bool TooLarge = false;
    bool TimedOut = false;
};

// Runs a local event loop until the reply ends, the time is up, the body
// grows past the cap or the application quits.
TWait WaitForReply(QNetworkReply* aReply, int aTimeoutMs, qint64 aMaxBodyBytes) {
    TWait wait;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        wait.TimedOut = true;
        loop.quit();
    });
    QObject::connect(aReply, &QNetworkReply::readyRead, &loop, [&] {
        wait.Body += aReply->readAll();
        if (wait.Body.size() > aMaxBodyBytes) {
            wait.TooLarge = true;
            loop.quit();
        }
    });
    QObject::connect(aReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop,
                     &QEventLoop::quit);
    timer.start(aTimeoutMs);
    // A quitting application makes exec() return at once.
    loop.exec();
    QObject::disconnect(aReply, nullptr, &loop, nullptr);
    if (!wait.TooLarge && aReply->isFinished())
        wait.Body += aReply->readAll();
    wait.TooLarge = wait.TooLarge || wait.Body.size() > aMaxBodyBytes;
    return wait;
}

TMinerFetchResult ResultOfFinishedReply(QNetworkReply* aReply, const QByteArray& aBody) {
    const bool gotHttpAnswer =
        aReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (aReply->error() != QNetworkReply::NoError && !gotHttpAnswer) {
        // What a browser shows when the connection fails: its own error page.
        const QString detail = aReply->errorString();
        return {TMinerFetchStatus::Page, MinerUnreachablePageHtml(detail), detail};
    }
    std::optional<QString> body = MinerPageBodyHtml(aBody);
    if (!body)
        return {TMinerFetchStatus::NoBody, QString(), QStringLiteral("no body element")};
    return {TMinerFetchStatus::Page, std::move(*body), QString()};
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
        return NoAccess(QStringLiteral("invalid address: http://%1:%2/").arg(aAddr, aPort));
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return NoAccess(QStringLiteral("the program is closing"));

    QNetworkAccessManager manager;
    // The miner is on the rig or its LAN: never go through a proxy.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(PageRequest(url));
    const TWait wait = WaitForReply(reply, aTimeoutMs, aMaxBodyBytes);
    if (wait.TooLarge) {
        reply->abort();
        return NoAccess(QStringLiteral("the page is larger than %1 bytes").arg(aMaxBodyBytes));
    }
    if (!reply->isFinished()) {
        reply->abort();
        return NoAccess(wait.TimedOut ? QStringLiteral("no page within %1 ms").arg(aTimeoutMs)
                                      : QStringLiteral("the program is closing"));
    }
    return ResultOfFinishedReply(reply, wait.Body);
}
