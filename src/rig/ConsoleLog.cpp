/*
 * Turns log messages into console lines and folds a run of the same message into a count. Add
 * either counts a repeat and lets Tick decide whether a summary is due, or has Flush print the
 * owed count before it starts a new run. They share the repeat count and the time of the last
 * printed line, and Summary resets both.
 */
#include "rig/ConsoleLog.h"

namespace {

QString timeText(const QDateTime& aTime) {
    return aTime.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QString EventLogConsoleText(const QString& aMsg) {
    QString text = aMsg;
    // CRLF goes first: replaced one character at a time it would leave two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

QString EventLogConsoleLine(const QString& aTime, const QString& aMsg, int aKind) {
    return aTime + u' ' + QString::number(aKind) + u' ' + EventLogConsoleText(aMsg);
}

QString RepeatCountSuffix(int aRepeats, const QDateTime& aSince) {
    return QStringLiteral(" (повторов: %1 с %2)").arg(aRepeats).arg(timeText(aSince));
}

bool TConsoleFolder::SummaryDue(const QDateTime& aNow) const {
    if (FRepeats == 0)
        return false;
    // A clock set back (network time arriving after boot) must not hold the
    // count back until it catches up again.
    const qint64 elapsed = FLastPrinted.secsTo(aNow);
    // Last printed at 12:00:00, a count waits at 12:00:59 and is due at 12:01:00.
    return elapsed >= kSummaryEverySecs || elapsed < 0;
}

QString TConsoleFolder::Summary(const QDateTime& aNow) {
    // Built before the reset below, because the suffix needs the old count and start time.
    const QString line = EventLogConsoleLine(
        timeText(aNow), FLastText + RepeatCountSuffix(FRepeats, FLastPrinted), FLastKind);
    FRepeats = 0;
    FLastPrinted = aNow;
    return line;
}

QStringList TConsoleFolder::Add(const QDateTime& aNow, const QString& aMsg, int aKind) {
    // Line breaks inside a message do not make it a different message.
    const QString text = EventLogConsoleText(aMsg);
    if (FHasLast && aKind == FLastKind && text == FLastText) {
        ++FRepeats;
        return Tick(aNow);
    }
    // Must run before the fields below change: the owed count is printed with the old text and
    // kind.
    QStringList lines = Flush(aNow);
    lines << EventLogConsoleLine(timeText(aNow), text, aKind);
    FHasLast = true;
    FLastKind = aKind;
    FLastText = text;
    FLastPrinted = aNow;
    return lines;
}

QStringList TConsoleFolder::Tick(const QDateTime& aNow) {
    if (!SummaryDue(aNow))
        return {};
    return {Summary(aNow)};
}

QStringList TConsoleFolder::Flush(const QDateTime& aNow) {
    if (FRepeats == 0)
        return {};
    return {Summary(aNow)};
}
