#pragma once
// The miner restart before a reboot: how the owner's command line becomes
// an argument list, and when a sick check gets a restart and a wait instead
// of stopping the heartbeat at once.
#include <QDateTime>
#include <QString>
#include <QStringList>

struct TSplitCommand {
    QStringList Args; // the program first; empty for an empty line
    QString Error;    // why the line cannot be split; empty when it can
};

// Splits a command line as a POSIX shell splits words, without expanding
// anything: blanks separate words, '...' keeps everything literally, "..."
// keeps everything but \" \\ \$ \` (backslash-newline vanishes), and a
// backslash outside quotes keeps the next character (backslash-newline
// vanishes here too, even between words). An unclosed quote or a trailing
// backslash is an error.
TSplitCommand SplitCommandLine(const QString& aLine);

// One hour between two restarts for the same check: a miner that needs more
// is better served by the reboot.
inline constexpr qint64 kMinerRestartSpacingSecs = 60 * 60;

enum class TRestartStep {
    Pass,      // nothing to do with the restart: the finding goes through
    Restart,   // run the command now and hold the finding back
    Hold,      // still within the wait: hold the finding back
    Recovered, // healthy again within the wait: the restart did it
    WaitOver,  // still sick after the wait: the finding goes through now
};

// What one check remembers of its restarts.
struct TRestartState {
    QDateTime LastRestart; // invalid: none yet
    QDateTime WaitUntil;   // invalid: no wait under way
    bool operator==(const TRestartState&) const = default;
};

struct TRestartInput {
    bool Enabled = false; // a command is configured
    bool Down = false;    // what the check found now
    bool WasDown = false; // what it found last time (already sick)
    QDateTime Now;
    qint64 WaitMs = 0;
};

struct TRestartDecision {
    TRestartStep Step = TRestartStep::Pass;
    TRestartState Next;
};

// Restarts only when a check first finds the rig sick and no restart for it
// ran within the hour; a finding that was already down goes through as
// before, so a rig that stays sick still gets its reboot.
TRestartDecision DecideMinerRestart(const TRestartState& aState, const TRestartInput& aInput);

// The wait's own timer has run out: the check it starts then is judged as
// after the wait, even where the wall clock, read apart from the timer,
// is a little behind (coarse timers, a clock adjusted meanwhile). Anything
// but a wait under way is left as it is.
TRestartState EndMinerRestartWait(const TRestartState& aState, const QDateTime& aNow);
