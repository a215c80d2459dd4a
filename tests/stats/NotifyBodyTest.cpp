// The body of a notification from the owner's template: the default JSON
// byte for byte, each template format with its own quoting, and the list
// of events the owner wants; the time with its offset from UTC in zones
// east and west of it and across a change to summer time.
#include "stats/NotifyBody.h"

#include "support/TestSupport.h"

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

// Whatever zone a time is in, the text names the same instant.
void ExpectSameInstant(const QString& aText, const QDateTime& aTime) {
    const QDateTime lRead = QDateTime::fromString(aText, Qt::ISODate);
    ASSERT_TRUE(lRead.isValid()) << aText.toStdString();
    EXPECT_EQ(lRead.toMSecsSinceEpoch(), aTime.toMSecsSinceEpoch()) << aText.toStdString();
}

TEST(NotifyBodyTest, TheTimeCarriesItsOffsetInTheReadmesForm) {
    const QDate lDay(2024, 12, 13);
    const QTime lAt(10, 20, 5);
    const struct {
        int OffsetSecs;
        const char* Text;
    } cases[] = {
        {3 * 3600, "2024-12-13T10:20:05+03:00"},
        {0, "2024-12-13T10:20:05+00:00"}, // not "Z": one form for every rig
        {-5 * 3600, "2024-12-13T10:20:05-05:00"},
        {5 * 3600 + 1800, "2024-12-13T10:20:05+05:30"},
        {-(3 * 3600 + 1800), "2024-12-13T10:20:05-03:30"},
        {12 * 3600 + 2700, "2024-12-13T10:20:05+12:45"},
    };
    for (const auto& c : cases) {
        const QDateTime lTime(lDay, lAt, QTimeZone(c.OffsetSecs));
        EXPECT_EQ(NotifyTimeText(lTime), QString::fromLatin1(c.Text));
        ExpectSameInstant(NotifyTimeText(lTime), lTime);
    }
    const QDateTime lUtc(lDay, lAt, Qt::UTC);
    EXPECT_EQ(NotifyTimeText(lUtc), QStringLiteral("2024-12-13T10:20:05+00:00"));
    EXPECT_EQ(NotifyBody(QStringLiteral("{time}"),
                         {QStringLiteral("rig"), TNotifyEvent::Paused, QString(), lUtc}),
              "2024-12-13T10:20:05+00:00");
    // No time is no text, not a bare offset.
    EXPECT_EQ(NotifyTimeText(QDateTime()), QString());
}

#ifndef _WIN32
// The program's clock gives local time: the zone comes from TZ, as on a
// rig. (Windows' C library reads no zone names from TZ.)
TEST(NotifyBodyTest, LocalTimeCarriesTheZonesOffsetAtThatInstant) {
    const struct {
        const char* Zone;
        QDate Day;
        QTime At;
        const char* Text;
    } cases[] = {
        {"Europe/Moscow", {2024, 12, 13}, {10, 20, 5}, "2024-12-13T10:20:05+03:00"},
        {"Asia/Kolkata", {2024, 12, 13}, {10, 20, 5}, "2024-12-13T10:20:05+05:30"},
        {"UTC", {2024, 12, 13}, {10, 20, 5}, "2024-12-13T10:20:05+00:00"},
        {"America/New_York", {2024, 12, 13}, {10, 20, 5}, "2024-12-13T10:20:05-05:00"},
        {"America/New_York", {2024, 7, 1}, {10, 20, 5}, "2024-07-01T10:20:05-04:00"},
        // Summer time begins at 2:00 on 10 March: a second apart, an hour on.
        {"America/New_York", {2024, 3, 10}, {1, 59, 59}, "2024-03-10T01:59:59-05:00"},
        {"America/New_York", {2024, 3, 10}, {3, 0, 0}, "2024-03-10T03:00:00-04:00"},
        {"Europe/Berlin", {2024, 10, 27}, {1, 59, 59}, "2024-10-27T01:59:59+02:00"},
        {"America/St_Johns", {2024, 12, 13}, {10, 20, 5}, "2024-12-13T10:20:05-03:30"},
    };
    for (const auto& c : cases) {
        const testsupport::TTimeZoneScope lZone(c.Zone);
        const QDateTime lLocal(c.Day, c.At);
        ASSERT_EQ(lLocal.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(NotifyTimeText(lLocal), QString::fromLatin1(c.Text)) << c.Zone;
        ExpectSameInstant(NotifyTimeText(lLocal), lLocal);
    }
    // The change itself, from the instant: 6:59:59 and 7:00:00 UTC.
    const testsupport::TTimeZoneScope lZone("America/New_York");
    const QDateTime lChange(QDate(2024, 3, 10), QTime(7, 0, 0), Qt::UTC);
    EXPECT_EQ(NotifyTimeText(lChange.addSecs(-1).toLocalTime()),
              QStringLiteral("2024-03-10T01:59:59-05:00"));
    EXPECT_EQ(NotifyTimeText(lChange.toLocalTime()), QStringLiteral("2024-03-10T03:00:00-04:00"));
}
#endif

} // namespace
