// The rig's statistics posts, without a window, to a real HTTP server on
// loopback that records every request byte for byte: the three bodies, the
// headers, the answers, dead and silent services, HTTPS, and the service
// password that is never said and never leaves this user's key.
#include "core/IniFile.h"
#include "device/EmulatedWatchdog.h"
#include "rig/ConfigFile.h"
#include "support/HostileHttpServer.h"
#include "support/RigFixture.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::ModeOf;
using testsupport::RequestBody;
using testsupport::RequestHeader;
using testsupport::TEmulatedWatchdog;
using testsupport::TRigFixture;
using testsupport::TTestHttpServer;

namespace {

const char kPassword[] = "Pa55 слово";
const QString kSent = QStringLiteral("Успешно отправлена статистика на сервер");
const QString kNotSent = QStringLiteral("Не удалось отправить статистику на сервер");
const QString kLogsNotSent =
    QStringLiteral("Не удалось отправить расширенную статистику на сервер");
const QString kGpusNotSent = QStringLiteral("Не удалось отправить статистику о GPU на сервер");
const QString kFailing = QStringLiteral("Статистика не отправляется на сервер: %1. Попытки "
                                        "продолжаются раз в минуту.");
const QString kWorksAgain = QStringLiteral("Статистика снова отправляется на сервер.");

// Threads of this process.
int ThreadCount() {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// The form encoding as Qt's own percent-encoder does it, to check ours by.
QByteArray Form(const QString& aText) {
    return aText.toUtf8().toPercentEncoding("* ", "~").replace(' ', '+');
}

QByteArray FormOf(std::initializer_list<std::pair<const char*, QString>> aFields) {
    QByteArray body;
    for (const auto& [name, value] : aFields)
        body += (body.isEmpty() ? "" : "&") + QByteArray(name) + '=' + Form(value);
    return body;
}

QByteArray Method(const QByteArray& aRequest) {
    for (const QByteArray& field : RequestBody(aRequest).split('&'))
        if (field.startsWith("method="))
            return field.mid(7);
    return {};
}

QByteArray RequestFor(const TTestHttpServer& aServer, const QByteArray& aMethod) {
    for (const QByteArray& request : aServer.Requests())
        if (Method(request) == aMethod)
            return request;
    return {};
}

class StatsTest : public ::testing::Test {
  protected:
    // A rig that posts to `aServiceName` with the password typed into
    // config.ini by hand.
    TRig& StartRig(const QString& aServiceName, int aIsSendToServer = 1) {
        F.Dir.Write("config.ini", QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\n"
                                                 "[EXPORT_WD_INFO]\nServiceName=%1\n"
                                                 "ServiceLogin=farm 7\nServicePass=%2\n"
                                                 "IsSendToServer=%3\n")
                                      .arg(aServiceName, QString::fromUtf8(kPassword))
                                      .arg(aIsSendToServer)
                                      .toUtf8());
        R = &F.Start();
        R->ClearLog();
        return *R;
    }
    QString Loopback(const TTestHttpServer& aServer) const {
        return QStringLiteral("127.0.0.1:") + aServer.PortText();
    }

    // Every post started so far has passed its result step.
    bool PostsEnded() const {
        const TThreadsCollection& table = R->ThreadCollection();
        return std::all_of(table.begin(), table.end(), [](const TThreadsCollectionItem& e) {
            return !e.ThSendInfo || e.NeedFreeMem;
        });
    }
    void WaitForPosts(int aTimeoutMs = 20000) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return PostsEnded(); }, aTimeoutMs));
    }
    int Workers() const {
        const TThreadsCollection& table = R->ThreadCollection();
        return static_cast<int>(std::count_if(table.begin(), table.end(),
                                              [](const auto& e) { return bool(e.ThSendInfo); }));
    }
    QStringList PostLines() const {
        QStringList lines = F.LogLines();
        lines.sort();
        return lines;
    }

    // A closed run (with a Cyrillic reason holding "/") and the run under way.
    void WriteJournal() {
        F.Dir.Write("13.12.2024.ini", QStringLiteral("[LOG_DATA]\nStartCount=1\nspl_0=_\n"
                                                     "StartTime_1=6:00:00\nRebootReson_1="
                                                     "Phoenix. Остановка/зависание\n"
                                                     "LastMinerLine_1=1: 0.000 MH/s\n")
                                          .toUtf8());
    }
    void AddAdapters() {
        TVideoDeviceItem amd;
        amd.Product = cProductAMD;
        amd.ModelName = QStringLiteral("rx 580");
        amd.GPUUsagePercent = 97;
        amd.GPUTemperature = 61;
        amd.GPUFrequance = 1150;
        amd.GPUMemFrequance = 2000;
        amd.GPUFanSpeed = 40;
        amd.GPUIsUsing = false;
        R->VideoList().Items = {amd};
        R->VideoList().AMD_Devices_Count = 1;
    }

    TRigFixture F;
    TRig* R = nullptr;
};

TEST_F(StatsTest, TheThreeRequestsGoOutByteForByte) {
    TTestHttpServer server;
    server.SetPage(R"({"success":1})", "application/json; charset=utf-8");
    WriteJournal();
    StartRig(Loopback(server));
    R->MakeLog(6, QString()); // the journal as read back while the run goes on
    AddAdapters();

    R->TSendWDInfoTimer();
    EXPECT_TRUE(R->TSendWDInfo.Enabled());
    WaitForPosts();
    ASSERT_EQ(server.RequestCount(), 3);

    const QString hash = R->WDHash();
    EXPECT_EQ(RequestBody(RequestFor(server, "addwdstatusinfo")),
              FormOf({{"login", "farm 7"},
                      {"pass", kPassword},
                      {"method", "addwdstatusinfo"},
                      {"WDHashCode", hash},
                      {"StartsCount", "1"}}));
    EXPECT_EQ(RequestBody(RequestFor(server, "wdloginfo")),
              FormOf({{"login", "farm 7"},
                      {"pass", kPassword},
                      {"method", "wdloginfo"},
                      {"hash", hash},
                      {"logs", R"({"logs":[{"Line":"1","STime":"2024-12-13 8:00:00",)"
                               R"("DWork":"2:00:00","RReson":"Phoenix. Остановка\/зависание",)"
                               R"("MinerLine":"1: 0.000 MH\/s"}]})"}}));
    EXPECT_EQ(RequestBody(RequestFor(server, "gpusinfo")),
              FormOf({{"login", "farm 7"},
                      {"pass", kPassword},
                      {"method", "gpusinfo"},
                      {"hash", hash},
                      {"gpus", R"({"gpus":[{"GPUName":"AMD RX 580","GPUUsagePrc":"97",)"
                               R"("GPUFrequance":"1150","GPUMemFrequance":"2000","GPUTemp":"61",)"
                               R"("GPUFanSpeed":"40","GPUIsUsing":"0","GPUIndexInList":"0",)"
                               R"("PRODUCT":"AMD","GPUStopPrc":"90","GPUStopDegrice":"50"}]})"}}));
    // The raw bytes of one: Cyrillic as UTF-8, "/" escaped before encoding.
    EXPECT_TRUE(RequestBody(RequestFor(server, "wdloginfo"))
                    .contains("%22RReson%22%3A%22Phoenix.+%D0%9E%D1%81%D1%82%D0%B0%D0%BD%D0%BE%D0"
                              "%B2%D0%BA%D0%B0%5C%2F%D0%B7"));

    for (const QByteArray& request : server.Requests()) {
        EXPECT_TRUE(request.startsWith("POST /hostprogramworker.php HTTP/1.1\r\n"));
        EXPECT_EQ(RequestHeader(request, "Host"), Loopback(server).toLatin1());
        EXPECT_EQ(RequestHeader(request, "Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(RequestHeader(request, "Accept"),
                  "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        EXPECT_EQ(RequestHeader(request, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_EQ(RequestHeader(request, "Content-Length").toInt(), RequestBody(request).size());
        EXPECT_EQ(RequestHeader(request, "Cookie"), "");
        EXPECT_EQ(RequestHeader(request, "Authorization"), "");
    }
    // Only the status request reports success.
    EXPECT_EQ(F.LogLines(), QStringList({kSent}));
    EXPECT_EQ(F.LogKind(0), ekInfo);

    // The next tick frees the three workers and reuses their entries.
    ASSERT_EQ(R->ThreadCollection().size(), 3u);
    R->TSendWDInfoTimer();
    EXPECT_EQ(R->ThreadCollection().size(), 3u);
    WaitForPosts();
    EXPECT_EQ(server.RequestCount(), 6);
}

TEST_F(StatsTest, EachAnswerGivesItsLineAndPostErrorsAreSaidOnceEachWay) {
    TTestHttpServer other;
    other.SetPage(R"({"success":1})");
    const struct {
        const char* Name;
        QByteArray Response;
        QStringList Lines; // in any order
    } cases[] = {
        {"marker in capitals", TTestHttpServer::HttpResponse(200, R"({"SUCCESS":1})"), {kSent}},
        {"space after the colon",
         TTestHttpServer::HttpResponse(200, R"({"success": 1})"),
         {kGpusNotSent, kNotSent, kLogsNotSent}},
        {"empty body",
         TTestHttpServer::HttpResponse(200, ""),
         {kGpusNotSent, kNotSent, kLogsNotSent}},
        // Post errors write nothing each; the first says once that posts fail.
        {"error status",
         TTestHttpServer::HttpResponse(500, R"({"success":1})"),
         {kFailing.arg("сервер ответил с кодом HTTP 500")}},
        {"redirect",
         "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + other.PortText().toLatin1() +
             "/hostprogramworker.php\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         {}},
        {"answer over 1 MB",
         TTestHttpServer::HttpResponse(200, R"({"success":1})" + QByteArray(1024 * 1024, ' ')),
         {}},
        {"broken answer", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\":1", {}},
        {"working again",
         TTestHttpServer::HttpResponse(200, R"({"success":1})"),
         {kWorksAgain, kSent}},
    };
    TTestHttpServer server;
    WriteJournal();
    StartRig(Loopback(server));
    R->MakeLog(6, QString());
    AddAdapters();
    for (const auto& c : cases) {
        server.SetResponse(c.Response);
        R->ClearLog();
        R->TSendWDInfoTimer();
        WaitForPosts();
        QStringList expected = c.Lines;
        expected.sort();
        EXPECT_EQ(PostLines(), expected) << c.Name;
    }
    EXPECT_EQ(server.RequestCount(), 3 * static_cast<int>(std::size(cases)));
    EXPECT_EQ(other.RequestCount(), 0); // redirects are not followed
    EXPECT_EQ(R->ThreadCollection().size(), 3u);
}

TEST_F(StatsTest, ARefusedConnectionIsSaidOnceAndItsEntryIsFreed) {
    const QStringList said = {kFailing.arg("сервер отклонил соединение")};
    StartRig(QStringLiteral("127.0.0.1:%1").arg(testsupport::UnusedLoopbackPort()));
    R->TSendWDInfoTimer();
    ASSERT_EQ(R->ThreadCollection().size(), 1u); // no journal, no adapters: status only
    WaitForPosts();
    EXPECT_EQ(F.LogLines(), said);
    EXPECT_EQ(F.LogKind(0), ekError);
    EXPECT_TRUE(R->ThreadCollection()[0].NeedFreeMem);
    EXPECT_TRUE(R->ThreadCollection()[0].ThSendInfo->PostData().isEmpty());
    R->TSendWDInfoTimer();
    EXPECT_EQ(R->ThreadCollection().size(), 1u);
    WaitForPosts();
    EXPECT_EQ(F.LogLines(), said);
}

TEST_F(StatsTest, ASilentServiceEndsEachPostAtTheBoundWhileTheHeartbeatGoesOn) {
    ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
    TEmulatedWatchdog bus;
    bus.AddDevice();
    TTestHttpServer server;
    server.SetMode(TTestHttpServer::TMode::NeverAnswer);
    F.StatsPostTimeoutMs = 3000;
    WriteJournal();
    StartRig(Loopback(server));
    R->MakeLog(6, QString());
    AddAdapters();

    // The heartbeat as its timer drives it, counting the beats that go out
    // while all three posts hang.
    int beatsWhilePosting = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const size_t before = bus.Requests().size();
        R->TPingWDTimer();
        if (bus.Requests().size() == before + 1 && Workers() == 3 && !PostsEnded())
            ++beatsWhilePosting;
    });
    heartbeat.start(1000);
    R->TSendWDInfoTimer();
    EXPECT_FALSE(PostsEnded()); // the tick did not wait
    WaitForPosts(30000);
    heartbeat.stop();
    EXPECT_GE(beatsWhilePosting, 2);
    EXPECT_EQ(server.RequestCount(), 3);
    EXPECT_FALSE(F.LogLines().contains(kNotSent));
    EXPECT_EQ(F.LogLines().filter("Статистика не отправляется").size(), 1);
    EXPECT_TRUE(F.LogLines().contains(kFailing.arg("сервер не ответил за 3 с")));

    // Tick after tick against the silent service: the table holds what is
    // in flight, not the history.
    F.StatsPostTimeoutMs = 200;
    StartRig(Loopback(server));
    R->TSendWDInfoTimer();
    const size_t perTick = R->ThreadCollection().size();
    EXPECT_EQ(perTick, 2u); // the status and the journal
    for (int tick = 0; tick < 12; ++tick) {
        WaitForPosts();
        R->TSendWDInfoTimer();
    }
    WaitForPosts();
    EXPECT_EQ(R->ThreadCollection().size(), perTick);
    EXPECT_EQ(F.LogLines(), QStringList({kFailing.arg("сервер не ответил за 200 мс")}));
}

// Services that never let an answer end by itself, streaming as fast as
// loopback goes: each post is cut off where it runs as soon as the answer
// passes what it may be, long before its bound, and its thread ends. No post
// writes a line of its own; that posts fail is said once.
TEST_F(StatsTest, AnAnswerThatNeverEndsIsCutOffAsItsBytesArrive) {
    using TMode = testsupport::THostileHttpServer::TMode;
    const struct {
        const char* Name;
        TMode Mode;
        QString Reason;
    } cases[] = {
        {"a header that never ends", TMode::EndlessHeader,
         "ответ сервера оборван или не по протоколу HTTP (заголовки ответа длиннее 65536 байт)"},
        {"header lines without end", TMode::EndlessHeaderLines,
         "ответ сервера оборван или не по протоколу HTTP (заголовки ответа длиннее 65536 байт)"},
        {"a chunked body without end", TMode::EndlessChunked, "ответ сервера больше 1048576 байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::THostileHttpServer server(c.Mode);
        ASSERT_TRUE(server.IsListening());
        F.StatsPostTimeoutMs = 600000; // the bound plays no part here
        WriteJournal();
        StartRig(server.Address());
        R->MakeLog(6, QString());
        AddAdapters();
        const int threadsBefore = ThreadCount();
        for (int tick = 0; tick < 3; ++tick) {
            R->TSendWDInfoTimer();
            WaitForPosts(60000);
        }
        EXPECT_EQ(server.Connections(), 9);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.ClosedByClient() == 9; }, 20000));
        EXPECT_EQ(F.LogLines(), QStringList({kFailing.arg(c.Reason)}));
        // Each post read about what its cap allows, not what was sent.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= threadsBefore; }, 20000))
            << ThreadCount() << " threads, " << threadsBefore << " before";
    }
}

// Closing the rig while posts hang (a silent service with a long bound) ends
// them all at once and waits for none of them.
TEST_F(StatsTest, ClosingEndsEveryPostAtOnce) {
    testsupport::THostileHttpServer server(testsupport::THostileHttpServer::TMode::Silent);
    F.StatsPostTimeoutMs = 600000;
    WriteJournal();
    StartRig(server.Address());
    R->MakeLog(6, QString());
    AddAdapters();
    R->TSendWDInfoTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() == 3; }, 10000));
    R->Close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.ClosedByClient() == 3; }, 5000))
        << server.ClosedByClient() << " closed, " << server.Requests() << " requests";
    QTest::qWait(100);
    EXPECT_EQ(F.LogLines(), QStringList()); // cancelled posts say nothing

    // A rig dropped while posting does not wait for its posts either.
    const int threadsBefore = ThreadCount();
    StartRig(server.Address());
    R->TSendWDInfoTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() == 5; }, 10000));
    QElapsedTimer dropping;
    dropping.start();
    R = &F.Restart();
    EXPECT_LT(dropping.elapsed(), 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.ClosedByClient() == 5; }, 5000))
        << server.ClosedByClient() << " closed, " << server.Requests() << " requests";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= threadsBefore; }, 5000));
}

TEST_F(StatsTest, SwitchedOffATickSendsNothingAndSwitchingOnTakesEffectAtTheNext) {
    TTestHttpServer server;
    server.SetPage(R"({"success":1})");
    StartRig(Loopback(server), 0);
    R->TSendWDInfoTimer();
    QTest::qWait(200);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_TRUE(R->ThreadCollection().empty());
    EXPECT_TRUE(R->TSendWDInfo.Enabled());
    EXPECT_EQ(F.LogLines(), QStringList());

    R->SetSwitch(&TConfigFields::FIsSendToServer, 1);
    EXPECT_TRUE(F.Config().contains("IsSendToServer=1"));
    R->TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(F.LogLines(), QStringList({kSent}));

    R->SetSwitch(&TConfigFields::FIsSendToServer, 0);
    R->TSendWDInfoTimer();
    QTest::qWait(200);
    EXPECT_EQ(server.RequestCount(), 1);
}

// A self-signed certificate for 127.0.0.1, made by openssl for this test.
struct TTestCertificate {
    QSslCertificate Certificate;
    QSslKey Key;
};

TTestCertificate MakeCertificate(const testsupport::TTempDir& aDir) {
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              aDir.File("key.pem"), "-out", aDir.File("cert.pem")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {QSslCertificate(), QSslKey()};
    return {QSslCertificate(aDir.Read("cert.pem")), QSslKey(aDir.Read("key.pem"), QSsl::Ec)};
}

TEST_F(StatsTest, HttpsVerifiesTheServersCertificate) {
    testsupport::TTempDir certDir;
    const TTestCertificate cert = MakeCertificate(certDir);
    ASSERT_FALSE(cert.Certificate.isNull()) << "openssl could not make a certificate";
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert.Certificate);
    tls.setPrivateKey(cert.Key);
    TTestHttpServer server(tls);
    server.SetPage(R"({"success":1})");
    StartRig(QStringLiteral("https://127.0.0.1:") + server.PortText());

    // Not trusted: the handshake fails, nothing is sent, and the reason is
    // said once.
    R->TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_EQ(server.RequestCount(), 0);
    ASSERT_EQ(F.LogLines().size(), 1);
    EXPECT_TRUE(F.LogLines()[0].startsWith(
        "Статистика не отправляется на сервер: сертификат сервера не принят ("))
        << F.LogLines()[0].toStdString();

    // Trusted as a certificate authority of this machine would be.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(cert.Certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    R->TSendWDInfoTimer();
    WaitForPosts();
    QSslConfiguration::setDefaultConfiguration(before);
    ASSERT_EQ(server.RequestCount(), 1);
    EXPECT_TRUE(server.LastRequest().startsWith("POST /hostprogramworker.php HTTP/1.1\r\n"));
    EXPECT_TRUE(RequestBody(server.LastRequest()).startsWith("login=farm+7&pass=Pa55+%D1%81"));
    EXPECT_EQ(F.LogLines().mid(1), QStringList({kWorksAgain, kSent}));
}

TEST_F(StatsTest, ThePasswordIsSealedAtStartAndNeverShown) {
    TTestHttpServer server;
    server.SetPage(R"({"success":1})");
    F.Dir.Write("config.ini", QStringLiteral("[EXPORT_WD_INFO]\nServiceName=%1\nServicePass=%2\n"
                                             "IsSendToServer=1\n[SETTINGS]\nIsSetInStartUp=0\n")
                                  .arg(Loopback(server), QString::fromUtf8(kPassword))
                                  .toUtf8());
    ASSERT_EQ(::chmod(F.Dir.File("config.ini").toUtf8().constData(), 0644), 0);
    TRig& rig = F.Start();
    R = &rig;
    EXPECT_TRUE(F.LogLines().contains(
        "Пароль сервера статистики сохранён в config.ini в защищённом виде."));
    EXPECT_FALSE(F.Config().contains(QString::fromUtf8(kPassword)));
    EXPECT_TRUE(F.Config().contains("ServicePass=sealed:"));
    EXPECT_EQ(ModeOf(F.Dir.File("config.ini")), 0600u);
    EXPECT_EQ(ModeOf(F.Dir.File("xdg/vartek/service.key")), 0600u);
    EXPECT_EQ(ModeOf(F.Dir.File("xdg/vartek")), 0700u);

    // Any later save keeps the file owner-only.
    rig.SetIsPingInternet(1);
    EXPECT_EQ(ModeOf(F.Dir.File("config.ini")), 0600u);

    // No line the rig says holds the password.
    rig.TSendWDInfoTimer();
    WaitForPosts();
    ASSERT_EQ(server.RequestCount(), 1);
    for (const testsupport::TSaidLine& line : F.Said())
        EXPECT_FALSE(line.Text.contains("Pa55")) << line.Text.toStdString();
    for (const QString& journal : QDir(F.Dir.Path()).entryList({"*.ini"}))
        EXPECT_FALSE(F.Dir.Read(journal).contains("Pa55")) << journal.toStdString();

    // The same user starts again: the password opens without a word.
    const QByteArray sealed = F.Dir.Read("config.ini");
    StartRig(Loopback(server));
    EXPECT_EQ(F.LogLines().filter("Пароль").size(), 0);
    R->TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_TRUE(RequestBody(server.LastRequest()).contains("&pass=Pa55+%D1%81"));
}

TEST_F(StatsTest, APasswordThatCannotBeReadAsTextIsNotSealed) {
    // Not UTF-8, and 0x98 is no character in Windows-1251 either.
    const QByteArray config = "[SETTINGS]\nIsSetInStartUp=0\n[EXPORT_WD_INFO]\nServicePass=ab\x98"
                              "\nWDHash=0123456789abcdef0123456789abcdef\n";
    F.Dir.Write("config.ini", config);
    R = &F.Start();
    EXPECT_EQ(F.LogLines().filter("нечитаемые символы").size(), 1);
    EXPECT_FALSE(F.Dir.Read("config.ini").contains("ServicePass=sealed:"));
}

// A config.ini brought over from a Windows install (Windows-1251, CRLF)
// whose password the Windows program protected for its own account: that
// value cannot be opened here, so it is neither sealed nor sent; one red line
// says how to set the password again, and the file stays as it was.
TEST_F(StatsTest, APasswordProtectedByWindowsIsAskedForAgainAndNeverSent) {
    TTestHttpServer server;
    server.SetPage(R"({"success":1})");
    QFile fixture(QStringLiteral(VARTEK_WINDOWS_DPAPI_CONFIG));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray config = fixture.readAll();
    ASSERT_TRUE(config.contains("ServicePass=AQAAANCMnd8B"));
    config.replace("ServiceName=stats.example.org", "ServiceName=" + Loopback(server).toLatin1());
    F.Dir.Write("config.ini", config);
    R = &F.Start();

    const QStringList red = F.LogLines().filter("защищён программой для Windows");
    ASSERT_EQ(red.size(), 1) << F.LogLines().join('\n').toStdString();
    EXPECT_EQ(red[0], QStringLiteral("Пароль сервера статистики в config.ini защищён программой "
                                     "для Windows и здесь не читается. Задайте его заново: vartek "
                                     "--dir %1 --set-service-password; до тех пор статистика не "
                                     "отправляется.")
                          .arg(F.Dir.Path()));
    EXPECT_EQ(F.LogKind(F.LogLines().indexOf(red[0])), ekError);
    EXPECT_EQ(F.LogLines().filter("защищённом виде").size(), 0);
    R->TSendWDInfoTimer();
    QTest::qWait(300);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_TRUE(R->ThreadCollection().empty());
    EXPECT_EQ(F.Dir.Read("config.ini"), config);
    EXPECT_EQ(R->ServiceLogin(), QStringLiteral("ферма 7"));

    // Set again with --set-service-password, it is sealed and sent.
    ASSERT_TRUE(StoreServicePassword(F.Dir.File("config.ini"), "fresh", nullptr));
    R = &F.Restart();
    EXPECT_EQ(F.LogLines().filter("защищён программой для Windows").size(), 0);
    R->TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_TRUE(RequestBody(server.LastRequest()).contains("&pass=fresh&"));
    // The comments in the Windows code page stay byte for byte.
    EXPECT_TRUE(F.Dir.Read("config.ini").startsWith(config.left(config.indexOf('\n') + 1)));
}

TEST_F(StatsTest, APasswordSealedWithAnotherKeyIsAskedForAgainAndNeverSent) {
    TTestHttpServer server;
    server.SetPage(R"({"success":1})");
    StartRig(Loopback(server));
    const QByteArray sealedHere = F.Dir.Read("config.ini");

    // The same config.ini under another user's (or machine's) key; the
    // fixture puts the variable back.
    qputenv("XDG_CONFIG_HOME", F.Dir.File("elsewhere").toUtf8());
    R = &F.Restart();
    const QStringList red = F.LogLines().filter("Не удалось расшифровать пароль");
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red[0].contains("Задайте пароль заново"));
    EXPECT_EQ(F.LogKind(F.LogLines().indexOf(red[0])), ekError);
    R->TSendWDInfoTimer();
    QTest::qWait(300);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_TRUE(R->ThreadCollection().empty());
    // The value stays as it was, for the key it belongs to.
    EXPECT_EQ(F.Dir.Read("config.ini"), sealedHere);

    // Set again for this user, it is sent.
    ASSERT_TRUE(StoreServicePassword(F.Dir.File("config.ini"), "fresh", nullptr));
    R = &F.Restart();
    EXPECT_EQ(F.LogLines().filter("Не удалось расшифровать пароль").size(), 0);
    R->TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_TRUE(RequestBody(server.LastRequest()).contains("&pass=fresh&"));
}

} // namespace
