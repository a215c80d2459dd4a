// Farm monitoring in the real program, headless on an emulated rig (a
// watchdog and two Radeon cards run by amdgpu), watched by the real
// Prometheus and a recording webhook receiver, all on loopback. Hostile
// clients against the endpoint leave the heartbeat at one tick; a card
// that goes idle shows in Prometheus' query API as a card down and a paused
// heartbeat, and reaches the receiver with the journal's reason.
#include "support/NetNamespace.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using testsupport::RequestBody;
using testsupport::TTempDir;
using testsupport::TTestHttpServer;

namespace {

// The clock of the rig tool's request times.
qint64 MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One HTTP/1.0 request to loopback; the whole answer.
QByteArray Http(quint16 aPort, const QByteArray& aRequest, int aMs = 5000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, aPort);
    if (!socket.waitForConnected(aMs))
        return {};
    socket.write(aRequest);
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < aMs) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

QByteArray Body(const QByteArray& aAnswer) {
    const qsizetype end = aAnswer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : aAnswer.mid(end + 4);
}

// The value Prometheus' query API gives for an instant query; empty when
// it has no such series (yet).
QString Query(quint16 aPrometheus, const QString& aQuery) {
    const QByteArray target = "/api/v1/query?query=" + QUrl::toPercentEncoding(aQuery);
    const QJsonObject reply =
        QJsonDocument::fromJson(Body(Http(aPrometheus, "GET " + target + " HTTP/1.0\r\n\r\n")))
            .object();
    const QJsonArray result = reply.value("data").toObject().value("result").toArray();
    if (result.size() != 1)
        return {};
    return result[0].toObject().value("value").toArray().at(1).toString();
}

class MonitoringEndToEndTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (QProcess* p : {&Prometheus, &Rig})
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
                p->waitForFinished(10000);
            }
    }
    // Waits, serving the receiver meanwhile, until aDone holds.
    bool Until(const std::function<bool()>& aDone, int aMs = 60000) {
        return QTest::qWaitFor(
            [&] {
                Out += QString::fromUtf8(Rig.readAllStandardOutput());
                return aDone();
            },
            aMs);
    }
    void Signal(int aSignal) { ::kill(static_cast<pid_t>(Rig.processId()), aSignal); }
    // The real program, headless on Dir, under an emulated watchdog whose
    // requests go to requests.txt; aRigArgs go to the emulation before them.
    void StartRig(const QStringList& aRigArgs, const QMap<QString, QString>& aEnv) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_CONFIG_HOME", Dir.File("xdg"));
        for (auto it = aEnv.begin(); it != aEnv.end(); ++it)
            env.insert(it.key(), it.value());
        Rig.setProcessEnvironment(env);
        Rig.start(VARTEK_EMULATED_RIG,
                  aRigArgs + QStringList{"--requests", Dir.File("requests.txt"), "--",
                                         VARTEK_EXECUTABLE, "--headless", "--dir", Dir.Path()});
    }

    TTempDir Dir;
    QProcess Rig;
    QProcess Prometheus;
    QString Out;
    TTestHttpServer Receiver;
};

TEST_F(MonitoringEndToEndTest, PrometheusSeesAnIdleCardAndAPausedHeartbeat) {
    Receiver.SetPage("ok");
    const quint16 port = testsupport::UnusedLoopbackPort();
    Dir.Write("config.ini",
              QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\nIsGPUMonitoringAMD=1\n"
                             "[METRICS]\nEnabled=1\nAddress=127.0.0.1\nPort=%1\n"
                             "[NOTIFY]\nWebhookURL=http://127.0.0.1:%2/bot42:TOKEN-e2e/send\n")
                  .arg(port)
                  .arg(Receiver.Port())
                  .toUtf8());
    StartRig({"--amdgpu", "2"}, {{"VARTEK_TEST_GPU_WATCH_MS", "1000"}});
    ASSERT_TRUE(Rig.waitForStarted());
    ASSERT_TRUE(Until([&] {
        return Out.contains(
                   QStringLiteral("Метрики Prometheus: http://127.0.0.1:%1/metrics").arg(port)) &&
               Out.contains(QStringLiteral("2 #1 AMD RX-580 занята 100"));
    })) << Out.toStdString();

    // promtool reads the endpoint's text as Prometheus would.
    const QByteArray text = Body(Http(port, "GET /metrics HTTP/1.1\r\nHost: rig\r\n\r\n"));
    ASSERT_TRUE(text.contains("vartek_build_info{version=\"4.5\"} 1\n")) << text.toStdString();
    QProcess promtool;
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted());
    promtool.write(text);
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().toStdString()
                                      << promtool.readAllStandardError().toStdString();

    // Hostile clients while the heartbeat runs: a crowd, garbage, endless
    // headers, and a slowloris that sends a byte a second.
    const qint64 hostileFrom = MonotonicMs();
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    QTcpSocket endless;
    endless.connectToHost(QHostAddress::LocalHost, port);
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(5000) && endless.waitForConnected(5000) &&
                garbage.waitForConnected(5000));
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 100; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QElapsedTimer hostile;
    hostile.start();
    int slowBytes = 0;
    Until([&] {
        if (garbage.state() == QAbstractSocket::ConnectedState)
            garbage.write(QByteArray(4096, '\xff'));
        if (endless.state() == QAbstractSocket::ConnectedState)
            endless.write("GET /metrics HTTP/1.1\r\nX: " + QByteArray(4096, 'x'));
        if (slow.state() == QAbstractSocket::ConnectedState && hostile.elapsed() / 1000 > slowBytes)
            slow.write(QByteArray(1, "GET /metrics HTTP/1.1\r\n"[slowBytes++ % 23]));
        return hostile.elapsed() > 7000;
    });
    const qint64 hostileTo = MonotonicMs();
    EXPECT_EQ(slow.state(), QAbstractSocket::UnconnectedState); // cut at 5 s
    crowd.clear();
    EXPECT_TRUE(Out.contains(QStringLiteral("не прислал запрос за 5 с")));
    EXPECT_TRUE(Out.contains(QStringLiteral("длиннее 8192 байт")));
    EXPECT_TRUE(Out.contains(QStringLiteral("уже открыто 8 соединений")));
    const QList<qint64> beats = testsupport::RigHeartbeatTimes(Dir.Read("requests.txt"));
    qint64 longest = 0;
    int during = 0;
    for (int i = 1; i < beats.size(); ++i)
        if (beats[i] >= hostileFrom && beats[i - 1] <= hostileTo) {
            longest = std::max(longest, beats[i] - beats[i - 1]);
            ++during;
        }
    EXPECT_GE(during, 6);
    EXPECT_LT(longest, 1500) << "the heartbeat's largest gap under hostile clients";
    ASSERT_TRUE(Until(
        [&] {
            return Body(Http(port, "GET /metrics HTTP/1.0\r\n\r\n")).contains("vartek_build_info");
        },
        10000));

    // The real Prometheus scrapes it every second.
    const quint16 promPort = testsupport::UnusedLoopbackPort();
    Dir.Write("prometheus.yml", QStringLiteral("global:\n  scrape_interval: 1s\n"
                                               "scrape_configs:\n  - job_name: vartek\n"
                                               "    static_configs:\n"
                                               "      - targets: ['127.0.0.1:%1']\n")
                                    .arg(port)
                                    .toUtf8());
    Prometheus.setProcessChannelMode(QProcess::MergedChannels);
    Prometheus.setStandardOutputFile(Dir.File("prometheus.log"));
    Prometheus.start("prometheus",
                     {"--config.file=" + Dir.File("prometheus.yml"),
                      "--storage.tsdb.path=" + Dir.File("tsdb"),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort)});
    ASSERT_TRUE(Prometheus.waitForStarted());
    ASSERT_TRUE(Until([&] { return Query(promPort, "vartek_heartbeat_paused") == "0"; }))
        << Dir.Read("prometheus.log").toStdString();
    EXPECT_EQ(Query(promPort, R"(vartek_gpu_down{index="0",vendor="AMD",model="rx-580"})"), "0");
    EXPECT_EQ(Query(promPort, R"(vartek_gpu_load_percent{index="1"})"), "100");
    EXPECT_EQ(Query(promPort, R"(vartek_gpu_temperature_celsius{index="1"})"), "64");
    EXPECT_EQ(Query(promPort, R"(vartek_gpu_power_watts{index="1"})"), "97");
    EXPECT_EQ(Query(promPort, R"(vartek_check_enabled{check="gpu"})"), "1");
    EXPECT_EQ(Query(promPort, "vartek_device_present"), "1");
    EXPECT_EQ(Query(promPort, "vartek_starts_today"), "1");
    EXPECT_EQ(Query(promPort, R"(up{job="vartek"})"), "1");

    // Card 0 goes idle: Prometheus sees it down and the heartbeat paused.
    Signal(SIGUSR1);
    ASSERT_TRUE(Until([&] {
        return Query(promPort, R"(vartek_gpu_down{index="0"})") == "1" &&
               Query(promPort, "vartek_heartbeat_paused") == "1";
    })) << Out.toStdString();
    EXPECT_EQ(Query(promPort, R"(vartek_gpu_load_percent{index="0"})"), "0");
    EXPECT_EQ(Query(promPort, R"(vartek_check_down{check="gpu"})"), "1");

    // The receiver has the pause with the journal's reason.
    const QByteArray paused =
        QStringLiteral(R"("event":"paused","reason":"GPU #0 AMD RX-580 usage is 0, GPU: 1340, )"
                       R"x(Temp: 64 C° (PCI 0000:01:00.0)"})x")
            .toUtf8();
    ASSERT_TRUE(Until([&] {
        for (const QByteArray& r : Receiver.Requests())
            if (RequestBody(r).endsWith(paused))
                return true;
        return false;
    })) << Receiver.RequestCount();
    for (const QByteArray& r : Receiver.Requests())
        EXPECT_TRUE(RequestBody(r).startsWith(
            QStringLiteral(R"({"rig":"%1","time":")").arg(QSysInfo::machineHostName()).toUtf8()));
    Signal(SIGUSR2);
    ASSERT_TRUE(Until(
        [&] { return RequestBody(Receiver.LastRequest()).contains(R"("event":"resumed")"); }));

    Signal(SIGTERM);
    ASSERT_TRUE(Rig.waitForFinished(10000));
    Out += QString::fromUtf8(Rig.readAllStandardOutput());
    EXPECT_EQ(Rig.exitCode(), 0);
    EXPECT_FALSE(Out.contains(QStringLiteral("TOKEN")));
    EXPECT_FALSE(QString::fromUtf8(Dir.Read("config.ini")).contains(QStringLiteral("TOKEN")));
}

// An internet probe that cannot run (an address ping must not be given) in
// the real program: one red line, the rig fed, no internet reason in the
// journal, and the state in the metrics and at the receiver.
TEST_F(MonitoringEndToEndTest, AProbeThatCannotRunLeavesTheRigFedAndSaysSo) {
    Receiver.SetPage("ok");
    const quint16 port = testsupport::UnusedLoopbackPort();
    Dir.Write("config.ini",
              QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=1\nPingIPAddress=-t\n"
                             "[METRICS]\nEnabled=1\nAddress=127.0.0.1\nPort=%1\n"
                             "[NOTIFY]\nWebhookURL=http://127.0.0.1:%2/hook\n")
                  .arg(port)
                  .arg(Receiver.Port())
                  .toUtf8());
    StartRig({}, {{"VARTEK_TEST_PING_MS", "1000"}});
    ASSERT_TRUE(Rig.waitForStarted());
    const QString refused =
        QStringLiteral("0 Internet. Проверка не выполнена: адрес «-t» не передан ping");
    ASSERT_TRUE(Until([&] { return Out.contains(refused); })) << Out.toStdString();
    ASSERT_TRUE(Until([&] {
        for (const QByteArray& r : Receiver.Requests())
            if (RequestBody(r).contains(R"("event":"check_error","reason":"Internet. Проверка не )"
                                        R"(выполнена: адрес «-t»)"))
                return true;
        return false;
    })) << Receiver.RequestCount();

    // Several probes later: still fed, said once, nothing journalled.
    const int beatsBefore = testsupport::RigHeartbeatTimes(Dir.Read("requests.txt")).size();
    QElapsedTimer waited;
    waited.start();
    Until([&] { return waited.elapsed() > 4500; });
    EXPECT_GE(testsupport::RigHeartbeatTimes(Dir.Read("requests.txt")).size(), beatsBefore + 3);
    EXPECT_EQ(Out.count(refused), 1) << Out.toStdString();
    EXPECT_FALSE(Out.contains(QStringLiteral("Пинг приостановлен!"))) << Out.toStdString();
    const QByteArray text = Body(Http(port, "GET /metrics HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(text.contains("vartek_check_error{check=\"internet\"} 1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("vartek_check_down{check=\"internet\"} 0\n"));
    EXPECT_TRUE(text.contains("vartek_heartbeat_paused 0\n"));
    for (const QString& name : QDir(Dir.Path()).entryList({"??.??.????.ini"}, QDir::Files))
        EXPECT_FALSE(Dir.Read(name).contains("Internet.")) << Dir.Read(name).toStdString();

    Signal(SIGTERM);
    ASSERT_TRUE(Rig.waitForFinished(10000));
}

// The real program on a machine without ping (inside a namespace whose
// system ping is covered by /dev/null): one red line, the rig fed, no
// internet reason in the journal.
TEST_F(MonitoringEndToEndTest, WithoutPingTheRigIsFed) {
    VARTEK_RUN_WITHOUT_PING();
    Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=1\n"
                            "PingIPAddress=127.0.0.1\n");
    StartRig({}, {{"VARTEK_TEST_PING_MS", "1000"}});
    ASSERT_TRUE(Rig.waitForStarted());
    const QString missing =
        QStringLiteral("0 Internet. Проверка не выполнена: программа ping не найдена.");
    ASSERT_TRUE(Until([&] { return Out.contains(missing); })) << Out.toStdString();
    const int beatsBefore = testsupport::RigHeartbeatTimes(Dir.Read("requests.txt")).size();
    QElapsedTimer waited;
    waited.start();
    Until([&] { return waited.elapsed() > 4500; });
    EXPECT_GE(testsupport::RigHeartbeatTimes(Dir.Read("requests.txt")).size(), beatsBefore + 3);
    EXPECT_EQ(Out.count(missing), 1) << Out.toStdString();
    EXPECT_FALSE(Out.contains(QStringLiteral("Пинг приостановлен!"))) << Out.toStdString();
    for (const QString& name : QDir(Dir.Path()).entryList({"??.??.????.ini"}, QDir::Files))
        EXPECT_FALSE(Dir.Read(name).contains("RebootReson")) << Dir.Read(name).toStdString();
    Signal(SIGTERM);
    ASSERT_TRUE(Rig.waitForFinished(10000));
}

// At boot the farm's address may come up after the program. Inside a network
// namespace of its own, the real program is told to listen on an address
// that is not there yet; it appears 8 s after the start, and the endpoint
// listens within 10 s of that, with one red line before and one blue line
// after, the watchdog fed all along.
TEST(MonitoringEndToEndNetNsTest, AnAddressThatAppearsAfterTheStartIsListenedOnWithinTenSeconds) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    const auto ip = [](const QStringList& aArgs) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("ip", aArgs);
        const bool done = p.waitForFinished(10000) && p.exitCode() == 0;
        return done ? QString()
                    : QString::fromLocal8Bit(p.readAll()) + " (ip " + aArgs.join(' ') + ")";
    };
    ASSERT_EQ(ip({"link", "set", "lo", "up"}), QString());
    // A documentation address, on this namespace's loopback only.
    const QString farm = QStringLiteral("198.51.100.7");
    TTempDir dir;
    dir.Write("config.ini", QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\n"
                                           "[METRICS]\nEnabled=1\nAddress=%1\nPort=9932\n")
                                .arg(farm)
                                .toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
    QProcess rig;
    rig.setProcessEnvironment(env);
    QElapsedTimer sinceStart;
    rig.start(VARTEK_EMULATED_RIG, {"--requests", dir.File("requests.txt"), "--", VARTEK_EXECUTABLE,
                                    "--headless", "--dir", dir.Path()});
    ASSERT_TRUE(rig.waitForStarted());
    sinceStart.start();
    QString out;
    const auto until = [&](const std::function<bool()>& aDone, int aMs) {
        return QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(rig.readAllStandardOutput());
                return aDone();
            },
            aMs);
    };
    const QString red = QStringLiteral("Не удалось открыть адрес метрик %1:9932").arg(farm);
    const QString blue = QStringLiteral("Метрики Prometheus: http://%1:9932/metrics").arg(farm);
    ASSERT_TRUE(until([&] { return out.contains(red); }, 8000)) << out.toStdString();
    // The address appears 8 s after the start.
    ASSERT_TRUE(until([&] { return sinceStart.elapsed() >= 8000; }, 9000));
    EXPECT_FALSE(out.contains(blue));

    ASSERT_EQ(ip({"address", "add", farm + "/32", "dev", "lo"}), QString());
    QElapsedTimer sinceAddress;
    sinceAddress.start();
    const qint64 appearedAt = MonotonicMs();
    const auto scrape = [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(farm), 9932);
        if (!socket.waitForConnected(200))
            return QByteArray();
        socket.write("GET /metrics HTTP/1.0\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(2000))
            answer += socket.readAll();
        return answer + socket.readAll();
    };
    QByteArray answer;
    ASSERT_TRUE(until(
        [&] {
            answer = scrape();
            return !answer.isEmpty();
        },
        15000))
        << out.toStdString();
    const qint64 listenedAfterMs = sinceAddress.elapsed();
    EXPECT_LE(listenedAfterMs, 10000) << "ms from the address appearing to the first answer";
    std::printf("listened %lld ms after the address appeared (%lld ms after the start)\n",
                static_cast<long long>(listenedAfterMs),
                static_cast<long long>(sinceStart.elapsed()));
    EXPECT_TRUE(Body(answer).contains("vartek_build_info{version=\"4.5\"} 1\n"))
        << answer.toStdString();
    ASSERT_TRUE(until([&] { return out.contains(blue); }, 5000)) << out.toStdString();
    EXPECT_EQ(out.count(red), 1) << out.toStdString();
    EXPECT_EQ(out.count(blue), 1) << out.toStdString();

    ::kill(static_cast<pid_t>(rig.processId()), SIGTERM);
    ASSERT_TRUE(rig.waitForFinished(10000));
    EXPECT_EQ(rig.exitCode(), 0);
    // Fed from the start to the end: a start that is slow (a sanitizer
    // build) costs a beat or two at the front, which the gaps do not judge.
    const QList<qint64> beats = testsupport::RigHeartbeatTimes(dir.Read("requests.txt"));
    ASSERT_GE(beats.size(), 5);
    qint64 longest = 0;
    for (int i = 1; i < beats.size(); ++i)
        longest = std::max(longest, beats[i] - beats[i - 1]);
    EXPECT_LT(longest, 1500) << "the heartbeat's largest gap";
    EXPECT_GT(beats.back(), appearedAt);
}

} // namespace
