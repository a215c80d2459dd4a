// The miner API fetch and the search for the miner that answers, against
// real servers on loopback that serve the recorded answers
// (tests/checks/data/miner-api/, each with its origin in SOURCES.md) the way
// each miner does, fair and hostile.
#include "checks/MinerApiFetch.h"
#include "MinerApiFixtures.h"
#include "support/HostileHttpServer.h"
#include "support/TestHttpServer.h"
#include "support/TestTcpServer.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using minerapitest::Fixture;
using testsupport::TTestHttpServer;
using testsupport::TTestTcpServer;
using TMode = TTestTcpServer::TMode;
using TError = TMinerReadError;

// The fetch tests and most probe tests talk to servers here. The probe tests that want the miners'
// default ports take an address from OwnLoopback instead. The Host header check spells this
// address out as a literal, so a change here must be made there too.
const QString kLoopback = QStringLiteral("127.0.0.1");
// Long enough for any fair answer on loopback, under a sanitizer or Wine too.
constexpr int kFairTimeoutMs = 5000;
// The bound the hostile peers are given: the fetch must end within it.
constexpr int kShortTimeoutMs = 300;
// A fetch of two requests where one of them is silent.
constexpr int kSequenceTimeoutMs = 1200;

// Calls counts how often the callback ran, so that FetchApi can demand exactly one call. If none
// came, Result keeps its default values, and the count is what tells that from a real outcome.
struct TFetched {
    TMinerApiFetchResult Result;
    int Calls = 0;
    qint64 ElapsedMs = 0;
};

// One fetch to its end; the test's thread processes events meanwhile, as
// the program's event loop does.
TFetched FetchApi(TMinerApi aApi, const QString& aAddr, const QString& aPort,
                  const QString& aToken = QString(), int aTimeoutMs = kFairTimeoutMs,
                  qsizetype aMaxBytes = kMinerAnswerMaxBytes) {
    // The callback holds a reference to fetched, so it must not run once this function has
    // returned. Waiting until the fetch is idle sees to that. Should the wait fail, the fetch is
    // destroyed while busy, which calls nobody: DestroyingABusyFetchClosesTheConnection checks
    // that.
    TMinerApiFetch fetch;
    TFetched fetched;
    QElapsedTimer clock;
    clock.start();
    // Start is expected to return true for an unusable address or token as well. Such a refusal
    // comes through the callback like any other result, which is why the tests of refused settings
    // can go through this helper.
    EXPECT_TRUE(fetch.Start(
        aApi, aAddr, aPort, aToken,
        [&](const TMinerApiFetchResult& aResult) {
            fetched.Result = aResult;
            ++fetched.Calls;
        },
        aTimeoutMs, aMaxBytes));
    EXPECT_TRUE(testsupport::ProcessEventsUntilIdle(fetch)) << "the fetch did not end";
    // Read only after the fetch is idle, so the time covers everything from Start to the callback,
    // further requests included. The hostile cases hold it against their bound.
    fetched.ElapsedMs = clock.elapsed();
    EXPECT_EQ(fetched.Calls, 1);
    // A timeout, an oversized answer or a refusal is a result, not a cancel. Only Cancel and the
    // quitting of the application may set this flag.
    EXPECT_FALSE(fetch.WasCancelled());
    return fetched;
}

QByteArray Json200(const QByteArray& aBody) {
    return TTestHttpServer::HttpResponse(200, aBody, "application/json");
}

// The body in chunks of 1000 bytes, as a miner's web server streams it.
QByteArray Chunked200(const QByteArray& aBody) {
    QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // Each chunk is led by its size in hex. A body of 2500 bytes goes out as 3e8, 3e8 and 1f4
    // (1000, 1000 and 500 bytes), as mid() returns only what is left at the end. The zero chunk
    // after the loop ends the body; an empty body consists of that chunk alone.
    for (qsizetype at = 0; at < aBody.size(); at += 1000) {
        const QByteArray chunk = aBody.mid(at, 1000);
        response += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return response + "0\r\n\r\n";
}

// The mark runs on to the HTTP version, so that it stands for this path alone: a longer path that
// merely begins with the same text, or one with a query after it, does not match.
QByteArray HttpMark(QByteArrayView aPath) {
    return "GET " + aPath.toByteArray() + " HTTP/1.1";
}

// What aApi's miner says to each of its requests: aFirst to the first (and
// to its fallback), aSecond to the second. HTTP answers are wrapped in a
// response, chunked or with a length.
void ServeMiner(TTestTcpServer& aServer, TMinerApi aApi, const QByteArray& aFirst,
                const QByteArray& aSecond = {}, TMode aMode = TMode::Answer,
                bool aChunked = false) {
    const TMinerRequest& request = MinerApiRequest(aApi);
    // In the HTTP branch the bodies are wrapped here, so callers pass the bare recording. A second
    // answer is registered only where the protocol's table entry has a second path; for the others
    // aSecond is ignored.
    if (request.Transport == TMinerTransport::Http) {
        const auto wrap = [aChunked](const QByteArray& aBody) {
            return aChunked ? Chunked200(aBody) : Json200(aBody);
        };
        aServer.Serve(HttpMark(request.Path), wrap(aFirst), aMode);
        if (!request.SecondPath.isEmpty())
            aServer.Serve(HttpMark(request.SecondPath), wrap(aSecond), aMode);
        return;
    }
    // TCP answers go out as given, without a wrapper, so aChunked has no effect here. The fallback
    // gets the same good answer as the first request, so a fetch that fell back without need would
    // still succeed. A test that cares must look at the connection count or at the requests
    // received.
    aServer.Serve(request.Payload.toByteArray(), aFirst, aMode);
    if (!request.FallbackPayload.isEmpty())
        aServer.Serve(request.FallbackPayload.toByteArray(), aFirst, aMode);
    if (!request.SecondPayload.isEmpty())
        aServer.Serve(request.SecondPayload.toByteArray(), aSecond, aMode);
}

// What the transport hands on is what the reader makes of the bytes.
void ExpectSameStats(const TMinerStats& aFetched, const TMinerStats& aRead) {
    EXPECT_EQ(aFetched.MinerName, aRead.MinerName);
    EXPECT_EQ(aFetched.MinerVersion, aRead.MinerVersion);
    EXPECT_EQ(minerapitest::Show(aFetched.UptimeSeconds), minerapitest::Show(aRead.UptimeSeconds));
    EXPECT_EQ(aFetched.Algorithms, aRead.Algorithms);
    // ASSERT leaves this function, so the loop below never indexes past the shorter list. It does
    // not stop the calling test, which goes on with its next checks.
    ASSERT_EQ(aFetched.Gpus.size(), aRead.Gpus.size());
    for (size_t g = 0; g < aRead.Gpus.size(); ++g)
        minerapitest::ExpectGpu(aFetched.Gpus[g], aRead.Gpus[g]);
}

std::string Text(const QString& aText) {
    return aText.toStdString();
}

// ---------------------------------------------------------------------------
// Each protocol's recorded answer, through the fetch.

struct THealthyCase {
    const char* Name;
    TMinerApi Api;
    const char* File;
    // Null where the case has a single answer. The test also takes it as the sign of how many
    // connections to expect: two with a second file, otherwise one.
    const char* SecondFile;
    // Matters to the HTTP protocols only. Between them the rows use both ways of marking the end
    // of a body, a length and chunks.
    bool Chunked;
};

// The test walks this table and not kMinerApis, so a newly added protocol is tested here only once
// it has a row. The Ccminer and Sgminer rows use recordings named for their NUL byte and must read
// well, whereas a NUL in the middle of an answer is an error in HostileCases.
const THealthyCase kHealthy[] = {
    {"Claymore", TMinerApi::Claymore,
     "claymore/11.8-eth_getstat2_built-from-claymore-readme_no-public-sample.json", nullptr, false},
    {"Ccminer", TMinerApi::Ccminer, "ccminer/nevermore-0.2.3_summary.txt",
     "ccminer/threads_3x1080ti_trailing-nul.txt", false},
    {"Sgminer", TMinerApi::Sgminer,
     "sgminer/teamredminer_summary+devs_objects_built-from-hiveos-h-stats_with-nul.bin", nullptr,
     false},
    {"Lolminer", TMinerApi::Lolminer, "lolminer/1.48_healthy.json", nullptr, false},
    {"Trex", TMinerApi::Trex, "trex/0.19.1_healthy.json", nullptr, true},
    {"Gminer", TMinerApi::Gminer, "gminer/1.34_healthy.json", nullptr, false},
    {"Xmrig", TMinerApi::Xmrig, "xmrig/5.5.3_summary.json",
     "xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json", false},
    {"Srbminer", TMinerApi::Srbminer, "srbminer/0.1.8_healthy.json", nullptr, false},
    {"Bzminer", TMinerApi::Bzminer,
     "bzminer/status_built-from-ug-miner-parser_no-public-sample.json", nullptr, true},
    {"Rigel", TMinerApi::Rigel, "rigel/stat_dual_built-from-monitor-types_no-public-sample.json",
     nullptr, false},
    {"Nbminer", TMinerApi::Nbminer, "nbminer/10.0_dual_healthy.json", nullptr, false},
    {"Miniz", TMinerApi::Miniz, "miniz/1.2_healthy.json", nullptr, false},
};

// Each recording takes two ways: over a socket through the fetch, and straight into
// ReadMinerAnswer. The two results must agree, so a difference points at the transport: lost
// bytes, chunk framing left in the body, or first and second answer mixed up.
TEST(MinerApiFetch, EachProtocolsRecordedAnswerReadsAsTheReaderReadsItsBytes) {
    for (const THealthyCase& c : kHealthy) {
        SCOPED_TRACE(c.Name);
        const TMinerRequest& request = MinerApiRequest(c.Api);
        const QByteArray first = Fixture(c.File);
        const QByteArray second = Fixture(c.SecondFile);
        TTestTcpServer server;
        ASSERT_TRUE(server.IsListening());
        ServeMiner(server, c.Api, first, second, TMode::Answer, c.Chunked);

        const TFetched fetched = FetchApi(c.Api, kLoopback, server.PortText());

        ASSERT_TRUE(fetched.Result.Ok()) << Text(fetched.Result.Detail);
        // Without this check two results with no GPU at all would compare as equal, and the row
        // would prove nothing.
        EXPECT_FALSE(fetched.Result.Stats.Gpus.empty());
        const TMinerReadResult read = ReadMinerAnswer(c.Api, first, second);
        ASSERT_TRUE(read.Ok()) << Text(read.Detail);
        ExpectSameStats(fetched.Result.Stats, read.Stats);

        // Each request on a connection of its own, exactly as the table says.
        const bool hasSecond = c.SecondFile != nullptr;
        // ASSERT, because the requests are indexed below. The exact count also shows that a good
        // first answer leads to no fallback: Claymore's row serves one, yet must end with a single
        // connection.
        ASSERT_EQ(server.ConnectionCount(), hasSecond ? 2 : 1);
        if (request.Transport == TMinerTransport::Tcp) {
            // A TCP request is compared whole, so one byte too many, such as an added line end,
            // fails. An HTTP request is checked in parts further down, since the client may add
            // headers of its own.
            EXPECT_EQ(server.Requests()[0], request.Payload.toByteArray());
            if (hasSecond) {
                EXPECT_EQ(server.Requests()[1], request.SecondPayload.toByteArray());
            }
            continue;
        }
        // The port belongs in the Host header, as the server listens on a port other than HTTP's
        // default of 80.
        const QByteArray host = "127.0.0.1:" + server.PortText().toLatin1();
        for (int i = 0; i < server.ConnectionCount(); ++i) {
            const QByteArray& sent = server.Requests()[i];
            const QByteArrayView path = i == 0 ? request.Path : request.SecondPath;
            // The line break after the mark makes sure that the request line ends with the version
            // and that the path went out exactly as the table has it.
            EXPECT_TRUE(sent.startsWith(HttpMark(path) + "\r\n")) << sent.toStdString();
            EXPECT_EQ(testsupport::RequestHeader(sent, "Host"), host);
            // FetchApi was called without a token, so no request may carry this header, not even
            // with an empty value.
            EXPECT_TRUE(testsupport::RequestHeader(sent, "Authorization").isEmpty());
            EXPECT_TRUE(sent.endsWith("\r\n\r\n")) << "a GET has no body";
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile and broken peers: every one ends in an error of its kind, within
// the bound, with a line that says why.

enum class TPeer {
    Server,         // a TTestTcpServer serving Answer (and Second)
    Nobody,         // a port where nothing listens
    CloseAtOnce,    // accepts and closes before a byte
    EndlessChunked, // HTTP headers, then chunks forever, from its own thread
};

struct THostileCase {
    std::string Name;
    TMinerApi Api;
    TPeer Peer;
    // How the server deals with Answer: sends it, keeps silent, drips it, cuts it or goes on
    // without end. It has no effect in the rows whose peer is Nobody or EndlessChunked, since the
    // fetch is then sent to another port.
    TMode Mode;
    QByteArray Answer; // to the first request, as sent (HTTP answers whole)
    // Goes with CutAfter: how much of Answer is sent before the connection closes, counted from
    // its first byte, HTTP headers included. The rows with another mode leave it at 0.
    qsizetype CutBytes;
    TError Error;
    // A part of the line that explains the error. With an empty QString, contains() is true for
    // every text, so such a row checks only that there is some explanation.
    QString DetailHas;
    // Rows that must time out set the short bound, which keeps the test quick. The others keep the
    // long one, so that a slow machine does not turn the error they expect into TimedOut.
    int TimeoutMs = kFairTimeoutMs;
};

QByteArray WithNulInTheMiddle(QByteArray aBytes) {
    // The byte is overwritten, not inserted, so the length stays the same: of abcde the c goes, as
    // 5 / 2 is 2. The array must not be empty, or there is no byte to write to. It is passed by
    // value, so the caller's fixture stays whole.
    aBytes[aBytes.size() / 2] = '\0';
    return aBytes;
}

// Built when the test runs and not as a constant table like kHealthy, because the rows read
// fixtures and work out their cut points from the sizes of the answers.
std::vector<THostileCase> HostileCases() {
    const QByteArray lolminer = Fixture("lolminer/1.48_healthy.json");
    const QByteArray miniz = Fixture("miniz/1.2_healthy.json");
    const QByteArray sgminer =
        Fixture("sgminer/teamredminer_summary+devs_objects_built-from-hiveos-h-stats.json");
    // Wrapped here already, because its row cuts the whole response 40 bytes before the end. The
    // headers and their length then arrive complete and only the tail of the body is missing,
    // which is what the fetch has to notice.
    const QByteArray nbminer = Json200(Fixture("nbminer/10.0_dual_healthy.json"));
    // 5 << 20 is 5242880 bytes of filler in otherwise well-formed JSON, so size alone can be the
    // reason for the refusal. It has to stay above kMinerAnswerMaxBytes, the limit FetchApi uses
    // by default; if that limit is raised past it, the Huge rows no longer end in TooLarge.
    const QByteArray huge = "{\"id\":0,\"result\":[\"" + QByteArray(5 << 20, 'x') + "\"]}";
    // Balanced and only 20000 bytes long, so neither a cut nor the size limit explains the error.
    // The depth of 10000 must, and the reader has to refuse it rather than run out of stack.
    const QByteArray nested = QByteArray(10000, '[') + QByteArray(10000, ']');
    const QByteArray none;
    // The timeout rows tell two cases apart: a silent peer gives "no answer", a dripping one "not
    // received in full". The drip rows also show that arriving bytes do not extend the time, as
    // the bound is for the whole fetch. The Http500 row sends a good JSON body, so the status
    // alone has to fail it. Both Refused rows concern a peer that was looked for and gave nothing,
    // not a bad address.
    return {
        {"RefusedPort", TMinerApi::Claymore, TPeer::Nobody, TMode::Answer, none, 0, TError::Refused,
         QStringLiteral("нет соединения")},
        {"ClosedAtOnce", TMinerApi::Sgminer, TPeer::CloseAtOnce, TMode::Answer, none, 0,
         TError::Refused, QString()},
        {"SilentTcp", TMinerApi::Miniz, TPeer::Server, TMode::Silent, miniz, 0, TError::TimedOut,
         QStringLiteral("нет ответа"), kShortTimeoutMs},
        {"SilentHttp", TMinerApi::Trex, TPeer::Server, TMode::Silent, Json200(lolminer), 0,
         TError::TimedOut, QStringLiteral("нет ответа на /summary"), kShortTimeoutMs},
        {"SlowDripTcp", TMinerApi::Sgminer, TPeer::Server, TMode::Drip, sgminer, 0,
         TError::TimedOut, QStringLiteral("не получен целиком"), kShortTimeoutMs},
        {"SlowDripHttp", TMinerApi::Lolminer, TPeer::Server, TMode::Drip, Json200(lolminer), 0,
         TError::TimedOut, QStringLiteral("не получен целиком"), kShortTimeoutMs},
        {"EndlessTcp", TMinerApi::Miniz, TPeer::Server, TMode::Endless, "[", 0, TError::TooLarge,
         QStringLiteral("больше")},
        {"EndlessChunkedHttp", TMinerApi::Lolminer, TPeer::EndlessChunked, TMode::Answer, none, 0,
         TError::TooLarge, QString()},
        {"HugeTcp", TMinerApi::Miniz, TPeer::Server, TMode::Answer, huge, 0, TError::TooLarge,
         QString()},
        {"HugeHttp", TMinerApi::Gminer, TPeer::Server, TMode::Answer, Json200(huge), 0,
         TError::TooLarge, QString()},
        {"CutShortTcp", TMinerApi::Miniz, TPeer::Server, TMode::CutAfter, miniz, miniz.size() / 2,
         TError::CutShort, QString()},
        {"CutShortHttp", TMinerApi::Nbminer, TPeer::Server, TMode::CutAfter, nbminer,
         nbminer.size() - 40, TError::CutShort, QStringLiteral("оборван")},
        {"CutShortChunkedHttp", TMinerApi::Lolminer, TPeer::Server, TMode::CutAfter,
         Chunked200(lolminer), Chunked200(lolminer).size() / 2, TError::CutShort,
         QStringLiteral("оборван")},
        {"NulInTheMiddleTcp", TMinerApi::Sgminer, TPeer::Server, TMode::Answer,
         WithNulInTheMiddle(sgminer), 0, TError::NotValid, QStringLiteral("нулевой байт")},
        {"NulInTheMiddleHttp", TMinerApi::Lolminer, TPeer::Server, TMode::Answer,
         Json200(WithNulInTheMiddle(lolminer)), 0, TError::NotValid,
         QStringLiteral("нулевой байт")},
        {"Http401", TMinerApi::Xmrig, TPeer::Server, TMode::Answer,
         TTestHttpServer::HttpResponse(401, "{}"), 0, TError::NotValid,
         QStringLiteral("HTTP 401 на /2/summary (нужен верный MinerToken)")},
        {"Http404", TMinerApi::Lolminer, TPeer::Server, TMode::Answer,
         TTestHttpServer::HttpResponse(404, "not found"), 0, TError::NotValid,
         QStringLiteral("HTTP 404 на /summary")},
        {"Http500", TMinerApi::Trex, TPeer::Server, TMode::Answer,
         TTestHttpServer::HttpResponse(500, lolminer), 0, TError::NotValid,
         QStringLiteral("HTTP 500")},
        {"EmptyBody", TMinerApi::Bzminer, TPeer::Server, TMode::Answer, Json200(""), 0,
         TError::CutShort, QStringLiteral("пустой ответ")},
        {"GarbageTcp", TMinerApi::Miniz, TPeer::Server, TMode::Answer,
         "\x16\x03\x01\x02\x01\xfc\x03\x03 not a miner", 0, TError::NotValid, QString()},
        {"GarbageHttp", TMinerApi::Srbminer, TPeer::Server, TMode::Answer,
         "\x16\x03\x01\x02\x01\r\n\r\n", 0, TError::NotValid, QStringLiteral("не по HTTP")},
        {"DeeplyNestedHttp", TMinerApi::Bzminer, TPeer::Server, TMode::Answer, Json200(nested), 0,
         TError::NotValid, QStringLiteral("вложенность")},
    };
}

TEST(MinerApiFetch, HostilePeersEndInAnErrorOfTheirKindWithinTheBound) {
    for (const THostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.Name);
        // Set up in every row, even where the fetch is sent elsewhere. Its port is the default
        // below, and the Nobody and EndlessChunked rows replace it.
        TTestTcpServer server;
        std::unique_ptr<testsupport::THostileHttpServer> endless;
        QString port = server.PortText();
        if (c.Peer == TPeer::Nobody) {
            port = QString::number(testsupport::UnusedLoopbackPort());
        } else if (c.Peer == TPeer::EndlessChunked) {
            // Held outside the branch, so that the server and its thread live until the fetch of
            // this row has ended and are gone before the next row.
            endless = std::make_unique<testsupport::THostileHttpServer>(
                testsupport::THostileHttpServer::TMode::EndlessChunked);
            port = QString::number(endless->Port());
        }
        // Behaviour and answer are both set before the fetch starts, so the first connection
        // already meets the peer the row describes.
        server.SetCloseAtOnce(c.Peer == TPeer::CloseAtOnce);
        server.Serve("", c.Answer, c.Mode, c.CutBytes);

        const TFetched fetched = FetchApi(c.Api, kLoopback, port, QString(), c.TimeoutMs);

        EXPECT_EQ(fetched.Result.Error, c.Error) << Text(fetched.Result.Detail);
        EXPECT_TRUE(fetched.Result.Detail.contains(c.DetailHas)) << Text(fetched.Result.Detail);
        EXPECT_FALSE(fetched.Result.Detail.isEmpty());
        // TError::Refused alone does not mean a wrong setting. RefusedPort and ClosedAtOnce end in
        // it although address and port were well formed, so this flag must stay false for them.
        EXPECT_FALSE(fetched.Result.AddressRefused);
        // The two seconds are slack for a loaded machine. A short row may thus take up to 2300 ms
        // in all, still far less than a fetch that ignored its bound and waited for a silent peer.
        EXPECT_LT(fetched.ElapsedMs, c.TimeoutMs + 2000) << "the bound holds";
    }
}

// ---------------------------------------------------------------------------
// The fallback request and the second request, each on a connection of
// its own.

struct TServed {
    // The text by which the server picks this answer for a request. It may be a part of the
    // request, so that one entry can serve several: "miner_getstat" fits both miner_getstat1 and
    // miner_getstat2.
    QByteArray Mark;
    QByteArray Answer;
    TMode Mode = TMode::Answer;
};

struct TSequenceCase {
    std::string Name;
    TMinerApi Api;
    // May hold an answer to a request that must not be made. Getstat2AnsweredNeedsNoFallback
    // serves miner_getstat1 as well, so that a needless fallback would succeed and only Asked
    // gives it away.
    std::vector<TServed> Served;
    TError Error;
    // The marks of the requests made, connection by connection.
    std::vector<QByteArray> Asked;
    QString DetailHas;
};

std::vector<TSequenceCase> SequenceCases() {
    const QByteArray methodNotFound =
        Fixture("claymore/ethminer_getstat2_method-not-found_built-from-apiserver-source.json");
    const QByteArray ethminer = Fixture("claymore/ethminer-0.16_getstat1_doc.json");
    const QByteArray getstat2 =
        Fixture("claymore/11.8-eth_getstat2_built-from-claymore-readme_no-public-sample.json");
    const QByteArray summary = Json200(Fixture("xmrig/5.5.3_summary.json"));
    const QByteArray backends = Json200(
        Fixture("xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json"));
    const QByteArray ccSummary = Fixture("ccminer/nevermore-0.2.3_summary.txt");
    // Above the size limit for the same reason as in HostileCases. Here it shows that an oversized
    // first answer ends the fetch at once, though a good answer to the fallback is waiting.
    const QByteArray huge = "{\"id\":0,\"result\":[\"" + QByteArray(5 << 20, 'x') + "\"]}";
    // The method name is enough to tell the two payloads apart, so the rows need not repeat the
    // JSON around it.
    const QByteArray getstat1Mark = "miner_getstat1";
    const QByteArray getstat2Mark = "miner_getstat2";
    // The Claymore rows draw the line for the fallback: an unknown method, a close without answer
    // and silence lead to it, a good or an oversized answer does not. The Xmrig and Ccminer rows
    // do the same for the second request: it is made only after a readable first answer, and its
    // failure fails the whole fetch, with no half result. In NeitherKnownSaysBoth the explanation
    // must mention the earlier request too, not just the last one.
    return {
        // ethminer knows no miner_getstat2 and keeps every connection open.
        {"MethodNotFoundThenGetstat1OnConnectionsKeptOpen",
         TMinerApi::Claymore,
         {{getstat2Mark, methodNotFound, TMode::KeepOpen},
          {getstat1Mark, ethminer, TMode::KeepOpen}},
         TError::None,
         {getstat2Mark, getstat1Mark},
         QString()},
        {"ClosedWithoutAnswerThenGetstat1",
         TMinerApi::Claymore,
         {{getstat2Mark, ""}, {getstat1Mark, ethminer}},
         TError::None,
         {getstat2Mark, getstat1Mark},
         QString()},
        // The first request has half the time: the fallback the rest.
        {"SilenceThenGetstat1",
         TMinerApi::Claymore,
         {{getstat2Mark, "", TMode::Silent}, {getstat1Mark, ethminer}},
         TError::None,
         {getstat2Mark, getstat1Mark},
         QString()},
        {"Getstat2AnsweredNeedsNoFallback",
         TMinerApi::Claymore,
         {{getstat2Mark, getstat2}, {getstat1Mark, ethminer}},
         TError::None,
         {getstat2Mark},
         QString()},
        {"TooLargeIsNoCaseForTheFallback",
         TMinerApi::Claymore,
         {{getstat2Mark, huge}, {getstat1Mark, ethminer}},
         TError::TooLarge,
         {getstat2Mark},
         QString()},
        {"NeitherKnownSaysBoth",
         TMinerApi::Claymore,
         {{"miner_getstat", methodNotFound}},
         TError::UnknownLayout,
         {getstat2Mark, getstat1Mark},
         QStringLiteral("до того на")},
        {"SecondAnswerRefusedFailsTheFetch",
         TMinerApi::Xmrig,
         {{HttpMark("/2/summary"), summary},
          {HttpMark("/2/backends"), TTestHttpServer::HttpResponse(404, "")}},
         TError::NotValid,
         {HttpMark("/2/summary"), HttpMark("/2/backends")},
         QStringLiteral("HTTP 404 на /2/backends")},
        {"SecondAnswerSilentTimesOut",
         TMinerApi::Xmrig,
         {{HttpMark("/2/summary"), summary}, {HttpMark("/2/backends"), backends, TMode::Silent}},
         TError::TimedOut,
         {HttpMark("/2/summary"), HttpMark("/2/backends")},
         QStringLiteral("/2/backends")},
        {"UnreadableFirstAnswerAsksNoSecond",
         TMinerApi::Ccminer,
         {{"summary|", "<html>busy</html>"}, {"threads|", Fixture("ccminer/threads_3x1080ti.txt")}},
         TError::NotValid,
         {"summary|"},
         QString()},
        {"SecondAnswerCutShort",
         TMinerApi::Ccminer,
         {{"summary|", ccSummary}, {"threads|", Fixture("ccminer/threads_3x1080ti_cut-short.txt")}},
         TError::CutShort,
         {"summary|", "threads|"},
         QString()},
        {"SecondAnswerWithANulInside",
         TMinerApi::Ccminer,
         {{"summary|", ccSummary},
          {"threads|", Fixture("ccminer/threads_3x1080ti_nul-inside.txt") + '\0'}},
         TError::NotValid,
         {"summary|", "threads|"},
         QStringLiteral("нулевой байт")},
    };
}

// Each row checks the outcome and also the trail of requests that led to it. The order matters as
// well: the request on connection i must contain Asked[i].
TEST(MinerApiFetch, FallbackAndSecondRequestsGoOnConnectionsOfTheirOwn) {
    for (const TSequenceCase& c : SequenceCases()) {
        SCOPED_TRACE(c.Name);
        TTestTcpServer server;
        for (const TServed& served : c.Served)
            server.Serve(served.Mark, served.Answer, served.Mode);

        // The bound is for all requests of the fetch together. In SilenceThenGetstat1 the first
        // request waits for half of the 1200 ms, which leaves about 600 ms for the fallback to
        // connect and be answered.
        const TFetched fetched =
            FetchApi(c.Api, kLoopback, server.PortText(), QString(), kSequenceTimeoutMs);

        EXPECT_EQ(fetched.Result.Error, c.Error) << Text(fetched.Result.Detail);
        EXPECT_TRUE(fetched.Result.Detail.contains(c.DetailHas)) << Text(fetched.Result.Detail);
        // The exact count finds a request too many as well as one too few, and as an ASSERT it
        // keeps the indexing below within the list.
        ASSERT_EQ(server.ConnectionCount(), int(c.Asked.size()));
        for (size_t i = 0; i < c.Asked.size(); ++i)
            EXPECT_TRUE(server.Requests()[int(i)].contains(c.Asked[i]))
                << i << ": " << server.Requests()[int(i)].toStdString();
    }
}

// ---------------------------------------------------------------------------
// The access token: only where the protocol takes one, only when set, and
// never in what the fetch says.

TEST(MinerApiFetch, BearerTokenGoesOnlyWhereTheProtocolTakesOneAndOnlyWhenSet) {
    // A line break in a header value would end the header and begin another one, here X-Evil, so a
    // token that holds one is refused and not sent in part. Blanks around a token are trimmed, one
    // inside it is refused. T-Rex takes no token, so even an unsendable one must not stop its
    // fetch.
    const struct {
        const char* Name;
        TMinerApi Api;
        // The token as the owner might have written it in the settings, before any trimming.
        const char* Token;
        const char* Header; // on every request; empty: none at all
        // True where the fetch must end before it connects, reported in the same way as an
        // unusable address.
        bool Refused;
    } cases[] = {
        {"XmrigWithToken", TMinerApi::Xmrig, "s3cret-Token.1", "Bearer s3cret-Token.1", false},
        {"XmrigTokenTrimmed", TMinerApi::Xmrig, "  s3cret \t", "Bearer s3cret", false},
        {"XmrigWithoutToken", TMinerApi::Xmrig, "", "", false},
        {"TrexTakesNone", TMinerApi::Trex, "s3cret", "", false},
        {"XmrigTokenWithALineBreak", TMinerApi::Xmrig, "s3cret\r\nX-Evil: 1", "", true},
        {"XmrigTokenWithABlank", TMinerApi::Xmrig, "s3 cret", "", true},
        {"TrexIgnoresAnUnsendableToken", TMinerApi::Trex, "s3cret\r\nX-Evil: 1", "", false},
    };
    const QByteArray summary = Fixture("xmrig/5.5.3_summary.json");
    const QByteArray backends =
        Fixture("xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestTcpServer server;
        if (c.Api == TMinerApi::Xmrig)
            ServeMiner(server, c.Api, summary, backends);
        else
            ServeMiner(server, c.Api, Fixture("trex/0.19.1_healthy.json"));

        const TFetched fetched =
            FetchApi(c.Api, kLoopback, server.PortText(), QString::fromUtf8(c.Token));

        // The flag covers the token as well as the address. In both cases it is a setting that has
        // to be mended, and asking the miner again would not help.
        EXPECT_EQ(fetched.Result.AddressRefused, c.Refused);
        // Each token in the table that is set has "s3" in it, so this also finds a shortened or
        // trimmed token in the text. A new row needs a token with the same letters, or the check
        // says nothing about it.
        EXPECT_FALSE(fetched.Result.Detail.contains(QStringLiteral("s3")))
            << "the token never shows: " << Text(fetched.Result.Detail);
        if (c.Refused) {
            EXPECT_EQ(fetched.Result.Error, TError::Refused);
            // The refusal has to come before the connection: no request, not even one without the
            // token, may reach the miner.
            EXPECT_EQ(server.ConnectionCount(), 0);
            continue;
        }
        EXPECT_TRUE(fetched.Result.Ok()) << Text(fetched.Result.Detail);
        // With no request at all the loop below would pass without having checked anything.
        ASSERT_GE(server.ConnectionCount(), 1);
        // Xmrig makes two requests, and the token must be on the second as well as on the first.
        // Where none is expected, the header has to be empty on each of them.
        for (const QByteArray& sent : server.Requests())
            EXPECT_EQ(testsupport::RequestHeader(sent, "Authorization"), QByteArray(c.Header));
    }
}

// The counterpart to the tokens refused beforehand: this one can be sent and the miner turns it
// down. The explanation then names the HTTP status, and the token must stay out of it here too.
TEST(MinerApiFetch, ARefusedTokenIsNotShownEither) {
    TTestTcpServer server;
    server.Serve("", TTestHttpServer::HttpResponse(401, "{\"error\":\"unauthorized\"}"));
    const TFetched fetched =
        FetchApi(TMinerApi::Xmrig, kLoopback, server.PortText(), QStringLiteral("wrong-token"));
    EXPECT_EQ(fetched.Result.Error, TError::NotValid);
    EXPECT_TRUE(fetched.Result.Detail.contains(QStringLiteral("401")));
    EXPECT_FALSE(fetched.Result.Detail.contains(QStringLiteral("wrong-token")));
}

// ---------------------------------------------------------------------------
// The address.

TEST(MinerApiEndpoint, TakesAPlainHostAndAPortFrom1To65535Only) {
    // Host is the name to connect to, Authority is host and port together as HTTP writes them. For
    // IPv4 the two differ only by the port.
    const std::optional<TMinerApiEndpoint> ip =
        MinerApiEndpoint(QStringLiteral("127.0.0.1"), QStringLiteral("4067"));
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ip->Port, 4067);
    EXPECT_EQ(ip->Authority, "127.0.0.1:4067");
    // An IPv6 address must come in brackets, since its own colons could not be told from the one
    // before the port. Host loses the brackets and Authority keeps them. The bare form is among
    // the refused ones below.
    const std::optional<TMinerApiEndpoint> v6 =
        MinerApiEndpoint(QStringLiteral("[::1]"), QStringLiteral("4067"));
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->Host, QStringLiteral("::1"));
    EXPECT_EQ(v6->Authority, "[::1]:4067");
    // Ports 1 and 65535 are the ends of the range that is taken; their neighbours 0 and 65536
    // stand in the refused list.
    EXPECT_EQ(MinerApiEndpoint(QStringLiteral("rig-7.local"), QStringLiteral("1"))->Port, 1);
    EXPECT_EQ(MinerApiEndpoint(QStringLiteral("rig-7"), QStringLiteral("65535"))->Port, 65535);
    // An empty port is the protocol's own, where it has one.
    EXPECT_EQ(MinerApiEndpoint(QStringLiteral("127.0.0.1"), QString(), 4067)->Port, 4067);
    // A default port of 0 means that the protocol has none, so an empty port field leaves nothing
    // to connect to and the result is no endpoint.
    EXPECT_FALSE(MinerApiEndpoint(QStringLiteral("127.0.0.1"), QString(), 0));

    // Each pair spoils either host or port, with the other half good, so a failure names the rule
    // that gave way. Nothing is repaired: " 4067" is refused for its blank, "33a3" is not read as
    // 33, and a path, a user name or a second port in the host is not cut off.
    const char* const refused[][2] = {
        {"127.0.0.1", "0"},     {"127.0.0.1", "65536"},   {"127.0.0.1", "33a3"},
        {"127.0.0.1", "-1"},    {"127.0.0.1", " 4067"},   {"", "4067"},
        {"127.0.0 .1", "4067"}, {"user@127.0.0.1", "80"}, {"127.0.0.1/summary?", "4067"},
        {"::1", "4067"},        {"127.0.0.1", "4067/x"},  {"127.0.0.1:4067", "4067"},
    };
    for (const auto& addrPort : refused)
        EXPECT_FALSE(
            MinerApiEndpoint(QString::fromUtf8(addrPort[0]), QString::fromUtf8(addrPort[1])))
            << addrPort[0] << " " << addrPort[1];
}

TEST(MinerApiFetch, AnAddressThatIsNoneIsRefusedBeforeAnyConnection) {
    // A working miner listens while the rows run. If the address with "/x" were shortened to its
    // host, the fetch would reach it and succeed, so the count of 0 at the end means something.
    TTestTcpServer server;
    ServeMiner(server, TMinerApi::Trex, Fixture("trex/0.19.1_healthy.json"));
    const struct {
        TMinerApi Api;
        QString Addr;
        QString Port;
    } cases[] = {
        {TMinerApi::Trex, kLoopback, QStringLiteral("40 67")},
        {TMinerApi::Trex, QStringLiteral("127.0.0.1/x"), server.PortText()},
        {TMinerApi::Trex, kLoopback, QStringLiteral("0")},
        // XMRig has no port of its own: the owner must give one.
        {TMinerApi::Xmrig, kLoopback, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.Addr + QStringLiteral(":") + c.Port));
        // FetchApi itself checks that Start returned true and that the callback ran once, so the
        // refusal must arrive in the same way as an answer.
        const TFetched fetched = FetchApi(c.Api, c.Addr, c.Port);
        EXPECT_EQ(fetched.Result.Error, TError::Refused);
        EXPECT_TRUE(fetched.Result.AddressRefused);
        EXPECT_FALSE(fetched.Result.Detail.isEmpty());
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
    // A miner that does not answer is no setting to mend.
    EXPECT_FALSE(
        FetchApi(TMinerApi::Trex, kLoopback, QString::number(testsupport::UnusedLoopbackPort()))
            .Result.AddressRefused);
}

// ---------------------------------------------------------------------------
// The fetch as a caller on an event loop sees it.

TEST(MinerApiFetch, TheResultComesFromTheEventLoopNeverFromWithinStart) {
    TTestTcpServer server;
    ServeMiner(server, TMinerApi::Lolminer, Fixture("lolminer/1.48_healthy.json"));
    // The bad port is known to be wrong before any network work, which makes it the case where a
    // direct call from Start would be tempting. It must wait for the event loop like the good one.
    const QString ports[] = {server.PortText(), QStringLiteral("bad port")};
    for (const QString& port : ports) {
        SCOPED_TRACE(Text(port));
        TMinerApiFetch fetch;
        // The callback of the second, rejected Start adds 100, so a total of 1 shows that only the
        // first was ever called; 101 would mean that both were.
        int calls = 0;
        QThread* calledOn = nullptr;
        ASSERT_TRUE(fetch.Start(TMinerApi::Lolminer, kLoopback, port, QString(),
                                [&](const TMinerApiFetchResult&) {
                                    ++calls;
                                    calledOn = QThread::currentThread();
                                }));
        // Busy holds from the moment Start returns, for the bad port too. Callers can rely on it
        // to wait for the result, and it is what makes the second Start fail.
        EXPECT_TRUE(fetch.Busy());
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(fetch.Start(TMinerApi::Lolminer, kLoopback, port, QString(),
                                 [&](const TMinerApiFetchResult&) { calls += 100; }))
            << "a second start while one is under way starts nothing";
        ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(fetch));
        EXPECT_EQ(calls, 1);
        // The callback must run on the application's thread, as it touches the caller's data
        // without a lock.
        EXPECT_EQ(calledOn, QCoreApplication::instance()->thread());
    }
    // One connection for both rounds: the bad port opened none, and neither did the two rejected
    // starts.
    EXPECT_EQ(server.ConnectionCount(), 1);
}

// The next fetch may start from within the callback of the last one, as
// the check's timer chain does.
TEST(MinerApiFetch, ANewFetchMayStartFromTheCallback) {
    TTestTcpServer server;
    ServeMiner(server, TMinerApi::Gminer, Fixture("gminer/1.34_healthy.json"));
    TMinerApiFetch fetch;
    int okCalls = 0;
    // A std::function with a name, because the callback has to pass itself to Start and a plain
    // lambda cannot refer to itself. It is captured by reference, so it has to exist until the
    // last call; the wait below sees to that.
    std::function<void(const TMinerApiFetchResult&)> again = [&](const TMinerApiFetchResult& aR) {
        okCalls += aR.Ok() ? 1 : 0;
        // Only good answers count. After the first and the second the callback starts another
        // fetch, after the third it stops. A failed one would start another too, and the
        // connection count at the end would then not be 3.
        if (okCalls < 3) {
            // Start refuses while a fetch is under way, so true here shows that the fetch counts
            // as finished before it calls back.
            EXPECT_TRUE(
                fetch.Start(TMinerApi::Gminer, kLoopback, server.PortText(), QString(), again));
        }
    };
    ASSERT_TRUE(fetch.Start(TMinerApi::Gminer, kLoopback, server.PortText(), QString(), again));
    // The count alone is not enough: it reaches 3 inside the last callback, so the wait also asks
    // that the fetch has become idle.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return okCalls == 3 && !fetch.Busy(); }));
    EXPECT_EQ(server.ConnectionCount(), 3);
}

TEST(MinerApiFetch, CancelEndsTheWaitAndTheConnectionAtOnce) {
    TTestTcpServer server;
    server.Serve("", "", TMode::Silent);
    TMinerApiFetch fetch;
    int calls = 0;
    TMinerApiFetchResult result;
    // The bound of 60000 ms lies far beyond the 5000 ms checked below, so only Cancel can be what
    // ends this fetch in time.
    ASSERT_TRUE(fetch.Start(
        TMinerApi::Sgminer, kLoopback, server.PortText(), QString(),
        [&](const TMinerApiFetchResult& aResult) {
            ++calls;
            result = aResult;
        },
        60000));
    // Cancel is to strike while the answer is awaited, so the test first waits until the request
    // has reached the server. value(0) gives an empty array as long as there is none, where
    // indexing would not be allowed.
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return !server.Requests().value(0).isEmpty(); }));
    QElapsedTimer clock;
    clock.start();

    fetch.Cancel();
    EXPECT_EQ(calls, 0) << "the result comes from the event loop, not from Cancel";
    // Cancel only asks for the end. The fetch stays busy until the event loop has delivered the
    // result, so a caller still gets its one call and must not drop what the callback uses before
    // then.
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(fetch));

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fetch.WasCancelled());
    // A cancelled fetch gives a result that is not Ok, so a caller that looks only at the result
    // does not mistake it for an answer. WasCancelled tells it apart from a miner that failed.
    EXPECT_FALSE(result.Ok());
    // The server learns of the closed connection through events of its own, perhaps after the
    // fetch is already idle, so this is waited for and not read at once.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return server.ClosedConnections() == 1; }));
    fetch.Cancel(); // idle: nothing
    EXPECT_EQ(calls, 1);
}

// A fetch that goes while the answer is awaited (the check torn down)
// takes its connection with it and calls nobody.
TEST(MinerApiFetch, DestroyingABusyFetchClosesTheConnection) {
    TTestTcpServer server;
    server.Serve("", "", TMode::Silent);
    // On the heap, so that the test can destroy it in the middle of its wait and then go on
    // processing events without it.
    auto fetch = std::make_unique<TMinerApiFetch>();
    int calls = 0;
    ASSERT_TRUE(fetch->Start(
        TMinerApi::Trex, kLoopback, server.PortText(), QString(),
        [&](const TMinerApiFetchResult&) { ++calls; }, 60000));
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return !server.Requests().value(0).isEmpty(); }));

    fetch.reset();

    // Events are processed after the fetch is gone, which gives a callback left in the queue its
    // chance to run. The check that calls is still 0 therefore has to come after this wait.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return server.ClosedConnections() == 1; }));
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------
// "auto": which miner answers on the rig.

TEST(MinerApiProbeCandidates, EveryProtocolWithAPortOfItsOwnNbminerLast) {
    const std::vector<TMinerApiCandidate> candidates = MinerApiProbeCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.back().Api, TMinerApi::Nbminer) << "asked only when no other answered";
    // A DefaultPort of 0 marks a protocol without a port of its own, such as Xmrig. The probe has
    // nowhere to look for it and must leave it out, so the list is as long as the number of ports
    // that are not 0.
    size_t withPort = 0;
    for (const TMinerApi api : kMinerApis)
        withPort += MinerApiRequest(api).DefaultPort != 0 ? 1 : 0;
    EXPECT_EQ(candidates.size(), withPort);
    for (const TMinerApiCandidate& candidate : candidates)
        EXPECT_EQ(candidate.Port, MinerApiRequest(candidate.Api).DefaultPort);
}

// A loopback address of this test's own, so that the default ports are
// free there whatever else runs on 127.0.0.1, and nothing but our own
// servers can answer on it.
QHostAddress OwnLoopback(int aCase) {
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    const quint32 last = (pid & 0xfe) | 1;
    return QHostAddress((127u << 24) | (quint32(100 + aCase) << 16) | (((pid >> 8) & 0xff) << 8) |
                        last);
}

// The probe lives only inside Probe, so the cancel flag is copied out here for the tests to read
// afterwards.
struct TProbed {
    TMinerApiProbeResult Result;
    bool WasCancelled = false;
    qint64 ElapsedMs = 0;
};

// Without a list the probe runs as the program starts it, with its own table and its own bounds,
// and the two timeouts given here are not used. To test other bounds a list must be passed.
TProbed Probe(const QString& aAddr, const std::optional<std::vector<TMinerApiCandidate>>& aList,
              int aPortTimeoutMs = kMinerProbePortTimeoutMs,
              int aTimeoutMs = kMinerProbeTimeoutMs) {
    TMinerApiProbe probe;
    TProbed probed;
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    const auto done = [&](const TMinerApiProbeResult& aResult) {
        probed.Result = aResult;
        ++calls;
    };
    // The real table when the test could have the default ports.
    const bool started = aList ? probe.Start(aAddr, done, *aList, aPortTimeoutMs, aTimeoutMs)
                               : probe.Start(aAddr, done);
    EXPECT_TRUE(started);
    EXPECT_TRUE(testsupport::ProcessEventsUntilIdle(probe)) << "the probe did not end";
    // Exactly one call, whether a miner was found, none was, or the address was refused.
    EXPECT_EQ(calls, 1);
    probed.WasCancelled = probe.WasCancelled();
    probed.ElapsedMs = clock.elapsed();
    return probed;
}

TEST(MinerApiProbe, FindsTheMinerOnItsDefaultPortTryingTheOthersInTurn) {
    struct TMiner {
        TMinerApi Api;
        // Null for a row whose port answers with garbage, as no recording is served there.
        const char* File;
        const char* SecondFile = nullptr;
        bool Garbage = false; // the port answers, but not in the protocol's layout
    };
    // TrexBeforeNbminer has both listening, so the order of the candidates decides which is found.
    // In AnUnreadablePortIsPassedBy something does answer on Claymore's port, but not in its
    // layout, and the search has to go on from there.
    const struct {
        const char* Name;
        std::vector<TMiner> Miners;
        std::optional<TMinerApi> Found;
    } cases[] = {
        {"MinizAfterAllOthersRefused",
         {{TMinerApi::Miniz, "miniz/1.2_healthy.json"}},
         TMinerApi::Miniz},
        {"TrexBeforeNbminer",
         {{TMinerApi::Trex, "trex/0.19.1_healthy.json"},
          {TMinerApi::Nbminer, "nbminer/10.0_dual_healthy.json"}},
         TMinerApi::Trex},
        {"NbminerAlone",
         {{TMinerApi::Nbminer, "nbminer/10.0_dual_healthy.json"}},
         TMinerApi::Nbminer},
        {"CcminerWithItsSecondRequest",
         {{TMinerApi::Ccminer, "ccminer/nevermore-0.2.3_summary.txt",
           "ccminer/threads_3x1080ti.txt"}},
         TMinerApi::Ccminer},
        {"AnUnreadablePortIsPassedBy",
         {{TMinerApi::Claymore, nullptr, nullptr, true},
          {TMinerApi::Lolminer, "lolminer/1.48_healthy.json"}},
         TMinerApi::Lolminer},
        {"NoMinerAtAll", {}, std::nullopt},
    };
    // Each row gets a loopback address of its own, so that servers on the same default port in
    // different rows do not meet.
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QHostAddress address = OwnLoopback(caseNumber++);
        std::vector<TMinerApiCandidate> candidates = MinerApiProbeCandidates();
        bool defaultPorts = true;
        // Kept in the order of c.Miners, as the check after the probe pairs servers[m] with
        // Miners[m]. The list also holds the servers open until the probe has ended.
        std::vector<std::unique_ptr<TTestTcpServer>> servers;
        for (const TMiner& miner : c.Miners) {
            auto server =
                std::make_unique<TTestTcpServer>(MinerApiRequest(miner.Api).DefaultPort, address);
            if (!server->IsListening()) {
                // The port is taken on this machine: the probe is told where
                // the miner listens instead.
                server = std::make_unique<TTestTcpServer>(0, address);
                defaultPorts = false;
                std::cout << "port " << MinerApiRequest(miner.Api).DefaultPort << " taken on "
                          << Text(address.toString()) << ": the probe is given its list\n";
                // Only the port of this miner changes. The order of the list stays as
                // MinerApiProbeCandidates gave it, so the checks on who was asked before whom hold
                // with a replaced port too.
                for (TMinerApiCandidate& candidate : candidates)
                    if (candidate.Api == miner.Api)
                        candidate.Port = server->Port();
            }
            ASSERT_TRUE(server->IsListening()) << Text(address.toString());
            if (miner.Garbage)
                server->Serve("", TTestHttpServer::HttpResponse(404, "no such page"));
            else
                ServeMiner(*server, miner.Api, Fixture(miner.File), Fixture(miner.SecondFile));
            servers.push_back(std::move(server));
        }

        const TProbed probed =
            Probe(address.toString(), defaultPorts ? std::nullopt : std::optional(candidates));

        EXPECT_FALSE(probed.WasCancelled);
        EXPECT_FALSE(probed.Result.AddressRefused);
        // ASSERT, since Where and Answer are looked at below and mean something only when a miner
        // was found.
        ASSERT_EQ(probed.Result.Found, c.Found.has_value()) << Text(probed.Result.Detail);
        for (size_t m = 0; m < c.Miners.size(); ++m) {
            // Every miner before the one found was asked; none after it.
            const TMinerApi api = c.Miners[m].Api;
            // Say Trex is found at place 3 and Nbminer stands at 10: Trex's server must have been
            // asked, as 3 <= 3, and Nbminer's must not, as 10 <= 3 is false. With no miner found,
            // foundPosition stays at the size of the list, past every place, so each port counts
            // as asked.
            size_t position = 0, foundPosition = candidates.size();
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (candidates[i].Api == api)
                    position = i;
                if (c.Found && candidates[i].Api == *c.Found)
                    foundPosition = i;
            }
            // Compared as asked or not asked, because the number of connections varies: a miner
            // with a second request, such as Ccminer, takes two.
            EXPECT_EQ(servers[m]->ConnectionCount() > 0, position <= foundPosition)
                << MinerApiName(api).toStdString();
        }
        if (!c.Found) {
            // Each port said why, for the event log.
            for (const TMinerApiCandidate& candidate : candidates)
                EXPECT_TRUE(probed.Result.Detail.contains(
                    QStringLiteral("%1:%2").arg(MinerApiName(candidate.Api)).arg(candidate.Port)));
            continue;
        }
        EXPECT_EQ(probed.Result.Where.Api, *c.Found);
        // The expected port is taken from the candidates and not from the table, so that it is
        // right also where a taken default port was replaced.
        for (const TMinerApiCandidate& candidate : candidates) {
            if (candidate.Api == *c.Found) {
                EXPECT_EQ(probed.Result.Where.Port, candidate.Port);
            }
        }
        // The probe hands on the whole answer of the miner it found, so the caller has the stats
        // without a fetch of its own.
        EXPECT_TRUE(probed.Result.Answer.Ok());
        EXPECT_FALSE(probed.Result.Answer.Stats.Gpus.empty());
    }
}

TEST(MinerApiProbe, SilentPortsAreBoundEachAndAllTogether) {
    // Number 50 is well clear of the numbers the table test counts up from 0, so the two tests use
    // different addresses.
    const QHostAddress address = OwnLoopback(50);
    std::vector<std::unique_ptr<TTestTcpServer>> servers;
    std::vector<TMinerApiCandidate> candidates;
    for (const TMinerApi api :
         {TMinerApi::Trex, TMinerApi::Gminer, TMinerApi::Miniz, TMinerApi::Sgminer}) {
        servers.push_back(std::make_unique<TTestTcpServer>(0, address));
        ASSERT_TRUE(servers.back()->IsListening());
        servers.back()->Serve("", "", TMode::Silent);
        candidates.push_back({api, servers.back()->Port()});
    }

    // Each port may take 200 ms, the whole search 250 ms: the first port
    // spends most of it, the second the rest, and the last is never asked.
    const TProbed probed = Probe(address.toString(), candidates, 200, 250);

    EXPECT_FALSE(probed.Result.Found);
    // Only the first and the last port are checked. How far the search gets in between depends on
    // timing, but 250 ms cannot cover four silent ports at 200 ms each.
    EXPECT_GT(servers[0]->ConnectionCount(), 0);
    EXPECT_EQ(servers[3]->ConnectionCount(), 0);
    // The explanation must say that the time of the search ran out, so that the ports never asked
    // are not taken for ports where nobody answered.
    EXPECT_TRUE(probed.Result.Detail.contains(QStringLiteral("время поиска")))
        << Text(probed.Result.Detail);
    EXPECT_LT(probed.ElapsedMs, 5000);
}

TEST(MinerApiProbe, AnAddressThatIsNoneIsRefusedAndNothingIsAsked) {
    TTestTcpServer server;
    // The candidate is a port that really listens, so a probe that made something usable of the
    // bad address would show up as a connection.
    const std::vector<TMinerApiCandidate> candidates = {{TMinerApi::Trex, server.Port()}};
    for (const QString& addr : {QString(), QStringLiteral("127.0.0.1/x"), QStringLiteral("a b")}) {
        const TProbed probed = Probe(addr, candidates);
        EXPECT_FALSE(probed.Result.Found);
        EXPECT_TRUE(probed.Result.AddressRefused);
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST(MinerApiProbe, CancelEndsTheProbeNotFound) {
    TTestTcpServer server;
    server.Serve("", "", TMode::Silent);
    TMinerApiProbe probe;
    int calls = 0;
    TMinerApiProbeResult result;
    // Both candidates point to the same server, so a probe that took the cancel for a failed port
    // and moved on to the next would make a second connection. The long bounds leave Cancel as the
    // only thing that can end the search.
    ASSERT_TRUE(probe.Start(
        kLoopback,
        [&](const TMinerApiProbeResult& aResult) {
            ++calls;
            result = aResult;
        },
        {{TMinerApi::Trex, server.Port()}, {TMinerApi::Gminer, server.Port()}}, 60000, 60000));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return server.ConnectionCount() == 1; }));

    probe.Cancel();
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(probe));

    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(probe.WasCancelled());
    EXPECT_FALSE(result.Found);
    EXPECT_EQ(server.ConnectionCount(), 1) << "no port after the cancel";
}

// A suite of its own, registered last, so that it runs last: it makes the
// application's main loop run and quit.
TEST(MinerApiQuit, QuittingApplicationEndsTheFetchAndTheProbe) {
    TTestTcpServer server;
    server.Serve("", "", TMode::Silent);
    TMinerApiFetch fetch;
    TMinerApiProbe probe;
    int fetchCalls = 0;
    int probeCalls = 0;
    // The timer fires only once exec() below is running, so fetch, probe and quit timer all start
    // inside the main loop. A quit asked for before exec() would have no effect, and the loop
    // would not end.
    QTimer::singleShot(0, [&] {
        // 200 ms give both the time to connect and wait for the silent server, so that the quit
        // finds them busy.
        QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
        fetch.Start(
            TMinerApi::Miniz, kLoopback, server.PortText(), QString(),
            [&](const TMinerApiFetchResult&) { ++fetchCalls; }, 60000);
        probe.Start(
            kLoopback, [&](const TMinerApiProbeResult&) { ++probeCalls; },
            {{TMinerApi::Trex, server.Port()}}, 60000, 60000);
    });
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::exec();
    // Leaving the main loop does not mean that both results are in. Events are processed on until
    // each is idle, before their counters are read.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !fetch.Busy() && !probe.Busy(); }));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(fetchCalls, 1);
    EXPECT_EQ(probeCalls, 1);
    // The end by quitting counts as a cancel, so a caller can tell it from a miner that did not
    // answer. Each callback has still run once.
    EXPECT_TRUE(fetch.WasCancelled());
    EXPECT_TRUE(probe.WasCancelled());

    // The application goes on working after its main loop has ended.
    TTestTcpServer fair;
    // FetchApi also checks that this fetch was not cancelled, so an earlier quit must not linger
    // and end the fetches that start after it.
    ServeMiner(fair, TMinerApi::Miniz, Fixture("miniz/1.2_healthy.json"));
    EXPECT_TRUE(FetchApi(TMinerApi::Miniz, kLoopback, fair.PortText()).Result.Ok());
}

} // namespace
