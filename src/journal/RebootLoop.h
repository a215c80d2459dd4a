#pragma once
// The reboot-loop guard: when the day files show the same check rebooting
// the rig again and again, a reboot does not mend what that check finds (an
// internet outage, above all), and the check stops pausing the heartbeat
// until it passes once.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

class TIniFile;

// The checks as the journal's reasons name them.
enum class TRebootCause { Other, Internet, Miner, Gpu };

// The check whose reason text this is: "Internet. …", "Phoenix. …",
// "Claymore…" or "Miner. …", "GPU #…"; Other for a freeze, the USB driver, an empty or
// unknown reason.
TRebootCause CauseOfReason(const QString& aReason);
// "Internet", "Phoenix", "GPU" (journal texts).
QString CauseName(TRebootCause aCause);

// Keys of the day file that the safety net adds to a run; readers of the
// older journal ignore them.
inline const QString cMinerRestartKey = QStringLiteral("MinerRestart_");
inline const QString cRebootLoopKey = QStringLiteral("RebootLoop_");
inline const QString cClosedByOwnerKey = QStringLiteral("ClosedByOwner_");

// One finished run as the day files tell it.
struct TJournalledRun {
    QDateTime End; // the start of the run that followed; invalid when unknown
    QString Reason;
    bool ClosedByOwner = false;
};

// The finished runs of yesterday and today, oldest first, as they stand at
// start-up (after the new run has been opened): today's last run is the one
// under way and is left out. A run that went on past midnight is one run,
// told by today's file.
std::vector<TJournalledRun> ReadJournalledRuns(const QString& aDir, const QDate& aToday);

struct TRebootLoopPolicy {
    int Limit = 0; // 0 or less: the guard is off
    int Hours = 6;
};

struct TRebootLoop {
    TRebootCause Cause = TRebootCause::Other;
    int Reboots = 0; // in a row, within the hours
};

// The check that rebooted the rig at least Limit times in a row, the oldest
// of them within Hours before aNow; none when the guard is off or the last
// runs ended otherwise (closed by the owner, frozen, another check).
std::optional<TRebootLoop> DecideRebootLoop(const std::vector<TJournalledRun>& aRuns,
                                            const QDateTime& aNow,
                                            const TRebootLoopPolicy& aPolicy);

// Lines for the runs of aDay that carry a restart, a guard, the owner's
// close or withdrawn reasons, under a heading; empty when none does.
QString JournalRunNotesText(const TIniFile& aDay, int aRuns);
