#pragma once
// What a notification says: the events a rig reports to its owner's
// receiver, which of them the owner wants, and the body made of the owner's
// template. The receiver is often a chat bot's send-message address, so the
// template's own format decides how the values are quoted in it.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <set>

enum class TNotifyEvent {
    Paused,        // the heartbeat stopped: the watchdog will reboot the rig
    Resumed,       // the heartbeat goes again
    Started,       // the program started after a run that ended (its reason)
    WatchdogLost,  // a heartbeat did not reach the watchdog
    WatchdogFound, // it reaches the watchdog again
    CheckError,    // a health check cannot run (a missing tool or library, a refused setting)
    CheckOk,       // it runs again
};

// "paused", "resumed", "started", "watchdog_lost", "watchdog_found",
// "check_error", "check_ok".
QString NotifyEventName(TNotifyEvent aEvent);
std::optional<TNotifyEvent> NotifyEventFromName(const QString& aName);

// Every event, by name, comma-separated: the default of the Events setting.
QString AllNotifyEventNames();

struct TNotifyEvents {
    std::set<TNotifyEvent> Wanted;
    QStringList Unknown; // names in the list that are no event
};
// The Events setting: names separated by commas or blanks, any case.
TNotifyEvents ParseNotifyEvents(const QString& aText);

// The fields of one notification.
struct TNotifyMessage {
    QString Rig;
    TNotifyEvent Event = TNotifyEvent::Paused;
    QString Reason;
    QDateTime Time;
};

// The body when the owner gives no template.
inline const QString kDefaultNotifyBody =
    QStringLiteral(R"({"rig":"{rig}","time":"{time}","event":"{event}","reason":"{reason}"})");

enum class TNotifyFormat { Json, Form, Text };
// JSON when the template opens an object ({") or an array; a form when it
// reads "name=value&..."; plain text otherwise.
TNotifyFormat NotifyFormatOf(const QString& aTemplate);
QByteArray NotifyContentType(TNotifyFormat aFormat);

// "2024-12-13T10:20:05+03:00": ISO 8601 with the time's own offset from UTC
// at that instant (summer time included), "+00:00" for UTC.
QString NotifyTimeText(const QDateTime& aTime);

// The template with {rig}, {event}, {reason} and {time} put in, each value
// quoted as the template's format wants (JSON string escapes, form
// percent-encoding); an empty template is the default body. The time is
// ISO 8601 with its offset from UTC.
QByteArray NotifyBody(const QString& aTemplate, const TNotifyMessage& aMessage);
