// The body of a notification from the owner's template: the default JSON
// byte for byte, each template format with its own quoting, and the list
// of events the owner wants.
#include "stats/NotifyBody.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

TNotifyMessage Paused(const QString& aReason) {
    return {QStringLiteral("rig-07"), TNotifyEvent::Paused, aReason,
            QDateTime(QDate(2024, 12, 13), QTime(10, 20, 5), QTimeZone(3 * 3600))};
}

TEST(NotifyBodyTest, TheDefaultBodyIsJson) {
    const QByteArray body = NotifyBody(QString(), Paused(QStringLiteral("GPU #0 \"idle\"\n")));
    EXPECT_EQ(body, R"({"rig":"rig-07","time":"2024-12-13T10:20:05+03:00","event":"paused",)"
                    R"("reason":"GPU #0 \"idle\"\n"})");
    EXPECT_EQ(NotifyBody(QStringLiteral("  "), Paused(QString())),
              NotifyBody(kDefaultNotifyBody, Paused(QString())));
}

TEST(NotifyBodyTest, EachTemplateQuotesItsValuesItsOwnWay) {
    const QString reason = QStringLiteral("a&b=c \"Зависла\" \\ {rig}\t\x01");
    const struct {
        const char* Template;
        TNotifyFormat Format;
        QByteArray Body;
        const char* ContentType;
    } cases[] = {
        {R"({"chat_id":42,"text":"{rig}: {event} - {reason}"})", TNotifyFormat::Json,
         QStringLiteral(
             R"({"chat_id":42,"text":"rig-07: paused - a&b=c \"Зависла\" \\ {rig}\t\u0001"})")
             .toUtf8(),
         "application/json"},
        {"chat_id=42&text={rig}+{event}+{reason}", TNotifyFormat::Form,
         "chat_id=42&text=rig-07+paused+a%26b%3Dc%20%22%D0%97%D0%B0%D0%B2%D0%B8%D1%81%D0%BB%D0%B0%"
         "22"
         "%20%5C%20%7Brig%7D%09%01",
         "application/x-www-form-urlencoded"},
        {"{rig} {event} at {time}: {reason}", TNotifyFormat::Text,
         ("rig-07 paused at 2024-12-13T10:20:05+03:00: " + reason).toUtf8(),
         "text/plain; charset=utf-8"},
        {"Rig {rig} {event}: {reason}", TNotifyFormat::Text,
         ("Rig rig-07 paused: " + reason).toUtf8(), "text/plain; charset=utf-8"},
        {"[\"{event}\", {unknown}]", TNotifyFormat::Json, "[\"paused\", {unknown}]",
         "application/json"},
    };
    for (const auto& c : cases) {
        const QString tmpl = QString::fromUtf8(c.Template);
        EXPECT_EQ(NotifyFormatOf(tmpl), c.Format) << c.Template;
        EXPECT_EQ(NotifyBody(tmpl, Paused(reason)), c.Body) << c.Template;
        EXPECT_EQ(NotifyContentType(NotifyFormatOf(tmpl)), QByteArray(c.ContentType)) << c.Template;
    }
}

TEST(NotifyBodyTest, TheEventsListTakesNamesInAnyCaseAndSaysWhatItDoesNotKnow) {
    const TNotifyEvents all = ParseNotifyEvents(AllNotifyEventNames());
    EXPECT_EQ(all.Wanted.size(), 7u);
    EXPECT_EQ(AllNotifyEventNames(), QStringLiteral("paused,resumed,started,watchdog_lost,"
                                                    "watchdog_found,check_error,check_ok"));
    EXPECT_TRUE(all.Unknown.isEmpty());
    const TNotifyEvents some =
        ParseNotifyEvents(QStringLiteral(" Paused; WATCHDOG_LOST,, reboot "));
    EXPECT_EQ(some.Wanted,
              (std::set<TNotifyEvent>{TNotifyEvent::Paused, TNotifyEvent::WatchdogLost}));
    EXPECT_EQ(some.Unknown, QStringList{QStringLiteral("reboot")});
    EXPECT_TRUE(ParseNotifyEvents(QString()).Wanted.empty());
}

} // namespace
