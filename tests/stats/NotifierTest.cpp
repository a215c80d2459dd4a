// The notifications as they reach a recording receiver on loopback: in the
// order of the events, one request each, byte for byte; a receiver that is
// silent or refuses costs one red line per outage and never the caller's
// time; the queue holds at most its cap.
#include "stats/Notifier.h"
#include "core/EventKind.h"
#include "support/TestHttpServer.h"

#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

using testsupport::RequestBody;
using testsupport::RequestHeader;
using testsupport::TTestHttpServer;

namespace {

const QDateTime kAt(QDate(2024, 12, 13), QTime(10, 20, 5), QTimeZone(3 * 3600));

class NotifierTest : public ::testing::Test {
  protected:
    std::unique_ptr<TNotifier> Make(const QUrl& aUrl, int aTimeoutMs = kNotifyTimeoutMs,
                                    const QString& aTemplate = QString()) {
        auto n = std::make_unique<TNotifier>(
            [this](const QString& aText, int aKind) {
                Lines << QStringLiteral("%1 %2").arg(aKind).arg(aText);
            },
            aTimeoutMs);
        n->Configure(aUrl, aTemplate, ParseNotifyEvents(AllNotifyEventNames()).Wanted,
                     QStringLiteral("rig-07"));
        return n;
    }
    static void WaitIdle(const TNotifier& aNotifier, int aMs = 20000) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !aNotifier.Posting() && aNotifier.Waiting() == 0; }, aMs));
    }
    QStringList Lines;
};

TEST_F(NotifierTest, EachEventIsOnePostInOrderByteForByte) {
    TTestHttpServer receiver;
    receiver.SetPage("ok", "text/plain");
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/bot123:SECRET/send?x=1").arg(receiver.Port()));
    auto n = Make(url);
    n->Notify(TNotifyEvent::Paused, QStringLiteral("GPU #0 AMD RX-580 usage is 0"), kAt);
    n->Notify(TNotifyEvent::Resumed, QString(), kAt);
    n->Notify(TNotifyEvent::WatchdogLost, QStringLiteral("Устройство не найдено"), kAt);
    WaitIdle(*n);
    ASSERT_EQ(receiver.RequestCount(), 3);
    const QByteArray first = receiver.Requests()[0];
    EXPECT_TRUE(first.startsWith("POST /bot123:SECRET/send?x=1 HTTP/1.1\r\n"))
        << first.toStdString();
    EXPECT_EQ(RequestHeader(first, "Content-Type"), "application/json");
    EXPECT_EQ(RequestBody(first), R"({"rig":"rig-07","time":"2024-12-13T10:20:05+03:00",)"
                                  R"("event":"paused","reason":"GPU #0 AMD RX-580 usage is 0"})");
    EXPECT_EQ(
        RequestBody(receiver.Requests()[1]),
        R"({"rig":"rig-07","time":"2024-12-13T10:20:05+03:00","event":"resumed","reason":""})");
    EXPECT_EQ(RequestBody(receiver.Requests()[2]),
              QStringLiteral(R"({"rig":"rig-07","time":"2024-12-13T10:20:05+03:00",)"
                             R"("event":"watchdog_lost","reason":"Устройство не найдено"})")
                  .toUtf8());
    EXPECT_TRUE(Lines.isEmpty()) << Lines.join('\n').toStdString();
}

TEST_F(NotifierTest, ATemplateAndTheChosenEvents) {
    TTestHttpServer receiver;
    receiver.SetPage("{\"ok\":true}", "application/json");
    auto n = std::make_unique<TNotifier>(nullptr);
    n->Configure(QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(receiver.Port())),
                 QStringLiteral("chat_id=-100&text={rig}+{event}+{reason}"),
                 {TNotifyEvent::Started}, QStringLiteral("rig 07"));
    n->Notify(TNotifyEvent::Paused, QStringLiteral("not wanted"), kAt);
    n->Notify(TNotifyEvent::Started, QStringLiteral("OS was frozen. (длительность 2:09:55)"), kAt);
    WaitIdle(*n);
    ASSERT_EQ(receiver.RequestCount(), 1);
    EXPECT_EQ(RequestHeader(receiver.LastRequest(), "Content-Type"),
              "application/x-www-form-urlencoded");
    EXPECT_EQ(RequestBody(receiver.LastRequest()),
              "chat_id=-100&text=rig%2007+started+OS%20was%20frozen.%20%28%D0%B4%D0%BB%D0%B8%D1%82"
              "%D0%B5%D0%BB%D1%8C%D0%BD%D0%BE%D1%81%D1%82%D1%8C%202%3A09%3A55%29");
}

TEST_F(NotifierTest, ADeadReceiverIsSaidOncePerOutageAndNeverHoldsTheCaller) {
    const struct {
        const char* Name;
        TTestHttpServer::TMode Mode;
        const char* Line;
    } cases[] = {
        {"silent", TTestHttpServer::TMode::NeverAnswer,
         "0 Уведомление не доставлено: сервер не ответил за 300 мс."},
        {"refusing", TTestHttpServer::TMode::Answer,
         "0 Уведомление не доставлено: сервер отклонил соединение."},
    };
    for (const auto& c : cases) {
        Lines.clear();
        TTestHttpServer receiver;
        receiver.SetMode(c.Mode);
        receiver.SetPage("ok");
        const quint16 port = c.Mode == TTestHttpServer::TMode::Answer
                                 ? testsupport::UnusedLoopbackPort()
                                 : receiver.Port();
        auto n = Make(QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(port)), 300);
        for (int i = 0; i < 5; ++i)
            n->Notify(TNotifyEvent::Paused, QStringLiteral("reason %1").arg(i), kAt);
        // The calls came back before any post could end: none was waited
        // for (a stop watch here would fail on a loaded machine).
        EXPECT_TRUE(n->Posting()) << c.Name;
        EXPECT_EQ(n->Waiting(), 4) << c.Name;
        EXPECT_TRUE(Lines.isEmpty()) << c.Name;
        WaitIdle(*n);
        ASSERT_EQ(Lines.size(), 1) << c.Name << ": " << Lines.join('\n').toStdString();
        EXPECT_TRUE(Lines[0].startsWith(QString::fromUtf8(c.Line))) << Lines[0].toStdString();
        EXPECT_FALSE(Lines[0].contains(QStringLiteral("/hook"))) << c.Name;
    }
}

TEST_F(NotifierTest, AReceiverBackIsSaidOnceAndTheQueueHoldsItsCap) {
    TTestHttpServer receiver;
    receiver.SetMode(TTestHttpServer::TMode::NeverAnswer);
    receiver.SetPage("ok");
    auto n = Make(QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(receiver.Port())), 300);
    // One posting, a hundred waiting, the rest dropped with one line.
    for (int i = 0; i < kNotifyQueueMax + 20; ++i)
        n->Notify(TNotifyEvent::Paused, QString::number(i), kAt);
    EXPECT_EQ(n->Waiting(), kNotifyQueueMax);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].startsWith(QStringLiteral("0 Ждут отправки 100 уведомлений")));
    n->Cancel();
    EXPECT_EQ(n->Waiting(), 0);
    WaitIdle(*n);

    Lines.clear();
    n = Make(QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(receiver.Port())), 300);
    n->Notify(TNotifyEvent::Paused, QString(), kAt);
    n->Notify(TNotifyEvent::Paused, QString(), kAt);
    WaitIdle(*n);
    receiver.SetMode(TTestHttpServer::TMode::Answer);
    n->Notify(TNotifyEvent::Resumed, QString(), kAt);
    n->Notify(TNotifyEvent::Resumed, QString(), kAt);
    WaitIdle(*n);
    ASSERT_EQ(Lines.size(), 2) << Lines.join('\n').toStdString();
    EXPECT_EQ(Lines[1], QStringLiteral("2 Уведомления снова доставляются."));
}

TEST_F(NotifierTest, AnAddressThatCannotBePostedToSwitchesThemOff) {
    for (const char* url : {"", "ftp://127.0.0.1/x", "http:///path", "not a url"}) {
        auto n = Make(QUrl(QString::fromLatin1(url)));
        EXPECT_FALSE(n->Enabled()) << url;
        n->Notify(TNotifyEvent::Paused, QString(), kAt);
        EXPECT_EQ(n->Waiting(), 0);
        EXPECT_FALSE(n->Posting());
    }
}

} // namespace
