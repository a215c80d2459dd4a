// When the statistics posts start failing and when they work again: one
// line each way, whatever the order the three kinds of post end in.
#include "stats/StatsLink.h"
#include "stats/StatsPost.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

TStatsPostResult Outcome(TPostError aError, int aStatus = 0) {
    TStatsPostResult result;
    result.Error = aError;
    result.Status = aStatus;
    return result;
}

TEST(StatsLinkTest, SaysOnceWhenPostsStartFailingAndOnceWhenAllWorkAgain) {
    const QString failing = QStringLiteral("Статистика не отправляется на сервер: %1. Попытки "
                                           "продолжаются раз в минуту.");
    const QString again = QStringLiteral("Статистика снова отправляется на сервер.");
    const struct {
        const char* Name;
        TSendType Kind;
        TStatsPostResult Result;
        QString Line; // empty: none
        int LineKind;
    } steps[] = {
        {"a working post", stOnlineStatus, Outcome(TPostError::None), {}, 0},
        {"the first failure, with its reason", stOnlineStatus, Outcome(TPostError::Refused),
         failing.arg("сервер отклонил соединение"), 0},
        {"another kind failing too", stMoreInfo, Outcome(TPostError::TimedOut), {}, 0},
        {"one kind back, one still failing", stOnlineStatus, Outcome(TPostError::None), {}, 0},
        {"every kind back", stMoreInfo, Outcome(TPostError::None), again, 2},
        {"only the GPU list refused", stGPUInfo, Outcome(TPostError::HttpStatus, 500),
         failing.arg("сервер ответил с кодом HTTP 500"), 0},
        {"the others go on working", stOnlineStatus, Outcome(TPostError::None), {}, 0},
        {"the GPU list still refused: no flapping",
         stGPUInfo,
         Outcome(TPostError::HttpStatus, 500),
         {},
         0},
        {"a cancelled post changes nothing", stGPUInfo, Outcome(TPostError::Cancelled), {}, 0},
        {"the GPU list back", stGPUInfo, Outcome(TPostError::None), again, 2},
    };
    TStatsLink link;
    for (const auto& step : steps) {
        const auto line = link.PostEnded(step.Kind, step.Result, 30000);
        EXPECT_EQ(line ? line->first : QString(), step.Line) << step.Name;
        if (line) {
            EXPECT_EQ(line->second, step.LineKind) << step.Name;
        }
    }
    EXPECT_FALSE(link.Failing());
}

TEST(StatsLinkTest, EachFailureNamesItsReason) {
    const struct {
        TStatsPostResult Result;
        int TimeoutMs;
        QString Text;
    } cases[] = {
        {Outcome(TPostError::Refused), 30000, "сервер отклонил соединение"},
        {Outcome(TPostError::TimedOut), 30000, "сервер не ответил за 30 с"},
        {Outcome(TPostError::TimedOut), 200, "сервер не ответил за 200 мс"},
        {Outcome(TPostError::HttpStatus, 302), 30000, "сервер ответил с кодом HTTP 302"},
        {{TPostError::Certificate, 0, {}, {}, "The certificate is self-signed, and untrusted"},
         30000,
         "сертификат сервера не принят (The certificate is self-signed, and untrusted)"},
        {{TPostError::HostNotFound, 0, {}, {}, "Host not found"},
         30000,
         "имя сервера не найдено (Host not found)"},
        {{TPostError::TooLarge, 0, {}, {}, "1048576"}, 30000, "ответ сервера больше 1048576 байт"},
        {{TPostError::Broken, 0, {}, {}, "заголовки ответа не получены"},
         30000,
         "ответ сервера оборван или не по протоколу HTTP (заголовки ответа не получены)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PostErrorText(c.Result, c.TimeoutMs), c.Text);
}

TEST(StatsPostTest, TheRequestCarriesTheServicesHeadersAndItsLength) {
    const QByteArray body = "login=farm&pass=x";
    EXPECT_EQ(StatsPostRequest(QUrl("http://127.0.0.1:8080/hostprogramworker.php"), body),
              "POST /hostprogramworker.php HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 17\r\n"
              "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nConnection: close\r\n\r\n"
              "login=farm&pass=x");
    // A path in the service name, IPv6 and no port.
    const QByteArray v6 = StatsPostRequest(QUrl("https://[::1]/stats/hostprogramworker.php"), "");
    EXPECT_TRUE(v6.startsWith("POST /stats/hostprogramworker.php HTTP/1.1\r\nHost: [::1]\r\n"));
    EXPECT_TRUE(v6.contains("\r\nContent-Length: 0\r\n"));
}

} // namespace
