/*
 * Turns an event and the owner's template into a request body, and translates event names to and
 * from settings text. NotifyBody drives the work: the template alone decides the format, the
 * format decides how Quoted escapes each value, and NotifyContentType names the same format to the
 * receiver. One table of names serves every lookup.
 */
#include "stats/NotifyBody.h"

#include <QRegularExpression>
#include <QUrl>
#include <array>
#include <utility>

namespace {

// Read in both directions, and its order is the order of AllNotifyEventNames. A new event needs a
// row and a larger array size; without a row its name comes out empty.
const std::array<std::pair<TNotifyEvent, const char*>, 7> kEventNames = {{
    {TNotifyEvent::Paused, "paused"},
    {TNotifyEvent::Resumed, "resumed"},
    {TNotifyEvent::Started, "started"},
    {TNotifyEvent::WatchdogLost, "watchdog_lost"},
    {TNotifyEvent::WatchdogFound, "watchdog_found"},
    {TNotifyEvent::CheckError, "check_error"},
    {TNotifyEvent::CheckOk, "check_ok"},
}};

// Escapes only the inside of a JSON string; the surrounding quotes must stand in the template.
QString JsonEscaped(const QString& aValue) {
    QString out;
    for (const QChar c : aValue) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

QString Quoted(TNotifyFormat aFormat, const QString& aValue) {
    switch (aFormat) {
    case TNotifyFormat::Json:
        return JsonEscaped(aValue);
    case TNotifyFormat::Form:
        // Keeps a value within its field: "a&b c" becomes "a%26b%20c", where a bare & would begin
        // another field.
        return QString::fromLatin1(QUrl::toPercentEncoding(aValue));
    case TNotifyFormat::Text:
        break;
    }
    return aValue;
}

} // namespace

QString NotifyEventName(TNotifyEvent aEvent) {
    for (const auto& [event, name] : kEventNames)
        if (event == aEvent)
            return QString::fromLatin1(name);
    return QString();
}

std::optional<TNotifyEvent> NotifyEventFromName(const QString& aName) {
    for (const auto& [event, name] : kEventNames)
        if (aName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return event;
    return std::nullopt;
}

QString AllNotifyEventNames() {
    QStringList names;
    for (const auto& entry : kEventNames)
        names << QString::fromLatin1(entry.second);
    return names.join(u',');
}

TNotifyEvents ParseNotifyEvents(const QString& aText) {
    TNotifyEvents events;
    static const QRegularExpression kSeparators(QStringLiteral("[,;\\s]+"));
    // A run of separators counts as one, and empty parts at the ends are skipped. " paused;
    // Started,foo" yields Paused and Started as wanted and "foo" as unknown.
    for (const QString& name : aText.split(kSeparators, Qt::SkipEmptyParts)) {
        if (const auto event = NotifyEventFromName(name))
            events.Wanted.insert(*event);
        else
            events.Unknown << name;
    }
    return events;
}

TNotifyFormat NotifyFormatOf(const QString& aTemplate) {
    const QString t = aTemplate.trimmed();
    // "{rig} ..." opens with a placeholder, not an object.
    static const QRegularExpression kJson(QStringLiteral("^(\\[|\\{\\s*[\"}])"));
    // Blank counts as JSON because the default body that replaces it is JSON. This keeps the
    // content type, which Notify derives from the raw template, in step with the body.
    if (t.isEmpty() || kJson.match(t).hasMatch())
        return TNotifyFormat::Json;
    static const QRegularExpression kForm(QStringLiteral("^[A-Za-z0-9_.\\-]+=[^\\s]*$"));
    // A form may hold no blank anywhere: "text={reason}&id=5" is a form, "text={reason} now" is
    // plain text.
    return kForm.match(t).hasMatch() ? TNotifyFormat::Form : TNotifyFormat::Text;
}

QByteArray NotifyContentType(TNotifyFormat aFormat) {
    switch (aFormat) {
    case TNotifyFormat::Json:
        return "application/json";
    case TNotifyFormat::Form:
        return "application/x-www-form-urlencoded";
    case TNotifyFormat::Text:
        break;
    }
    return "text/plain; charset=utf-8";
}

QString NotifyTimeText(const QDateTime& aTime) {
    // Qt writes a local time without its offset and UTC as "Z"; receivers
    // that order rigs of several zones need the offset, always in one form.
    if (!aTime.isValid())
        return {};
    const int offsetMin = aTime.offsetFromUtc() / 60;
    // The sign is written separately, so both parts are computed from the absolute value. An
    // offset of -12600 s gives -210 minutes, then 210, printed as "-03:30".
    const int absMin = offsetMin < 0 ? -offsetMin : offsetMin;
    return aTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(QChar(offsetMin < 0 ? u'-' : u'+'))
               .arg(absMin / 60, 2, 10, QLatin1Char('0'))
               .arg(absMin % 60, 2, 10, QLatin1Char('0'));
}

QByteArray NotifyBody(const QString& aTemplate, const TNotifyMessage& aMessage) {
    const QString tmpl = aTemplate.trimmed().isEmpty() ? kDefaultNotifyBody : aTemplate;
    // Judged before any value goes in, so a reason that looks like JSON cannot change the quoting.
    const TNotifyFormat format = NotifyFormatOf(tmpl);
    const std::array<std::pair<QString, QString>, 4> values = {{
        {QStringLiteral("{rig}"), aMessage.Rig},
        {QStringLiteral("{event}"), NotifyEventName(aMessage.Event)},
        {QStringLiteral("{reason}"), aMessage.Reason},
        {QStringLiteral("{time}"), NotifyTimeText(aMessage.Time)},
    }};
    // One pass over the template, so that a value holding "{rig}" stays as
    // it is.
    QString out;
    qsizetype i = 0;
    while (i < tmpl.size()) {
        bool replaced = false;
        if (tmpl[i] == u'{') {
            for (const auto& [placeholder, value] : values) {
                if (QStringView(tmpl).mid(i).startsWith(placeholder)) {
                    out += Quoted(format, value);
                    // Skips the placeholder in the template; the inserted value is never scanned.
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Unknown placeholders and lone braces are copied character by character: with rig "a",
        // "{rig}: {x}" becomes "a: {x}".
        if (!replaced)
            out += tmpl[i++];
    }
    return out.toUtf8();
}
