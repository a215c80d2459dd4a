#include "checks/MinerApiFetch.h"

#include "checks/MinerPageFetch.h"
#include "core/HttpResponse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Qt reads no further ahead of us than this: a peer that floods is read at
// the pace of the bound's checks, never into an unbounded buffer.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// A request as the event log names it.
constexpr qsizetype kMaxLabelLength = 64;

TMinerReadResult Failed(TMinerReadError aError, const QString& aDetail) {
    TMinerReadResult result;
    result.Error = aError;
    result.Detail = aDetail;
    return result;
}

TMinerApiFetchResult FetchResult(const TMinerReadResult& aRead, bool aAddressRefused = false) {
    TMinerApiFetchResult result;
    static_cast<TMinerReadResult&>(result) = aRead;
    result.AddressRefused = aAddressRefused;
    return result;
}

QString Closing() {
    return QStringLiteral("программа закрывается");
}

// A token goes into a header line: printable ASCII without blanks.
bool IsSendableToken(const QString& aToken) {
    for (const QChar c : aToken)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

// Whether the bytes of a TCP answer so far are a whole answer. The peer
// usually closes after it, but ethminer keeps the connection for the next
// request, so the end is also seen in the bytes: a JSON document whose
// outermost object or array has closed, or (ccminer's text) a NUL after
// the last record's "|". Linear: each byte is looked at once.
class TTcpAnswerEnd {
  public:
    explicit TTcpAnswerEnd(bool aJson) : FJson(aJson) {}

    bool Feed(QByteArrayView aBytes) {
        for (const char c : aBytes) {
            if (FWhole)
                break;
            if (FJson)
                FeedJson(c);
            else
                FeedRecords(c);
        }
        return FWhole;
    }

  private:
    void FeedJson(char aChar) {
        if (FInString) {
            if (FEscaped)
                FEscaped = false;
            else if (aChar == '\\')
                FEscaped = true;
            else if (aChar == '"')
                FInString = false;
            return;
        }
        if (aChar == '{' || aChar == '[') {
            ++FDepth;
            FOpened = true;
        } else if ((aChar == '}' || aChar == ']') && FDepth > 0) {
            FWhole = --FDepth == 0;
        } else if (aChar == '"' && FOpened) {
            // Quotes before the document (an HTTP head, as miniZ may send)
            // open no string.
            FInString = true;
        }
    }

    void FeedRecords(char aChar) {
        if (aChar == '\0')
            FWhole = FLast == '|';
        else if (aChar != ' ' && aChar != '\t' && aChar != '\r' && aChar != '\n')
            FLast = aChar;
    }

    bool FJson;
    bool FWhole = false;
    int FDepth = 0;
    bool FOpened = false;
    bool FInString = false;
    bool FEscaped = false;
    char FLast = 0;
};

// How one request ended.
enum class TEnd {
    Waiting,
    Whole,    // the whole answer is in (the connection may still be open)
    Closed,   // the connection closed, was reset or never opened
    TimedOut, // the fetch's time for this request ran out
    TooLarge,
};

// What a request brought: an error, or the bytes of its answer.
struct TOutcome {
    TMinerReadError Error = TMinerReadError::None;
    QString Detail;
    QByteArray Bytes;
    // Nothing at all came back (closed or silent): an older peer's way of
    // not knowing the request, which its fallback may know.
    bool NoAnswer = false;
};

TOutcome Problem(TMinerReadError aError, const QString& aDetail, bool aNoAnswer = false) {
    return {aError, aDetail, QByteArray(), aNoAnswer};
}

} // namespace

std::optional<TMinerApiEndpoint> MinerApiEndpoint(const QString& aAddr, const QString& aPort,
                                                  quint16 aDefaultPort) {
    QString port = aPort;
    if (port.isEmpty()) {
        if (aDefaultPort == 0)
            return std::nullopt;
        port = QString::number(aDefaultPort);
    }
    const QUrl url = MinerPageUrl(aAddr, port);
    // No port at all would be HTTP's 80 to the page: never to an API.
    if (!url.isValid() || url.port() < 1 || url.port() > 65535)
        return std::nullopt;
    return TMinerApiEndpoint{url.host(), quint16(url.port()),
                             url.authority(QUrl::FullyEncoded).toLatin1()};
}

// ---------------------------------------------------------------------------

struct TMinerApiFetch::TExchange {
    TExchange(bool aHttp, bool aJson, qsizetype aMaxBytes)
        : Http(aHttp), MaxBytes(aMaxBytes), Reader(aMaxBytes), AnswerEnd(aJson) {}

    // Takes what has come, within the bound; the end it makes, if any.
    TEnd Read() {
        for (;;) {
            const qint64 room = Http ? kReadBufferBytes : MaxBytes + 1 - Bytes.size();
            const QByteArray chunk = Socket.read(qMin<qint64>(room, kReadBufferBytes));
            if (chunk.isEmpty())
                return TEnd::Waiting;
            BytesIn += chunk.size();
            if (Http) {
                const THttpResponseReader::TState state = Reader.Feed(chunk);
                if (Reader.TooLarge())
                    return TEnd::TooLarge;
                if (state == THttpResponseReader::TState::Complete ||
                    state == THttpResponseReader::TState::Broken)
                    return TEnd::Whole;
            } else {
                Bytes.append(chunk);
                if (Bytes.size() > MaxBytes)
                    return TEnd::TooLarge;
                if (AnswerEnd.Feed(chunk))
                    return TEnd::Whole;
            }
        }
    }

    TOutcome Outcome(int aTimeoutMs) const;
    TOutcome HttpOutcome(int aTimeoutMs) const;

    bool Http;
    qsizetype MaxBytes;
    QByteArray Label; // the path or the payload, for the event log
    QTcpSocket Socket;
    THttpResponseReader Reader;
    TTcpAnswerEnd AnswerEnd;
    QByteArray Bytes; // a TCP answer
    qint64 BytesIn = 0;
    bool Connected = false;
    QString SocketError;
    TEnd End = TEnd::Waiting;
};

struct TMinerApiFetch::TRun {
    enum class TStage { First, Fallback, Second };

    TRun(TMinerApi aApi, const TMinerApiEndpoint& aEndpoint, const QByteArray& aToken,
         int aTimeoutMs, qsizetype aMaxBytes)
        : Api(aApi), Request(MinerApiRequest(aApi)), Endpoint(aEndpoint), Token(aToken),
          TimeoutMs(aTimeoutMs), MaxBytes(aMaxBytes) {}

    bool Http() const { return Request.Transport == TMinerTransport::Http; }
    bool HasFallback() const { return !Http() && !Request.FallbackPayload.isEmpty(); }
    bool HasSecond() const {
        return Http() ? !Request.SecondPath.isEmpty() : !Request.SecondPayload.isEmpty();
    }
    // What this stage puts on the wire.
    QByteArray Wire() const;
    QByteArray Label() const;

    TMinerApi Api;
    const TMinerRequest& Request;
    TMinerApiEndpoint Endpoint;
    QByteArray Token; // empty unless it is to be sent
    int TimeoutMs;
    qsizetype MaxBytes;
    TStage Stage = TStage::First;
    QElapsedTimer Clock;
    QTimer Timer; // the current request's time
    std::unique_ptr<TExchange> Exchange;
    QByteArray FirstAnswer;
    QString FirstProblem; // why the first request gave way to the fallback
    quint64 Generation = 0;
};

QByteArray TMinerApiFetch::TRun::Label() const {
    QByteArrayView label;
    if (Http())
        label = Stage == TStage::Second ? Request.SecondPath : Request.Path;
    else if (Stage == TStage::Second)
        label = Request.SecondPayload;
    else
        label = Stage == TStage::Fallback ? Request.FallbackPayload : Request.Payload;
    QByteArray text = label.toByteArray().trimmed();
    if (text.size() > kMaxLabelLength)
        text = text.left(kMaxLabelLength) + "...";
    return text;
}

QByteArray TMinerApiFetch::TRun::Wire() const {
    if (!Http()) {
        if (Stage == TStage::Second)
            return Request.SecondPayload.toByteArray();
        return (Stage == TStage::Fallback ? Request.FallbackPayload : Request.Payload)
            .toByteArray();
    }
    const QByteArrayView path = Stage == TStage::Second ? Request.SecondPath : Request.Path;
    // One request per connection, never answered from a cache.
    QByteArray wire = "GET " + path.toByteArray() + " HTTP/1.1\r\nHost: " + Endpoint.Authority +
                      "\r\nAccept: application/json, */*\r\nCache-Control: no-cache\r\n"
                      "Connection: close\r\n";
    if (!Token.isEmpty())
        wire += "Authorization: Bearer " + Token + "\r\n";
    return wire + "\r\n";
}

TOutcome TMinerApiFetch::TExchange::Outcome(int aTimeoutMs) const {
    const QString label = QString::fromLatin1(Label);
    if (End == TEnd::TooLarge)
        return Problem(TMinerReadError::TooLarge,
                       QStringLiteral("ответ на %1 больше %2 байт").arg(label).arg(MaxBytes));
    if (!Connected && End == TEnd::Closed)
        return Problem(TMinerReadError::Refused,
                       QStringLiteral("нет соединения с API майнера (%1)").arg(SocketError), true);
    if (End == TEnd::TimedOut && BytesIn == 0)
        return Problem(TMinerReadError::TimedOut,
                       QStringLiteral("нет ответа на %1 за %2 мс").arg(label).arg(aTimeoutMs),
                       true);
    if (Http)
        return HttpOutcome(aTimeoutMs);
    if (End == TEnd::TimedOut)
        return Problem(TMinerReadError::TimedOut,
                       QStringLiteral("ответ на %1 не получен целиком за %2 мс (получено %3 байт)")
                           .arg(label)
                           .arg(aTimeoutMs)
                           .arg(BytesIn));
    if (BytesIn == 0)
        return Problem(
            TMinerReadError::Refused,
            QStringLiteral("API майнера закрыло соединение, не ответив на %1").arg(label), true);
    // Whether it is cut short is the reader's to say: closing is how these
    // peers end their answers.
    return {TMinerReadError::None, QString(), Bytes, false};
}

TOutcome TMinerApiFetch::TExchange::HttpOutcome(int aTimeoutMs) const {
    using TState = THttpResponseReader::TState;
    const QString label = QString::fromLatin1(Label);
    if (Reader.State() == TState::Broken)
        return Problem(TMinerReadError::NotValid,
                       QStringLiteral("ответ на %1 не по HTTP (%2)").arg(label, Reader.Problem()));
    if (Reader.State() == TState::Complete) {
        if (Reader.Status() == 200)
            return {TMinerReadError::None, QString(), Reader.Body(), false};
        QString detail =
            QStringLiteral("API майнера ответило HTTP %1 на %2").arg(Reader.Status()).arg(label);
        if (Reader.Status() == 401 || Reader.Status() == 403)
            detail += QStringLiteral(" (нужен верный MinerToken)");
        return Problem(TMinerReadError::NotValid, detail);
    }
    if (End == TEnd::TimedOut)
        return Problem(TMinerReadError::TimedOut,
                       QStringLiteral("ответ на %1 не получен целиком за %2 мс (%3)")
                           .arg(label)
                           .arg(aTimeoutMs)
                           .arg(Reader.Problem()));
    if (BytesIn == 0)
        return Problem(
            TMinerReadError::Refused,
            QStringLiteral("API майнера закрыло соединение, не ответив на %1").arg(label), true);
    QString detail = QStringLiteral("ответ на %1 оборван (%2)").arg(label, Reader.Problem());
    if (!SocketError.isEmpty())
        detail += QStringLiteral(" (%1)").arg(SocketError);
    return Problem(TMinerReadError::CutShort, detail);
}

// ---------------------------------------------------------------------------

TMinerApiFetch::TMinerApiFetch(QObject* aParent) : QObject(aParent) {}

TMinerApiFetch::~TMinerApiFetch() {
    // A socket that goes still open says so in its signals: nobody here may
    // hear them any more.
    if (FRun && FRun->Exchange) {
        QObject::disconnect(&FRun->Exchange->Socket, nullptr, this, nullptr);
        FRun->Exchange->Socket.abort();
    }
}

bool TMinerApiFetch::Start(TMinerApi aApi, const QString& aAddr, const QString& aPort,
                           const QString& aToken, TDone aDone, int aTimeoutMs,
                           qsizetype aMaxBytes) {
    if (FBusy)
        return false;
    FBusy = true;
    FCancelRequested = false;
    FWasCancelled = false;
    FDone = std::move(aDone);
    const TMinerRequest& request = MinerApiRequest(aApi);
    const std::optional<TMinerApiEndpoint> endpoint =
        MinerApiEndpoint(aAddr, aPort, request.DefaultPort);
    const QString token = aToken.trimmed();
    const bool sendToken = request.BearerToken && !token.isEmpty();
    TMinerApiFetchResult refused;
    if (!endpoint) {
        const QString why =
            aPort.isEmpty() ? QStringLiteral("не задан порт API майнера %1").arg(MinerApiName(aApi))
                            : QStringLiteral("неверный адрес API майнера: %1:%2").arg(aAddr, aPort);
        refused = FetchResult(Failed(TMinerReadError::Refused, why), true);
    } else if (sendToken && !IsSendableToken(token)) {
        const QString why = QStringLiteral("MinerToken содержит пробелы или непечатные знаки");
        refused = FetchResult(Failed(TMinerReadError::Refused, why), true);
    } else if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        refused = FetchResult(Failed(TMinerReadError::Refused, Closing()));
    } else {
        FRun = std::make_unique<TRun>(aApi, *endpoint, sendToken ? token.toLatin1() : QByteArray(),
                                      aTimeoutMs, aMaxBytes);
        FRun->Clock.start();
        FRun->Timer.setSingleShot(true);
        // A coarse timer may fire a twentieth early: a slow miner gets all
        // the time it was given, and the search for one no more.
        FRun->Timer.setTimerType(Qt::PreciseTimer);
        connect(&FRun->Timer, &QTimer::timeout, this, [this] {
            FRun->Exchange->End = TEnd::TimedOut;
            ExchangeEnded();
        });
        // Goes with the fetch.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &FRun->Timer,
                [this] { Cancel(); });
        StartExchange();
        return true;
    }
    // No request is made: the result goes out from the event loop all the same.
    QMetaObject::invokeMethod(
        this, [this, refused] { Done(refused); }, Qt::QueuedConnection);
    return true;
}

void TMinerApiFetch::StartExchange() {
    TRun& run = *FRun;
    const bool json = run.Api != TMinerApi::Ccminer; // every TCP answer but ccminer's is JSON
    run.Exchange = std::make_unique<TExchange>(run.Http(), json, run.MaxBytes);
    TExchange& x = *run.Exchange;
    x.Label = run.Label();
    // The miner is on the rig or its LAN: never through a proxy.
    x.Socket.setProxy(QNetworkProxy::NoProxy);
    x.Socket.setReadBufferSize(kReadBufferBytes);
    const QByteArray wire = run.Wire();
    connect(&x.Socket, &QTcpSocket::connected, this, [this, wire] {
        FRun->Exchange->Connected = true;
        FRun->Exchange->Socket.write(wire);
    });
    connect(&x.Socket, &QTcpSocket::readyRead, this, [this] {
        const TEnd end = FRun->Exchange->Read();
        if (end != TEnd::Waiting) {
            FRun->Exchange->End = end;
            ExchangeEnded();
        }
    });
    const auto closed = [this] {
        TExchange& e = *FRun->Exchange;
        if (e.SocketError.isEmpty() && e.Socket.error() != QAbstractSocket::UnknownSocketError)
            e.SocketError = e.Socket.errorString();
        const TEnd end = e.Read();
        e.End = end == TEnd::Waiting ? TEnd::Closed : end;
        if (e.Http && e.End == TEnd::Closed &&
            e.Reader.ConnectionEnded() == THttpResponseReader::TState::Complete)
            e.End = TEnd::Whole;
        ExchangeEnded();
    };
    connect(&x.Socket, &QTcpSocket::errorOccurred, this, closed);
    connect(&x.Socket, &QTcpSocket::disconnected, this, closed);

    // The first request leaves the fallback half the time: a peer that does
    // not know it may say nothing at all.
    int waitMs = run.TimeoutMs - int(run.Clock.elapsed());
    if (run.Stage == TRun::TStage::First && run.HasFallback())
        waitMs = qMin(waitMs, run.TimeoutMs / 2);
    run.Timer.start(qMax(waitMs, 0));
    // A refusal may come within connectToHost: it is handled later all the same.
    x.Socket.connectToHost(run.Endpoint.Host, run.Endpoint.Port);
}

// The socket may be inside one of its signals here: it is aborted and
// destroyed only from the event loop.
void TMinerApiFetch::ExchangeEnded() {
    TRun& run = *FRun;
    run.Timer.stop();
    QObject::disconnect(&run.Exchange->Socket, nullptr, this, nullptr);
    const quint64 generation = ++run.Generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (FRun && FRun->Generation == generation)
                Next();
        },
        Qt::QueuedConnection);
}

void TMinerApiFetch::Next() {
    TRun& run = *FRun;
    std::unique_ptr<TExchange> exchange = std::move(run.Exchange);
    exchange->Socket.abort();
    if (FCancelRequested) {
        FRun.reset();
        Done(FetchResult(Failed(TMinerReadError::Refused, Closing())));
        return;
    }
    const TOutcome outcome = exchange->Outcome(qMin(int(run.Clock.elapsed()), run.TimeoutMs));
    const QString label = QString::fromLatin1(exchange->Label);
    exchange.reset();
    const auto finish = [this](const TMinerReadResult& aRead) {
        FRun.reset();
        Done(FetchResult(aRead));
    };

    if (run.Stage == TRun::TStage::Second) {
        if (outcome.Error == TMinerReadError::None)
            finish(ReadMinerAnswer(run.Api, run.FirstAnswer, outcome.Bytes));
        else
            finish(Failed(outcome.Error, outcome.Detail));
        return;
    }

    TMinerReadResult read = Failed(outcome.Error, outcome.Detail);
    if (outcome.Error == TMinerReadError::None)
        read = ReadMinerAnswer(run.Api, outcome.Bytes);
    // An answer too large or too slow is no older peer's: the fallback
    // would fare no better.
    const bool unknown = outcome.NoAnswer || (outcome.Error == TMinerReadError::None &&
                                              read.Error != TMinerReadError::TooLarge);
    if (!read.Ok() && unknown && run.Stage == TRun::TStage::First && run.HasFallback()) {
        run.FirstProblem = QStringLiteral("на %1: %2").arg(label, read.Detail);
        run.Stage = TRun::TStage::Fallback;
        StartExchange();
        return;
    }
    if (!read.Ok()) {
        if (run.Stage == TRun::TStage::Fallback)
            read.Detail += QStringLiteral(" (до того %1)").arg(run.FirstProblem);
        finish(read);
        return;
    }
    if (run.HasSecond()) {
        run.FirstAnswer = outcome.Bytes;
        run.Stage = TRun::TStage::Second;
        StartExchange();
        return;
    }
    finish(read);
}

void TMinerApiFetch::Cancel() {
    if (!FBusy)
        return;
    FCancelRequested = true;
    if (FRun && FRun->Exchange && FRun->Exchange->End == TEnd::Waiting) {
        FRun->Exchange->End = TEnd::Closed;
        ExchangeEnded();
        // Not from within a signal of the socket: the connection goes at once.
        FRun->Exchange->Socket.abort();
    }
}

void TMinerApiFetch::Done(TMinerApiFetchResult aResult) {
    FWasCancelled = FCancelRequested;
    FBusy = false;
    // The last use of this object here: aDone may start the next fetch.
    if (const TDone lDone = std::move(FDone))
        lDone(aResult);
}

// ---------------------------------------------------------------------------

std::vector<TMinerApiCandidate> MinerApiProbeCandidates() {
    std::vector<TMinerApiCandidate> candidates;
    // NBMiner crashes when asked before all its GPUs have started
    // (github.com/NebuTech/NBMiner issue #696): last, so that it is asked
    // only when no other miner answered.
    for (const TMinerApi api : kMinerApis)
        if (api != TMinerApi::Nbminer && MinerApiRequest(api).DefaultPort != 0)
            candidates.push_back({api, MinerApiRequest(api).DefaultPort});
    candidates.push_back({TMinerApi::Nbminer, MinerApiRequest(TMinerApi::Nbminer).DefaultPort});
    return candidates;
}

struct TMinerApiProbe::TRun {
    QString Addr;
    std::vector<TMinerApiCandidate> Candidates;
    size_t NextCandidate = 0;
    int PortTimeoutMs = 0;
    int TimeoutMs = 0;
    QElapsedTimer Clock;
    QStringList Said;
};

TMinerApiProbe::TMinerApiProbe(QObject* aParent) : QObject(aParent) {}

TMinerApiProbe::~TMinerApiProbe() = default;

bool TMinerApiProbe::Start(const QString& aAddr, TDone aDone,
                           std::vector<TMinerApiCandidate> aCandidates, int aPortTimeoutMs,
                           int aTimeoutMs) {
    if (FBusy)
        return false;
    FBusy = true;
    FWasCancelled = false;
    FDone = std::move(aDone);
    FRun = std::make_unique<TRun>();
    FRun->Addr = aAddr;
    FRun->Candidates = std::move(aCandidates);
    FRun->PortTimeoutMs = aPortTimeoutMs;
    FRun->TimeoutMs = aTimeoutMs;
    FRun->Clock.start();
    if (!MinerApiEndpoint(aAddr, QStringLiteral("1"))) {
        TMinerApiProbeResult refused;
        refused.AddressRefused = true;
        refused.Detail = QStringLiteral("неверный адрес майнера: %1").arg(aAddr);
        refused.Answer.Error = TMinerReadError::Refused;
        refused.Answer.Detail = refused.Detail;
        QMetaObject::invokeMethod(
            this, [this, refused] { Done(refused); }, Qt::QueuedConnection);
        return true;
    }
    QMetaObject::invokeMethod(
        this, [this] { TryNext(); }, Qt::QueuedConnection);
    return true;
}

void TMinerApiProbe::TryNext() {
    if (!FRun)
        return;
    TRun& run = *FRun;
    const int left = run.TimeoutMs - int(run.Clock.elapsed());
    if (FWasCancelled || run.NextCandidate >= run.Candidates.size() || left <= 0) {
        TMinerApiProbeResult none;
        if (run.NextCandidate < run.Candidates.size() && !FWasCancelled)
            run.Said << QStringLiteral("остальные не опрошены: время поиска (%1 мс) вышло")
                            .arg(run.TimeoutMs);
        none.Detail = FWasCancelled ? Closing() : run.Said.join(QStringLiteral("; "));
        none.Answer.Error = TMinerReadError::Refused;
        none.Answer.Detail = none.Detail;
        Done(std::move(none));
        return;
    }
    const TMinerApiCandidate candidate = run.Candidates[run.NextCandidate++];
    FFetch.Start(
        candidate.Api, run.Addr, QString::number(candidate.Port), QString(),
        [this, candidate](const TMinerApiFetchResult& aResult) {
            TRun& r = *FRun;
            if (FFetch.WasCancelled())
                FWasCancelled = true;
            if (aResult.Ok() && !FWasCancelled) {
                TMinerApiProbeResult found;
                found.Found = true;
                found.Where = candidate;
                found.Answer = aResult;
                r.Said << QStringLiteral("%1:%2 ответил")
                              .arg(MinerApiName(candidate.Api))
                              .arg(candidate.Port);
                found.Detail = r.Said.join(QStringLiteral("; "));
                Done(std::move(found));
                return;
            }
            r.Said << QStringLiteral("%1:%2 — %3")
                          .arg(MinerApiName(candidate.Api))
                          .arg(candidate.Port)
                          .arg(aResult.Detail);
            TryNext();
        },
        qMin(run.PortTimeoutMs, left));
}

void TMinerApiProbe::Cancel() {
    if (!FBusy)
        return;
    FWasCancelled = true;
    // The fetch under way says it was cancelled, and the probe ends there;
    // between two fetches the next step sees the flag.
    if (FFetch.Busy())
        FFetch.Cancel();
}

void TMinerApiProbe::Done(TMinerApiProbeResult aResult) {
    FRun.reset();
    FBusy = false;
    if (const TDone lDone = std::move(FDone))
        lDone(aResult);
}
