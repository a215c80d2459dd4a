#include "stats/StatsPost.h"

#include "core/HttpResponse.h"
#include "platform/Resolve.h"
#include "stats/StatsRequest.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

using TState = THttpResponseReader::TState;

// Headers and a chunked coding's framing on top of the body's cap.
constexpr qint64 kWireOverheadBytes = 64 * 1024;

QByteArray HostHeader(const QUrl& aUrl) {
    QByteArray host = aUrl.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (aUrl.port() != -1)
        host += ':' + QByteArray::number(aUrl.port());
    return host;
}

QString Seconds(int aMs) {
    if (aMs % 1000 == 0)
        return QStringLiteral("%1 с").arg(aMs / 1000);
    return QStringLiteral("%1 мс").arg(aMs);
}

QString WithDetail(const QString& aText, const QString& aDetail) {
    return aDetail.isEmpty() ? aText : QStringLiteral("%1 (%2)").arg(aText, aDetail);
}

} // namespace

qint64 StatsWireCap(qint64 aMaxAnswerBytes) {
    // A chunk of one byte takes six on the wire: twice the cap lets any
    // sensible framing through and stops one that only wastes our time.
    return 2 * aMaxAnswerBytes + kWireOverheadBytes;
}

QByteArray StatsPostRequest(const QUrl& aUrl, const QByteArray& aBody) {
    QByteArray target = aUrl.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (aUrl.hasQuery())
        target += '?' + aUrl.query(QUrl::FullyEncoded).toLatin1();
    return "POST " + target + " HTTP/1.1\r\nHost: " + HostHeader(aUrl) +
           "\r\nContent-Type: " + kStatsContentType +
           "\r\nContent-Length: " + QByteArray::number(aBody.size()) +
           "\r\nAccept: " + kStatsAccept + "\r\nUser-Agent: " + kStatsUserAgent +
           "\r\nConnection: close\r\n\r\n" + aBody;
}

QString PostErrorText(const TStatsPostResult& aResult, int aTimeoutMs) {
    switch (aResult.Error) {
    case TPostError::None:
    case TPostError::Cancelled:
        return QString();
    case TPostError::BadAddress:
        return WithDetail(QStringLiteral("неверный адрес сервера"), aResult.Detail);
    case TPostError::HostNotFound:
        return WithDetail(QStringLiteral("имя сервера не найдено"), aResult.Detail);
    case TPostError::Refused:
        return QStringLiteral("сервер отклонил соединение");
    case TPostError::TimedOut:
        return QStringLiteral("сервер не ответил за %1").arg(Seconds(aTimeoutMs));
    case TPostError::Certificate:
        return WithDetail(QStringLiteral("сертификат сервера не принят"), aResult.Detail);
    case TPostError::HttpStatus:
        return QStringLiteral("сервер ответил с кодом HTTP %1").arg(aResult.Status);
    case TPostError::TooLarge:
        return QStringLiteral("ответ сервера больше %1 байт").arg(aResult.Detail);
    case TPostError::Broken:
        return WithDetail(QStringLiteral("ответ сервера оборван или не по протоколу HTTP"),
                          aResult.Detail);
    }
    return QString();
}

TStatsPostThread::TStatsPostThread(QUrl aUrl, QByteArray aBody, int aTimeoutMs,
                                   qint64 aMaxAnswerBytes)
    : FUrl(std::move(aUrl)), FBody(std::move(aBody)), FTimeoutMs(aTimeoutMs),
      FMaxAnswerBytes(aMaxAnswerBytes) {
    setObjectName(QStringLiteral("stats post"));
}

void TStatsPostThread::Cancel() {
    requestInterruption();
    // Ends the post's event loop, or makes it end at once if not yet entered.
    quit();
}

void TStatsPostThread::run() {
    FResult = Post();
}

TStatsPostResult TStatsPostThread::Post() {
    TStatsPostResult result;
    if (isInterruptionRequested()) {
        result.Error = TPostError::Cancelled;
        return result;
    }
    const bool tls = FUrl.scheme() == QLatin1String("https");
    QSslSocket* ssl = nullptr;
    std::unique_ptr<QTcpSocket> socket;
    if (tls) {
        auto sslSocket = std::make_unique<QSslSocket>();
        ssl = sslSocket.get();
        socket = std::move(sslSocket);
    } else {
        socket = std::make_unique<QTcpSocket>();
    }
    // The socket holds at most one read; the service waits for us, not we
    // for our memory.
    socket->setReadBufferSize(kStatsReadChunkBytes);

    THttpResponseReader reader(FMaxAnswerBytes);
    const qint64 wireCap = StatsWireCap(FMaxAnswerBytes);
    qint64 received = 0;
    bool ended = false;
    QString certificateErrors;
    QObject context; // this thread's connections end with it
    QTimer bound;
    bound.setSingleShot(true);

    const auto end = [&](TPostError aError, const QString& aDetail = QString()) {
        if (ended)
            return;
        ended = true;
        result.Error = aError;
        result.Detail = aDetail;
        quit();
    };
    const auto judge = [&] {
        result.Status = reader.Status();
        if (reader.Status() < 200 || reader.Status() > 299) {
            end(TPostError::HttpStatus);
            return;
        }
        result.Body = reader.Body();
        result.ContentType = reader.Header("content-type");
        end(TPostError::None);
    };
    const auto read = [&] {
        while (!ended && socket->bytesAvailable() > 0) {
            const QByteArray chunk = socket->read(kStatsReadChunkBytes);
            if (chunk.isEmpty())
                break;
            received += chunk.size();
            const TState state = reader.Feed(chunk);
            if (state == TState::Complete)
                judge();
            else if (state == TState::Broken && reader.TooLarge())
                end(TPostError::TooLarge, QString::number(FMaxAnswerBytes));
            else if (state == TState::Broken)
                end(TPostError::Broken, reader.Problem());
            else if (received > wireCap)
                end(TPostError::TooLarge, QString::number(FMaxAnswerBytes));
        }
    };
    const auto connectionEnded = [&](const QString& aWhy) {
        read();
        if (ended)
            return;
        if (reader.ConnectionEnded() == TState::Complete)
            judge();
        else
            end(TPostError::Broken, WithDetail(reader.Problem(), aWhy));
    };

    // The name is looked up here, on this thread, so that a name server that
    // never answers holds neither the bound nor the program's end.
    const QDeadlineTimer deadline(FTimeoutMs);
    QList<QHostAddress> addresses;
    if (QHostAddress numeric; numeric.setAddress(FUrl.host())) {
        addresses << numeric;
    } else {
        const platform::TResolved resolved = platform::resolveHost(FUrl.host().toStdString(), [&] {
            return !isInterruptionRequested() && !deadline.hasExpired();
        });
        if (resolved.abandoned) {
            result.Error = isInterruptionRequested() ? TPostError::Cancelled : TPostError::TimedOut;
            return result;
        }
        for (const std::string& text : resolved.addresses)
            addresses << QHostAddress(QString::fromStdString(text));
        if (addresses.isEmpty()) {
            result.Error = TPostError::HostNotFound;
            result.Detail = QString::fromStdString(resolved.error);
            return result;
        }
    }

    QObject::connect(&bound, &QTimer::timeout, &context, [&] { end(TPostError::TimedOut); });
    const QByteArray request = StatsPostRequest(FUrl, FBody);
    const quint16 port = quint16(FUrl.port(tls ? 443 : 80));
    // Each address in the resolver's order until one takes the connection.
    qsizetype next = 0;
    bool connected = false;
    const auto connectNext = [&] { socket->connectToHost(addresses[next++], port); };
    // False when no address is left to try.
    const auto tryNext = [&] {
        if (connected || next >= addresses.size())
            return false;
        // Not from within the socket's own signal: from the event loop.
        QTimer::singleShot(0, &context, [&] {
            socket->abort();
            connectNext();
        });
        return true;
    };
    QObject::connect(socket.get(), &QTcpSocket::connected, &context, [&] {
        connected = true;
        if (ssl)
            ssl->startClientEncryption();
        else
            socket->write(request);
    });
    if (ssl) {
        // The certificate must name the service, not the address it came from.
        ssl->setPeerVerifyName(FUrl.host());
        QObject::connect(ssl, &QSslSocket::encrypted, &context, [&] { socket->write(request); });
        QObject::connect(ssl, &QSslSocket::sslErrors, &context,
                         [&](const QList<QSslError>& aErrors) {
                             QStringList texts;
                             for (const QSslError& e : aErrors)
                                 texts << e.errorString();
                             certificateErrors = texts.join(QStringLiteral("; "));
                         });
    }
    QObject::connect(socket.get(), &QTcpSocket::readyRead, &context, read);
    QObject::connect(socket.get(), &QTcpSocket::disconnected, &context,
                     [&] { connectionEnded(QString()); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &context,
                     [&](QAbstractSocket::SocketError aError) {
                         if (ended)
                             return;
                         switch (aError) {
                         case QAbstractSocket::RemoteHostClosedError:
                             connectionEnded(QString());
                             return;
                         case QAbstractSocket::ConnectionRefusedError:
                             if (!tryNext())
                                 end(TPostError::Refused);
                             return;
                         case QAbstractSocket::NetworkError:
                             if (tryNext())
                                 return;
                             break;
                         case QAbstractSocket::SslHandshakeFailedError:
                             if (!certificateErrors.isEmpty()) {
                                 end(TPostError::Certificate, certificateErrors);
                                 return;
                             }
                             break;
                         default:
                             break;
                         }
                         connectionEnded(socket->errorString());
                     });

    bound.start(deadline.remainingTime());
    connectNext();
    // A refusal may come within connectToHost; Cancel ends exec() at once.
    if (!ended)
        exec();
    if (!ended) {
        ended = true;
        result.Error = TPostError::Cancelled;
    }
    QObject::disconnect(socket.get(), nullptr, &context, nullptr);
    socket->abort();
    return result;
}
