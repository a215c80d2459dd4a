// Farm monitoring as the rig runs it, without a window, over an emulated
// watchdog: the metrics endpoint as the owner switches it, what a scrape
// reads of the rig's state, clients that misbehave, and the notifications a
// recording receiver on loopback gets, with the receiver's address never
// said or stored in the clear.
#include "device/EmulatedWatchdog.h"
#include "support/RigFixture.h"
#include "support/TestHttpServer.h"
#include "support/TimerDriver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using testsupport::RequestBody;
using testsupport::TEmulatedWatchdog;
using testsupport::TRigFixture;
using testsupport::TTestHttpServer;

namespace {

const QByteArray kScrape = "GET /metrics HTTP/1.1\r\nHost: rig\r\n\r\n";

// One request, its whole answer (the endpoint closes after it).
QByteArray Ask(quint16 aPort, const QByteArray& aRequest = kScrape) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, aPort);
    (void)QTest::qWaitFor(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return {};
    socket.write(aRequest);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return answer + socket.readAll();
}

QByteArray Body(const QByteArray& aAnswer) {
    const qsizetype end = aAnswer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : aAnswer.mid(end + 4);
}

class MonitoringTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()); }

    TRig& Start(const QString& aConfig) {
        F.Dir.Write("config.ini", ("[SETTINGS]\nIsSetInStartUp=0\n" + aConfig).toUtf8());
        R = &F.Start();
        return *R;
    }
    QStringList Lines() const { return F.LogLines(); }
    QStringList LinesWith(const QString& aText) const { return Lines().filter(aText); }

    TRigFixture F;
    TRig* R = nullptr;
};

TEST_F(MonitoringTest, OffByDefaultNothingListensAndNothingIsSent) {
    TEmulatedWatchdog usb;
    usb.AddDevice();
    Start(QString());
    EXPECT_EQ(R->MetricsPort(), 0);
    EXPECT_EQ(R->Notifier(), nullptr);
    R->TPingWDTimer();
    R->TogglePause();
    R->TogglePause();
    EXPECT_TRUE(LinesWith(QStringLiteral("етрик")).isEmpty()) << Lines().join('\n').toStdString();
    EXPECT_TRUE(LinesWith(QStringLiteral("ведомлен")).isEmpty())
        << Lines().join('\n').toStdString();
}

TEST_F(MonitoringTest, TheSettingsPageSwitchesTheEndpointAndSavesAtOnce) {
    const quint16 port = testsupport::UnusedLoopbackPort();
    Start(QString());
    R->SetSetting(&TConfigFields::FMetricsPort, port);
    R->SetMetricsEnabled(1);
    ASSERT_EQ(R->MetricsPort(), port);
    EXPECT_TRUE(F.Config().contains(QStringLiteral("[METRICS]\nPort=%1\nEnabled=1\n").arg(port)))
        << F.Config().toStdString();
    EXPECT_EQ(LinesWith(QStringLiteral("Метрики Prometheus: http://127.0.0.1:%1/metrics").arg(port))
                  .size(),
              1);
    const QByteArray answer = Ask(port);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(Body(answer).contains("vartek_build_info{version=\"4.5\"} 1\n"));

    // Another port, taken at a finished edit; the old one closes.
    const quint16 other = testsupport::UnusedLoopbackPort();
    R->SetSetting(&TConfigFields::FMetricsPort, int(other));
    EXPECT_EQ(R->MetricsPort(), port); // still typing
    R->ApplyMetricsEndpoint();
    EXPECT_EQ(R->MetricsPort(), other);
    EXPECT_TRUE(Ask(port).isEmpty());

    R->SetMetricsEnabled(0);
    EXPECT_EQ(R->MetricsPort(), 0);
    EXPECT_TRUE(Ask(other).isEmpty());
    EXPECT_TRUE(F.Config().contains(QStringLiteral("Enabled=0")));

    // The settings hold for the next start.
    R->SetMetricsEnabled(1);
    R = &F.Restart();
    EXPECT_EQ(R->MetricsPort(), other);
}

TEST_F(MonitoringTest, AnAddressThatCannotBeBoundIsOneRedLineAndTheHeartbeatGoesOn) {
    TEmulatedWatchdog usb;
    usb.AddDevice();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    for (const QString& where :
         {QStringLiteral("Address=127.0.0.1\nPort=%1").arg(taken.serverPort()),
          QStringLiteral("Address=rig.local\nPort=9932"),
          QStringLiteral("Address=127.0.0.1\nPort=70000")}) {
        Start(QStringLiteral("[METRICS]\nEnabled=1\n") + where + u'\n');
        EXPECT_EQ(R->MetricsPort(), 0);
        const QStringList red = LinesWith(QStringLiteral("метрик"));
        ASSERT_EQ(red.size(), 1) << Lines().join('\n').toStdString();
        EXPECT_TRUE(red[0].contains(QStringLiteral("метрики не отдаются"))) << red[0].toStdString();
        const size_t before = usb.Requests().size();
        R->TPingWDTimer();
        EXPECT_EQ(usb.Requests().size(), before + 1);
    }
}

// An address that cannot be bound yet (here a port another program holds
// for a minute) is tried again every 10 s: one red line for the streak, one
// blue line when it listens, and the heartbeat goes on meanwhile.
TEST_F(MonitoringTest, AnAddressThatCannotBeBoundYetIsTriedEveryTenSeconds) {
    TEmulatedWatchdog usb;
    usb.AddDevice();
    auto taken = std::make_unique<QTcpServer>();
    ASSERT_TRUE(taken->listen(QHostAddress::LocalHost));
    const quint16 port = taken->serverPort();
    Start(QStringLiteral("[METRICS]\nEnabled=1\nAddress=127.0.0.1\nPort=%1\n").arg(port));
    EXPECT_EQ(R->MetricsPort(), 0);
    EXPECT_TRUE(R->tMetricsRetry.Enabled());
    EXPECT_EQ(R->tMetricsRetry.Interval(), 10000);
    const QString red = QStringLiteral("Не удалось открыть адрес метрик 127.0.0.1:%1").arg(port);
    const QString blue =
        QStringLiteral("Метрики Prometheus: http://127.0.0.1:%1/metrics").arg(port);

    testsupport::TTimerDriver timers(F.Clock, {&R->tMetricsRetry});
    int tries = 0;
    timers.AfterFire = [&](TTimer&) { ++tries; };
    timers.Advance(60000);
    EXPECT_EQ(tries, 6);
    EXPECT_EQ(R->MetricsPort(), 0);
    ASSERT_EQ(LinesWith(red).size(), 1) << Lines().join('\n').toStdString();
    EXPECT_TRUE(LinesWith(red)[0].contains(QStringLiteral("новая попытка каждые 10 с")));
    EXPECT_TRUE(LinesWith(blue).isEmpty());
    const size_t before = usb.Requests().size();
    R->TPingWDTimer();
    EXPECT_EQ(usb.Requests().size(), before + 1);

    taken.reset(); // the port is free from now on
    timers.Advance(9999);
    EXPECT_EQ(R->MetricsPort(), 0);
    timers.Advance(1);
    EXPECT_EQ(R->MetricsPort(), port);
    EXPECT_FALSE(R->tMetricsRetry.Enabled());
    EXPECT_EQ(LinesWith(blue).size(), 1);
    EXPECT_TRUE(Body(Ask(port)).contains("vartek_build_info{version=\"4.5\"} 1\n"));
    timers.Advance(60000);
    EXPECT_EQ(tries, 7);
    EXPECT_EQ(LinesWith(red).size(), 1);
    EXPECT_EQ(LinesWith(blue).size(), 1);
}

// Switching the endpoint off or to another address ends a streak; a new
// address that cannot be bound begins one of its own.
TEST_F(MonitoringTest, ChangingTheSettingsEndsTheRetries) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    Start(QStringLiteral("[METRICS]\nEnabled=1\nAddress=127.0.0.1\nPort=%1\n")
              .arg(taken.serverPort()));
    ASSERT_TRUE(R->tMetricsRetry.Enabled());
    R->SetMetricsEnabled(0);
    EXPECT_FALSE(R->tMetricsRetry.Enabled());

    R->SetMetricsEnabled(1);
    EXPECT_TRUE(R->tMetricsRetry.Enabled());
    R->SetSetting(&TConfigFields::FMetricsPort, int(other.serverPort()));
    R->ApplyMetricsEndpoint();
    EXPECT_TRUE(R->tMetricsRetry.Enabled());
    const QStringList red = LinesWith(QStringLiteral("Не удалось открыть адрес метрик"));
    ASSERT_EQ(red.size(), 3) << Lines().join('\n').toStdString();
    EXPECT_TRUE(red[2].contains(QString::number(other.serverPort())));

    // While a new port is typed, the retry leaves the endpoint alone.
    const quint16 free = testsupport::UnusedLoopbackPort();
    R->SetSetting(&TConfigFields::FMetricsPort, int(free));
    testsupport::TTimerDriver timers(F.Clock, {&R->tMetricsRetry});
    timers.Advance(10000);
    EXPECT_EQ(R->MetricsPort(), 0);
    R->ApplyMetricsEndpoint();
    EXPECT_EQ(R->MetricsPort(), free);
    EXPECT_FALSE(R->tMetricsRetry.Enabled());
}

// A scrape reads what the rig holds: the journal, the watchdog, the checks
// and the cards.
TEST_F(MonitoringTest, AScrapeReadsTheWindowsState) {
    TEmulatedWatchdog usb;
    usb.AddDevice();
    F.Dir.Write("13.12.2024.ini", QStringLiteral("[LOG_DATA]\nStartCount=2\nspl_0=_\n"
                                                 "StartTime_1=1:00:00\nRebootReson_1=OS was "
                                                 "frozen. Зависла ОС.\nStartTime_2=6:00:00\n"
                                                 "RebootReson_2=Internet \"lost\"\n")
                                      .toUtf8());
    const quint16 port = testsupport::UnusedLoopbackPort();
    Start(QStringLiteral("IsPingInternet=1\nIsGPUMonitoringAMD=1\n[METRICS]\nEnabled=1\nPort=%1\n")
              .arg(port));
    ASSERT_EQ(R->MetricsPort(), port);
    QByteArray text = Body(Ask(port));
    // Before the first heartbeat nothing is known of the watchdog.
    EXPECT_TRUE(text.contains("\nvartek_device_present 0\n"));
    EXPECT_TRUE(text.contains("\nvartek_heartbeat_last_success_timestamp_seconds 0\n"));
    EXPECT_TRUE(text.contains("\nvartek_starts_today 2\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nvartek_frozen_runs_today 1\n"));
    EXPECT_TRUE(
        text.contains("\nvartek_last_reboot_reason_info{reason=\"Internet \\\"lost\\\"\"} 1\n"));

    R->TPingWDTimer();
    TVideoDeviceItem card = NewVideoDeviceItem(cProductAMD, QStringLiteral("Radeon RX 580"),
                                               QStringLiteral("rx-580"), 0);
    card.PciAddress = QStringLiteral("0000:0c:00.0");
    card.GPUUsagePercent = 0;
    card.GPUTemperature = 64;
    card.GPUFanSpeed = -1;
    card.Judged = card.Down = true;
    R->VideoList().Items = {card};
    R->SetGPUIsDown(true);
    R->TogglePause();
    F.Clock.AdvanceSecs(95);
    text = Body(Ask(port));
    EXPECT_TRUE(text.contains("\nvartek_heartbeat_paused_seconds 95\n"));
    EXPECT_TRUE(text.contains("\nvartek_reboot_delay_seconds 180\n"));
    EXPECT_TRUE(text.contains("\nvartek_device_present 1\n"));
    EXPECT_TRUE(text.contains(QByteArray("\nvartek_heartbeat_last_success_timestamp_seconds ") +
                              QByteArray::number(F.Clock.Now().toSecsSinceEpoch() - 95) + '\n'));
    EXPECT_TRUE(text.contains("\nvartek_heartbeat_paused 1\n"));
    EXPECT_TRUE(text.contains("\nvartek_check_enabled{check=\"internet\"} 1\n"));
    EXPECT_TRUE(text.contains("\nvartek_check_enabled{check=\"miner\"} 0\n"));
    EXPECT_TRUE(text.contains("\nvartek_check_down{check=\"gpu\"} 1\n"));
    const QByteArray labels = R"({index="0",vendor="AMD",model="rx-580",pci="0000:0c:00.0"})";
    EXPECT_TRUE(text.contains("\nvartek_gpu_down" + labels + " 1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nvartek_gpu_load_percent" + labels + " 0\n"));
    EXPECT_TRUE(text.contains("\nvartek_gpu_temperature_celsius" + labels + " 64\n"));
    EXPECT_FALSE(text.contains("vartek_gpu_fan_percent{"));
    EXPECT_FALSE(text.contains(" -1\n"));
}

TEST_F(MonitoringTest, MisbehavingClientsAreClosedSaidOnceAndTheEndpointServesOn) {
    TEmulatedWatchdog usb;
    usb.AddDevice();
    const quint16 port = testsupport::UnusedLoopbackPort();
    Start(QStringLiteral("[METRICS]\nEnabled=1\nPort=%1\n").arg(port));
    R->ClearLog();

    // A hundred at once: eight are served, the rest closed at the accept.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 100; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(crowd.begin(), crowd.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState ||
                       s->state() == QAbstractSocket::UnconnectedState;
            });
        },
        10000));
    QTest::qWait(200);
    R->TPingWDTimer(); // the heartbeat between the clients' bytes
    const int open = int(std::count_if(crowd.begin(), crowd.end(), [](const auto& s) {
        return s->state() == QAbstractSocket::ConnectedState;
    }));
    EXPECT_LE(open, 8);
    EXPECT_EQ(LinesWith(QStringLiteral("уже открыто 8 соединений")).size(), 1)
        << Lines().join('\n').toStdString();
    crowd.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return R->MetricsConnections() == 0; }, 10000));

    // Garbage, headers without end, a wrong path: each closed, each said once.
    const QByteArray garbage("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11);
    for (int i = 0; i < 2; ++i) {
        const QByteArray answer = Ask(port, garbage);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400")) << i << answer.toStdString();
    }
    const QByteArray endless = "GET /metrics HTTP/1.1\r\nX-Pad: " + QByteArray(20000, 'x');
    EXPECT_TRUE(Ask(port, endless).isEmpty());
    EXPECT_TRUE(Ask(port, "GET / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    R->TPingWDTimer();
    EXPECT_EQ(LinesWith(QStringLiteral("не запрос HTTP")).size(), 1);
    EXPECT_EQ(LinesWith(QStringLiteral("длиннее 8192 байт")).size(), 1);
    EXPECT_EQ(LinesWith(QStringLiteral("запросил не /metrics")).size(), 1);
    EXPECT_TRUE(R->TPingWD.Enabled());

    // A scrape still gets its answer, and the kinds may be said again.
    EXPECT_TRUE(Ask(port).startsWith("HTTP/1.1 200 OK\r\n"));
    Ask(port, garbage);
    EXPECT_EQ(LinesWith(QStringLiteral("не запрос HTTP")).size(), 2);
}

class NotifyTest : public MonitoringTest {
  protected:
    QString Url() const {
        return QStringLiteral("http://127.0.0.1:%1/bot777:TOKEN-xyz/sendMessage")
            .arg(Receiver.Port());
    }
    void WaitForRequests(int aCount) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Receiver.RequestCount() >= aCount; }, 20000))
            << Receiver.RequestCount();
        QTest::qWait(50);
    }
    QByteArray Sent(int aIndex) const { return RequestBody(Receiver.Requests().value(aIndex)); }
    // The clock reads 8:00 local time on a rig in Moscow: the receiver
    // gets the offset with it, as the README shows.
    QByteArray Expected(const char* aEvent, const QString& aReason) const {
        return QStringLiteral(R"({"rig":"%1","time":"2024-12-13T08:00:00+03:00","event":"%2",)"
                              R"("reason":"%3"})")
            .arg(QSysInfo::machineHostName(), QString::fromLatin1(aEvent), aReason)
            .toUtf8();
    }
    // No line the rig said holds the address, nor does config.ini.
    void ExpectUrlNowhere() const {
        for (const testsupport::TSaidLine& line : F.Said())
            EXPECT_FALSE(line.Text.contains(QStringLiteral("TOKEN"))) << line.Text.toStdString();
        EXPECT_FALSE(F.Config().contains(QStringLiteral("TOKEN")));
    }
    testsupport::TTimeZoneScope Zone{"Europe/Moscow"};
    TTestHttpServer Receiver;
};

TEST_F(NotifyTest, EachEventReachesTheReceiverByteForByte) {
    Receiver.SetPage("ok");
    F.Dir.Write("13.12.2024.ini", QStringLiteral("[LOG_DATA]\nStartCount=1\nspl_0=_\n"
                                                 "StartTime_1=6:00:00\nRebootReson_1=GPU #0 AMD "
                                                 "RX-580 usage is 0, GPU: 1340, Temp: 64 C°\n")
                                      .toUtf8());
    TEmulatedWatchdog usb; // no watchdog plugged in yet
    Start(QStringLiteral("[NOTIFY]\nWebhookURL=%1\n").arg(Url()));
    ASSERT_NE(R->Notifier(), nullptr);
    // Typed in by hand, sealed at the start.
    EXPECT_TRUE(F.Config().contains(QStringLiteral("WebhookURL=sealed:")))
        << F.Config().toStdString();
    EXPECT_EQ(LinesWith(QStringLiteral("Адрес получателя уведомлений сохранён")).size(), 1);

    WaitForRequests(1);
    EXPECT_EQ(Sent(0),
              Expected("started", QStringLiteral("GPU #0 AMD RX-580 usage is 0, GPU: 1340, "
                                                 "Temp: 64 C° (длительность 2:00:00)")));
    for (int i = 0; i < 3; ++i)
        R->TPingWDTimer(); // said once, not every second
    usb.AddDevice();
    R->TPingWDTimer();
    R->TPingWDTimer();
    R->TogglePause();
    R->TogglePause();
    WaitForRequests(5);
    ASSERT_EQ(Receiver.RequestCount(), 5);
    EXPECT_TRUE(Sent(1).contains(R"("event":"watchdog_lost","reason":")")) << Sent(1).toStdString();
    EXPECT_EQ(Sent(2), Expected("watchdog_found", QString()));
    // A pause by hand has no reason in the journal.
    EXPECT_EQ(Sent(3), Expected("paused", QString()));
    EXPECT_EQ(Sent(4), Expected("resumed", QString()));
    for (const QByteArray& request : Receiver.Requests())
        EXPECT_TRUE(request.startsWith("POST /bot777:TOKEN-xyz/sendMessage HTTP/1.1\r\n"));
    ExpectUrlNowhere();

    // The sealed address works at the next start, and is still said nowhere.
    R = &F.Restart();
    WaitForRequests(6);
    EXPECT_TRUE(Sent(5).contains(R"("event":"started")"));
    ExpectUrlNowhere();
}

TEST_F(NotifyTest, ARefusingReceiverIsOneRedLineAndTheHeartbeatGoesOn) {
    TEmulatedWatchdog usb;
    usb.AddDevice();
    const quint16 dead = testsupport::UnusedLoopbackPort();
    Start(QStringLiteral("[NOTIFY]\nWebhookURL=http://127.0.0.1:%1/bot777:TOKEN-xyz/send\n")
              .arg(dead));
    const size_t before = usb.Requests().size();
    for (int i = 0; i < 4; ++i) {
        R->TogglePause();
        R->TogglePause();
        R->TPingWDTimer();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !R->Notifier()->Posting() && R->Notifier()->Waiting() == 0; }, 20000));
    const QStringList red = LinesWith(QStringLiteral("Уведомление не доставлено"));
    EXPECT_EQ(red.size(), 1) << Lines().join('\n').toStdString();
    EXPECT_EQ(usb.Requests().size() - before, 4u);
    ExpectUrlNowhere();
}

} // namespace
