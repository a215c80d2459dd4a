#pragma once
// The rig without its window, the object the window is a view of. So far it
// holds the heartbeat's on/off state with the pause toggle, the power-hold
// tick and the test reboots; the link to the watchdog (one device object per
// command, looked up afresh, the watchdog held against any other program by
// its claim); the reboot journal of the program folder; and the event log as
// it goes out: each line to the view, and to standard output (repeats
// folded) where the program runs without a desktop. Its log lines and state
// changes are signals; the window binds to them with direct connections, so
// that each line is shown, in order, before the call that said it returns.
#include "device/ULibUSBWrap.h"
#include "journal/Journal.h"
#include "rig/ConsoleLog.h"
#include "rig/Heartbeat.h"
#include "rig/RigEnvironment.h"
#include "rig/WatchdogClaim.h"

#include <QObject>
#include <QString>

class TRig final : public QObject {
    Q_OBJECT
  public:
    explicit TRig(const TAppEnvironment& aEnv, QObject* aParent = nullptr);

    // --- event log: says a line of kind `typepaint` (core/EventKind.h)
    // through LogLine, then on standard output when the environment asks.
    void AddMessage(const QString& msg, int typepaint);
    // Prints lines on standard output at once.
    void WriteConsoleLines(const QStringList& aLines);
    // Prints the count of repeats still held back.
    void FlushConsole();
    // Empties the event log the view shows; standard output keeps its lines.
    void ClearLog();

    // --- heartbeat: on from the start; the pause toggle, the test reboots
    // and the health gate switch it.
    bool HeartbeatOn() const { return FHeartbeatOn; }
    void SetHeartbeatOn(bool aOn);
    // The pause toggle's two ways: the log emptied, the heartbeat off and
    // said; or the journalled reason withdrawn (no reboot came of it), the
    // heartbeat on and said.
    void PauseHeartbeat();
    void ResumeHeartbeat();
    // When the pause under way began (seconds since the epoch); 0 while on.
    qint64 PausedSinceSeconds() const { return FPausedSinceSeconds; }

    // --- watchdog link
    // Sends one command to the first watchdog with these ids, says its
    // report (and any word of the claim before it) and returns the report.
    TLogsArray SendDeviceCommand(const QString& aVID, const QString& aPID, int aValue, int aIndex);
    // The power-hold tick: while the heartbeat is on, the hold time, then
    // the Molex mode.
    void SendPowerHold(const QString& aVID, const QString& aPID, int aPowerAfter,
                       int aIsMolexMonitorON);
    // A test reboot at once (cmdRebootReset or cmdRebootPower): the log
    // emptied, the heartbeat off, the command said and sent.
    void TestReboot(const QString& aVID, const QString& aPID, TWatchdogCommand aCommand,
                    int aResetAfter);
    // The device object of the command under way; empty between commands.
    TUSBDeviceItem* CurrentUSBDev() const { return FCurrentUSBDev; }

    // --- reboot journal of the program folder
    void MakeLog(int aOperId, const QString& aRebootReson);
    // Starts the day file when the day has turned.
    void tCheckLogFileTimer();
    // Today's runs and the start count, as the last journal call left them.
    const TLogsColl& LogsList() const { return FLogsList; }
    int StartsCount() const { return FStartsCount; }

  signals:
    // An event-log line (kinds of core/EventKind.h).
    void LogLine(const QString& aMsg, int aKind);
    // The event log was emptied.
    void LogCleared();
    // The heartbeat went on or off.
    void HeartbeatChanged(bool aOn);
    // The pause toggle paused or resumed it, after saying so.
    void HeartbeatPaused();
    void HeartbeatResumed();

  private:
    // A journal that cannot be written is said once in red until it can.
    void NoteJournalSave(bool aFailed, bool aSaved, const QString& aError);

    TAppEnvironment FEnv;
    TConsoleFolder FConsoleFolder;
    bool FHeartbeatOn = true;
    qint64 FPausedSinceSeconds = 0;
    TUSBDeviceItem* FCurrentUSBDev = nullptr;
    // The watchdogs this program commands, held against any other program.
    TWatchdogClaims FWatchdogClaims;
    int FStartsCount = 0;
    TLogsColl FLogsList;
    TJournalDay FJournalDay;
    bool FJournalSaveFailed = false;
};
