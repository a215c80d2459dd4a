#pragma once
// The event log as standard output shows it to a service manager's journal.
// The heartbeat repeats one line every second; kept as it comes, that is
// 86,400 lines a day. A message identical to the previous one (same kind,
// same text) is held back and counted instead; the count is printed when a
// different message comes, at the latest a minute after the run's last
// printed line, and when the program ends, so nothing is hidden.
//
// The time is passed in; nothing here reads the clock.
#include <QDateTime>
#include <QString>
#include <QStringList>

class TConsoleFolder {
  public:
    static constexpr int kSummaryEverySecs = 60;

    // Lines to print now for the message logged at `aNow`.
    QStringList Add(const QDateTime& aNow, const QString& aMsg, int aKind);
    // Lines due at `aNow` with no new message: the count of a run still going.
    QStringList Tick(const QDateTime& aNow);
    // Lines still owed when the program ends.
    QStringList Flush(const QDateTime& aNow);

  private:
    QString Summary(const QDateTime& aNow);
    bool SummaryDue(const QDateTime& aNow) const;

    bool FHasLast = false;
    int FLastKind = 0;
    QString FLastText;
    int FRepeats = 0;       // repeats held back since the run last printed
    QDateTime FLastPrinted; // when the run last printed a line
};

// The "(повторов: N с HH:MM:SS)" tail of a count line.
QString RepeatCountSuffix(int aRepeats, const QDateTime& aSince);

// The message on one line: line breaks become blanks.
QString EventLogConsoleText(const QString& aMsg);

// "HH:MM:SS <kind> <text>", one line, for the console of a headless rig.
QString EventLogConsoleLine(const QString& aTime, const QString& aMsg, int aKind);
