#include "stats/StatsPost.h"

#include "core/HttpResponse.h"
#include "platform/Resolve.h"
#include "stats/StatsRequest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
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

QByteArray StatsPostRequest(const QUrl& aUrl, const QByteArray& aBody,
                            const QByteArray& aContentType) {
    QByteArray target = aUrl.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (aUrl.hasQuery())
        target += '?' + aUrl.query(QUrl::FullyEncoded).toLatin1();
    return "POST " + target + " HTTP/1.1\r\nHost: " + HostHeader(aUrl) + "\r\nContent-Type: " +
           (aContentType.isEmpty() ? QByteArray(kStatsContentType) : aContentType) +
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
                                   qint64 aMaxAnswerBytes, QByteArray aContentType)
    : FUrl(std::move(aUrl)), FBody(std::move(aBody)), FTimeoutMs(aTimeoutMs),
      FMaxAnswerBytes(aMaxAnswerBytes), FContentType(std::move(aContentType)) {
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

namespace {

// One connection's course on the post's thread: connect (each address in
// turn), TLS, send, and read the answer as its bytes arrive; every way it
// ends quits the thread's event loop.
class TPostRun {
  public:
    TPostRun(QThread& aThread, const QUrl& aUrl, const QByteArray& aRequest, qint64 aMaxAnswerBytes)
        : FThread(aThread), FUrl(aUrl), FRequest(aRequest), FReader(aMaxAnswerBytes),
          FMaxAnswerBytes(aMaxAnswerBytes) {}

    // Runs the thread's event loop until the post ends, the bound passes or
    // the thread is told to quit (then Cancelled).
    TStatsPostResult Run(const QList<QHostAddress>& aAddresses, int aBoundMs) {
        FAddresses = aAddresses;
        MakeSocket();
        FBound.setSingleShot(true);
        QObject::connect(&FBound, &QTimer::timeout, &FContext,
                         [this] { End(TPostError::TimedOut); });
        FBound.start(std::max(0, aBoundMs));
        ConnectNext();
        // A refusal may come within connectToHost. QThread::quit ends this
        // loop, or makes it end at once if it comes before.
        QEventLoop loop;
        if (!FEnded)
            loop.exec();
        if (!FEnded) {
            FEnded = true;
            FResult.Error = TPostError::Cancelled;
        }
        QObject::disconnect(FSocket.get(), nullptr, &FContext, nullptr);
        FSocket->abort();
        return FResult;
    }

  private:
    void MakeSocket() {
        if (FUrl.scheme() == QLatin1String("https")) {
            auto ssl = std::make_unique<QSslSocket>();
            FSsl = ssl.get();
            FSocket = std::move(ssl);
            // The certificate must name the service, not the address it came from.
            FSsl->setPeerVerifyName(FUrl.host());
            QObject::connect(FSsl, &QSslSocket::encrypted, &FContext,
                             [this] { FSocket->write(FRequest); });
            QObject::connect(FSsl, &QSslSocket::sslErrors, &FContext,
                             [this](const QList<QSslError>& aErrors) {
                                 QStringList texts;
                                 for (const QSslError& e : aErrors)
                                     texts << e.errorString();
                                 FCertificateErrors = texts.join(QStringLiteral("; "));
                             });
        } else {
            FSocket = std::make_unique<QTcpSocket>();
        }
        // The socket holds at most one read; the service waits for us, not
        // we for our memory.
        FSocket->setReadBufferSize(kStatsReadChunkBytes);
        QObject::connect(FSocket.get(), &QTcpSocket::connected, &FContext, [this] {
            FConnected = true;
            if (FSsl)
                FSsl->startClientEncryption();
            else
                FSocket->write(FRequest);
        });
        QObject::connect(FSocket.get(), &QTcpSocket::readyRead, &FContext, [this] { Read(); });
        QObject::connect(FSocket.get(), &QTcpSocket::disconnected, &FContext,
                         [this] { ConnectionEnded(QString()); });
        QObject::connect(FSocket.get(), &QTcpSocket::errorOccurred, &FContext,
                         [this](QAbstractSocket::SocketError aError) { OnError(aError); });
    }

    void ConnectNext() {
        FSocket->connectToHost(FAddresses[FNext++], quint16(FUrl.port(FSsl ? 443 : 80)));
    }

    // False when no address is left to try.
    bool TryNext() {
        if (FConnected || FNext >= FAddresses.size())
            return false;
        // Not from within the socket's own signal: from the event loop.
        QTimer::singleShot(0, &FContext, [this] {
            FSocket->abort();
            ConnectNext();
        });
        return true;
    }

    void End(TPostError aError, const QString& aDetail = QString()) {
        if (FEnded)
            return;
        FEnded = true;
        FResult.Error = aError;
        FResult.Detail = aDetail;
        FThread.quit();
    }

    void Judge() {
        FResult.Status = FReader.Status();
        if (FReader.Status() < 200 || FReader.Status() > 299) {
            End(TPostError::HttpStatus);
            return;
        }
        FResult.Body = FReader.Body();
        FResult.ContentType = FReader.Header("content-type");
        End(TPostError::None);
    }

    // Every byte is counted as it arrives: the answer's cap and the wire's
    // hold at any speed.
    void Read() {
        while (!FEnded && FSocket->bytesAvailable() > 0) {
            const QByteArray chunk = FSocket->read(kStatsReadChunkBytes);
            if (chunk.isEmpty())
                break;
            FReceived += chunk.size();
            const TState state = FReader.Feed(chunk);
            if (state == TState::Complete)
                Judge();
            else if (state == TState::Broken && FReader.TooLarge())
                End(TPostError::TooLarge, QString::number(FMaxAnswerBytes));
            else if (state == TState::Broken)
                End(TPostError::Broken, FReader.Problem());
            else if (FReceived > StatsWireCap(FMaxAnswerBytes))
                End(TPostError::TooLarge, QString::number(FMaxAnswerBytes));
        }
    }

    void ConnectionEnded(const QString& aWhy) {
        Read();
        if (FEnded)
            return;
        if (FReader.ConnectionEnded() == TState::Complete)
            Judge();
        else
            End(TPostError::Broken, WithDetail(FReader.Problem(), aWhy));
    }

    void OnError(QAbstractSocket::SocketError aError) {
        if (FEnded)
            return;
        switch (aError) {
        case QAbstractSocket::RemoteHostClosedError:
            ConnectionEnded(QString());
            return;
        case QAbstractSocket::ConnectionRefusedError:
            if (!TryNext())
                End(TPostError::Refused);
            return;
        case QAbstractSocket::NetworkError:
            if (TryNext())
                return;
            break;
        case QAbstractSocket::SslHandshakeFailedError:
            if (!FCertificateErrors.isEmpty()) {
                End(TPostError::Certificate, FCertificateErrors);
                return;
            }
            break;
        default:
            break;
        }
        ConnectionEnded(FSocket->errorString());
    }

    QThread& FThread;
    const QUrl FUrl;
    const QByteArray FRequest;
    THttpResponseReader FReader;
    const qint64 FMaxAnswerBytes;
    std::unique_ptr<QTcpSocket> FSocket;
    QSslSocket* FSsl = nullptr;
    QList<QHostAddress> FAddresses;
    qsizetype FNext = 0;
    bool FConnected = false;
    qint64 FReceived = 0;
    bool FEnded = false;
    QString FCertificateErrors;
    TStatsPostResult FResult;
    QTimer FBound;
    QObject FContext; // the connections above end with it, before the socket goes
};

} // namespace

TStatsPostResult TStatsPostThread::Post() {
    TStatsPostResult result;
    if (isInterruptionRequested()) {
        result.Error = TPostError::Cancelled;
        return result;
    }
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
    TPostRun run(*this, FUrl, StatsPostRequest(FUrl, FBody, FContentType), FMaxAnswerBytes);
    return run.Run(addresses, int(deadline.remainingTime()));
}
