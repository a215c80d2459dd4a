#include "checks/MinerPageFetch.h"
#include "checks/MinerPage.h"
#include "support/HostileHttpServer.h"
#include "support/TestHttpServer.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::TTestHttpServer;

const QString kLoopback = QStringLiteral("127.0.0.1");

// One fetch to its end; the test's thread processes events meanwhile, as
// the window's message loop does.
TMinerFetchResult FetchMinerPage(const QString& aAddr, const QString& aPort,
                                 int aTimeoutMs = kMinerFetchTimeoutMs,
                                 qint64 aMaxBodyBytes = kMinerPageMaxBytes) {
    TMinerPageFetch fetch;
    TMinerFetchResult result;
    int calls = 0;
    EXPECT_TRUE(fetch.Start(
        aAddr, aPort,
        [&](const TMinerFetchResult& aResult) {
            result = aResult;
            ++calls;
        },
        aTimeoutMs, aMaxBodyBytes));
    EXPECT_TRUE(testsupport::ProcessEventsUntilIdle(fetch)) << "the fetch did not end";
    EXPECT_EQ(calls, 1);
    return result;
}

// A page as miners serve it: lower-case tags, CRLF lines, raw console bytes.
QByteArray ServedPage(const QByteArray& aGpus) {
    return "<html>\r\n<head><meta http-equiv=\"refresh\" content=\"5\"></head>\r\n"
           "<body bgcolor=\"#000000\" style=\"font-family: monospace;\">\r\n"
           "<font color=\"#ffffff\">Phoenix Miner \xff\xfe console \x8f\xe0 bytes</font><br>\r\n"
           "<font color=\"#00ff00\">Eth speed: 60.059 MH/s, shares: 11/0/0</font><br>\r\n"
           "<font color=\"#00ff00\">GPUs: " +
           aGpus + "</font><br>\r\n</body>\r\n</html>\r\n";
}

class MinerPageFetch : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(FServer.IsListening()); }
    TMinerFetchResult Fetch(int aTimeoutMs = 5000) {
        return FetchMinerPage(kLoopback, FServer.PortText(), aTimeoutMs);
    }
    TTestHttpServer FServer;
};

TEST_F(MinerPageFetch, HealthyPageDeliversBodyWithUpperCaseFontCloseTags) {
    FServer.SetPage(ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"));
    const TMinerFetchResult result = Fetch();
    ASSERT_EQ(result.Status, TMinerFetchStatus::Page) << result.Detail.toStdString();
    EXPECT_TRUE(result.BodyHtml.contains(QStringLiteral("</FONT>")));
    EXPECT_FALSE(result.BodyHtml.contains(QStringLiteral("</font>")));
    EXPECT_FALSE(result.BodyHtml.contains(QStringLiteral("<head>")));
    EXPECT_TRUE(result.BodyHtml.contains(QChar(0xFFFD)));
    EXPECT_TRUE(FServer.LastRequest().startsWith("GET / HTTP/1.1\r\n"));

    const TMinerPageVerdict verdict = ParseMinerPage(result.BodyHtml, 0, 0);
    EXPECT_EQ(verdict.Outcome, TMinerOutcome::Healthy);
    EXPECT_EQ(verdict.GPULine, QStringLiteral("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"));
}

TEST_F(MinerPageFetch, ServerErrorPageIsStillThePage) {
    FServer.SetResponse(TTestHttpServer::HttpResponse(500, "<body>CUDA error</body>"));
    const TMinerFetchResult result = Fetch();
    ASSERT_EQ(result.Status, TMinerFetchStatus::Page);
    EXPECT_EQ(result.BodyHtml, QStringLiteral("CUDA error"));
}

TEST_F(MinerPageFetch, PageWithoutBodyIsNoBody) {
    FServer.SetPage("<html><head><title>Phoenix</title></head></html>");
    EXPECT_EQ(Fetch().Status, TMinerFetchStatus::NoBody);
    FServer.SetPage("");
    EXPECT_EQ(Fetch().Status, TMinerFetchStatus::NoBody);
}

TEST_F(MinerPageFetch, EachFetchReadsThePageAfresh) {
    FServer.SetPage(ServedPage("1: 30.061 MH/s (6)"));
    EXPECT_EQ(ParseMinerPage(Fetch().BodyHtml, 0, 0).Outcome, TMinerOutcome::Healthy);
    FServer.SetPage(ServedPage("1: 0.000 MH/s (0)"));
    EXPECT_EQ(ParseMinerPage(Fetch().BodyHtml, 0, 0).Outcome, TMinerOutcome::ZeroHashRate);
    FServer.SetPage(ServedPage("1: 31.000 MH/s (7)"));
    EXPECT_EQ(ParseMinerPage(Fetch().BodyHtml, 0, 0).Outcome, TMinerOutcome::Healthy);
    EXPECT_EQ(FServer.RequestCount(), 3);
}

// The connection fails before any HTTP answer: the browser-like error page.
TEST_F(MinerPageFetch, UnreachableMinerGivesErrorPageParsedAsNotReachable) {
    FServer.SetMode(TTestHttpServer::TMode::CloseAtOnce);
    const QString ports[] = {QString::number(testsupport::UnusedLoopbackPort()),
                             FServer.PortText()};
    for (const QString& port : ports) {
        const TMinerFetchResult result = FetchMinerPage(kLoopback, port, 5000);
        ASSERT_EQ(result.Status, TMinerFetchStatus::Page) << port.toStdString();
        EXPECT_TRUE(result.BodyHtml.contains(QStringLiteral("Не удается")));
        EXPECT_FALSE(result.Detail.isEmpty());
        EXPECT_EQ(ParseMinerPage(result.BodyHtml, 0, 0).Outcome, TMinerOutcome::NotReachable);
    }
}

// A transfer that breaks off after the headers leaves part of a page, cut
// here inside its last GPU line: no verdict on it, whatever the part holds.
TEST_F(MinerPageFetch, TransferBrokenOffAfterTheHeadersIsNoAccess) {
    const QByteArray page = ServedPage("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)");
    const qsizetype inLastLine = page.indexOf("2: 29") + 4;
    QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                         "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                         QByteArray::number(page.size(), 16) + "\r\n" + page + "\r\n0\r\n\r\n";
    const struct {
        const char* Name;
        TTestHttpServer::TMode Mode;
        QByteArray Response;
        qsizetype BodyBytes;
    } cases[] = {
        {"closed in the last line", TTestHttpServer::TMode::CloseMidBody,
         TTestHttpServer::HttpResponse(200, page), inLastLine},
        {"reset in the last line", TTestHttpServer::TMode::ResetMidBody,
         TTestHttpServer::HttpResponse(200, page), inLastLine},
        {"closed right after the headers", TTestHttpServer::TMode::CloseMidBody,
         TTestHttpServer::HttpResponse(200, page), 0},
        {"reset right after the headers", TTestHttpServer::TMode::ResetMidBody,
         TTestHttpServer::HttpResponse(200, page), 0},
        {"error page closed in the middle", TTestHttpServer::TMode::CloseMidBody,
         TTestHttpServer::HttpResponse(500, page), inLastLine},
        {"chunk closed in the middle", TTestHttpServer::TMode::CloseMidBody, chunked, inLastLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.SetMode(c.Mode);
        FServer.SetResponse(c.Response);
        FServer.SetCutBodyBytes(c.BodyBytes);
        const TMinerFetchResult result = Fetch();
        EXPECT_EQ(result.Status, TMinerFetchStatus::NoAccess) << result.BodyHtml.toStdString();
        EXPECT_TRUE(result.Detail.startsWith(QStringLiteral("страница передана не полностью")))
            << result.Detail.toStdString();
    }
}

// Without a length, closing the connection is how the page ends: it is whole.
TEST_F(MinerPageFetch, PageEndedByClosingWithoutALengthIsWhole) {
    FServer.SetResponse("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" +
                        ServedPage("1: 30.061 MH/s (6)"));
    const TMinerFetchResult result = Fetch();
    ASSERT_EQ(result.Status, TMinerFetchStatus::Page) << result.Detail.toStdString();
    EXPECT_EQ(ParseMinerPage(result.BodyHtml, 0, 0).GPULine, QStringLiteral("1: 30.061 MH/s (6)"));
}

TEST_F(MinerPageFetch, SilentServerEndsInNoAccessAfterTheBoundWithTheLoopRunning) {
    FServer.SetMode(TTestHttpServer::TMode::NeverAnswer);
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(20);
    QElapsedTimer clock;
    clock.start();
    const TMinerFetchResult result = Fetch(300);
    EXPECT_EQ(result.Status, TMinerFetchStatus::NoAccess);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_GT(ticks, 0) << "other timers must fire during the wait";
    EXPECT_EQ(FServer.RequestCount(), 1);
}

TEST_F(MinerPageFetch, PageLargerThanTheCapIsNoAccess) {
    FServer.SetPage(ServedPage(QByteArray(100000, 'x')));
    EXPECT_EQ(FetchMinerPage(kLoopback, FServer.PortText(), 5000, 1000).Status,
              TMinerFetchStatus::NoAccess);
    EXPECT_EQ(FetchMinerPage(kLoopback, FServer.PortText(), 5000, 200000).Status,
              TMinerFetchStatus::Page);
}

TEST(MinerPageUrl, BuildsPlainHostAndPortOnly) {
    EXPECT_EQ(MinerPageUrl(QStringLiteral("127.0.0.1"), QStringLiteral("3333")),
              QUrl(QStringLiteral("http://127.0.0.1:3333/")));
    EXPECT_EQ(MinerPageUrl(QStringLiteral("rig-7.local"), QStringLiteral("3333")).port(), 3333);
    EXPECT_EQ(MinerPageUrl(QStringLiteral("[::1]"), QStringLiteral("3333")).host(),
              QStringLiteral("::1"));
    // An empty port is left as it is: the default HTTP port, as in a browser.
    EXPECT_EQ(MinerPageUrl(QStringLiteral("127.0.0.1"), QString()).port(80), 80);
    const char* const invalid[][2] = {
        {"127.0.0.1", "33a3"},        {"127.0.0.1", "99999"},
        {"127.0.0 .1", "3333"},       {"", "3333"},
        {"127.0.0.1/admin?", "3333"}, {"user@127.0.0.1", "3333"},
        {"127.0.0.1", "3333/x"},      {"127.0.0.1", "3333#"},
    };
    for (const auto& addrPort : invalid)
        EXPECT_FALSE(
            MinerPageUrl(QString::fromUtf8(addrPort[0]), QString::fromUtf8(addrPort[1])).isValid())
            << addrPort[0] << " " << addrPort[1];
}

TEST_F(MinerPageFetch, UnbuildableUrlIsNoAccessWithoutARequest) {
    EXPECT_EQ(FetchMinerPage(kLoopback, QStringLiteral("33a3")).Status,
              TMinerFetchStatus::NoAccess);
    EXPECT_EQ(FetchMinerPage(QStringLiteral("127.0.0 .1"), FServer.PortText()).Status,
              TMinerFetchStatus::NoAccess);
    EXPECT_EQ(FServer.RequestCount(), 0);
    // Only a page address that cannot be built is a refused setting; a miner
    // that does not answer is a sick one.
    EXPECT_TRUE(FetchMinerPage(kLoopback, QStringLiteral("33a3")).AddressRefused);
    FServer.SetMode(TTestHttpServer::TMode::CloseAtOnce);
    EXPECT_FALSE(FetchMinerPage(kLoopback, FServer.PortText()).AddressRefused);
}

// The fetch as a caller on an event loop sees it: Start returns while the
// page is awaited, the result comes later on the caller's thread, and the
// fetch can be broken off at any time.
TEST_F(MinerPageFetch, StartReturnsWhileThePageIsAwaitedAndTheResultComesOnTheCallersThread) {
    FServer.SetPage(ServedPage("1: 30.061 MH/s (6)"));
    TMinerPageFetch fetch;
    int calls = 0;
    QThread* calledOn = nullptr;
    TMinerFetchResult result;
    ASSERT_TRUE(fetch.Start(kLoopback, FServer.PortText(), [&](const TMinerFetchResult& aResult) {
        ++calls;
        calledOn = QThread::currentThread();
        result = aResult;
    }));
    EXPECT_TRUE(fetch.Busy());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(FServer.RequestCount(), 0) << "the request is served from the event loop";

    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(fetch));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(result.Status, TMinerFetchStatus::Page);
    EXPECT_FALSE(fetch.WasCancelled());
    EXPECT_EQ(FServer.RequestCount(), 1);
}

TEST_F(MinerPageFetch, ASecondStartWhileOneIsUnderWayStartsNothing) {
    FServer.SetPage(ServedPage("1: 30.061 MH/s (6)"));
    TMinerPageFetch fetch;
    int calls = 0;
    ASSERT_TRUE(
        fetch.Start(kLoopback, FServer.PortText(), [&](const TMinerFetchResult&) { ++calls; }));
    EXPECT_FALSE(fetch.Start(kLoopback, FServer.PortText(),
                             [&](const TMinerFetchResult&) { calls += 100; }));
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(fetch));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FServer.RequestCount(), 1);
}

// No request is made for an address that is no page: the result is in at once.
TEST_F(MinerPageFetch, AnUnbuildableUrlGivesItsResultAtOnce) {
    TMinerPageFetch fetch;
    int calls = 0;
    ASSERT_TRUE(
        fetch.Start(kLoopback, QStringLiteral("33a3"), [&](const TMinerFetchResult& aResult) {
            ++calls;
            EXPECT_EQ(aResult.Status, TMinerFetchStatus::NoAccess);
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fetch.Busy());
}

// Broken off (the program is closing): the connection goes at once and the
// fetch ends as NoAccess, marked cancelled, from the event loop.
TEST_F(MinerPageFetch, CancelEndsTheWaitAndTheConnectionAtOnce) {
    testsupport::THostileHttpServer silent(testsupport::THostileHttpServer::TMode::Silent);
    ASSERT_TRUE(silent.IsListening());
    TMinerPageFetch fetch;
    int calls = 0;
    TMinerFetchResult result;
    ASSERT_TRUE(fetch.Start(
        kLoopback, QString::number(silent.Port()),
        [&](const TMinerFetchResult& aResult) {
            ++calls;
            result = aResult;
        },
        10000));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return silent.Requests() == 1; }));
    QElapsedTimer clock;
    clock.start();

    fetch.Cancel();
    EXPECT_EQ(calls, 0) << "the result comes from the event loop, not from Cancel";
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(fetch));

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fetch.WasCancelled());
    EXPECT_EQ(result.Status, TMinerFetchStatus::NoAccess);
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return silent.ClosedByClient() == 1; }));
}

// A fetch that goes while the page is awaited (the window destroyed) takes
// its connection with it and calls nobody.
TEST_F(MinerPageFetch, DestroyingABusyFetchClosesTheConnection) {
    testsupport::THostileHttpServer silent(testsupport::THostileHttpServer::TMode::Silent);
    ASSERT_TRUE(silent.IsListening());
    auto fetch = std::make_unique<TMinerPageFetch>();
    int calls = 0;
    ASSERT_TRUE(fetch->Start(
        kLoopback, QString::number(silent.Port()), [&](const TMinerFetchResult&) { ++calls; },
        10000));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return silent.Requests() == 1; }));

    fetch.reset();

    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return silent.ClosedByClient() == 1; }));
    EXPECT_EQ(calls, 0);
}

// Runs last in this file: it makes the application's main loop run and quit.
TEST_F(MinerPageFetch, QuittingApplicationEndsTheWait) {
    FServer.SetMode(TTestHttpServer::TMode::NeverAnswer);
    TMinerPageFetch fetch;
    TMinerFetchResult result;
    qint64 waited = -1;
    QElapsedTimer clock;
    QTimer::singleShot(0, [&] {
        clock.start();
        QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
        fetch.Start(
            kLoopback, FServer.PortText(),
            [&](const TMinerFetchResult& aResult) {
                result = aResult;
                waited = clock.elapsed();
            },
            10000);
    });
    QCoreApplication::exec();
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(fetch));
    EXPECT_EQ(result.Status, TMinerFetchStatus::NoAccess);
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, 5000);
    EXPECT_TRUE(fetch.WasCancelled());

    // The application goes on working after its main loop has ended.
    FServer.SetMode(TTestHttpServer::TMode::Answer);
    FServer.SetPage(ServedPage("1: 30.061 MH/s (6)"));
    EXPECT_EQ(Fetch().Status, TMinerFetchStatus::Page);
}

} // namespace
