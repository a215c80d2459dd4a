#pragma once
// The rig without its window: everything the program does for the watchdog,
// whether or not a window shows it. It holds every setting of config.ini and
// every run-time flag, the timers, the heartbeat's on/off state, the link to
// the watchdog and its claim, the health checks (internet, miner, GPU watch)
// and the health gate over them, the video adapter list, the safety net, the
// reboot journal, the statistics posts, the metrics endpoint and the
// notifications, the start-up shortcut, the start-up sequence and the close
// path; and the event log as it goes out: each line to the view, and to
// standard output (repeats folded) where the program runs without a desktop.
//
// Its log lines and state changes are signals. A window binds to them with
// direct connections, so that each line is shown, in order, before the call
// that said it returns; a windowless run binds nothing.
//
// Rig.cpp holds the core; each other part has a file of its own:
// RigHealthGate.cpp, RigInternetAndMinerChecks.cpp, RigGpuWatch.cpp,
// RigVideoList.cpp, RigSafetyNet.cpp, RigStatistics.cpp and
// RigFarmMonitoring.cpp (the metrics endpoint and the notifications).
#include "checks/ConsoleProcess.h"
#include "checks/GpuWatch.h"
#include "checks/GpuWatchReader.h"
#include "checks/HealthGate.h"
#include "checks/MinerPageFetch.h"
#include "checks/RestartCommand.h"
#include "checks/SafetyNet.h"
#include "checks/uPing64.h"
#include "core/EventKind.h"
#include "device/ULibUSBWrap.h"
#include "gpu/GpuExclude.h"
#include "gpu/VideoDevices.h"
#include "gpu/VideoInventory.h"
#include "journal/Journal.h"
#include "journal/RebootLoop.h"
#include "rig/ConfigFile.h"
#include "rig/ConsoleLog.h"
#include "rig/HealthChecks.h"
#include "rig/HeartbeatRules.h"
#include "rig/RigEnvironment.h"
#include "rig/Timer.h"
#include "rig/WatchdogClaim.h"
#include "stats/MetricsSnapshot.h"
#include "stats/Notifier.h"
#include "stats/StatsLink.h"
#include "stats/ThreadSendInfo.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHostAddress;
class TMetricsServer;
struct TMinerPageVerdict;

// How the owner is told of a device value that the watchdog does not take:
// "Время перезагрузки 0 мин. недопустимо: нужно от 1 до 10 мин. ...".
struct TDeviceValueText {
    const char* WhatTooltip; // "Время перезагрузки должно быть"
    const char* WhatLog;     // "Время перезагрузки"
    const char* Unit;        // "мин."
    const TDeviceValueRange& Range;
};
extern const TDeviceValueText kResetAfterText;
extern const TDeviceValueText kPowerAfterText;

// What the safety net's settings take; a stored value outside is said in red
// and its default used.
inline constexpr int kMinerRestartWaitMinRange[] = {1, 60};
inline constexpr int kRebootLoopLimitRange[] = {0, 100};
inline constexpr int kRebootLoopHoursRange[] = {1, 168};

// A switch of config.ini, named by its field (moc takes no member pointer
// written out in a signal).
using TSwitchField = int TConfigFields::*;

// A device value as the start found it: the value config.ini holds and what
// is in force for it.
struct TDeviceValueAtStart {
    int Stored = 0;
    TDeviceValueChoice Choice;
};

class TRig final : public QObject, protected TConfigFields {
    Q_OBJECT
  public:
    explicit TRig(const TRigEnvironment& aEnv, QObject* aParent = nullptr);
    ~TRig() override;

    // --- settings (the fields read from config.ini). SetSetting is the
    // owner's change: the value is set and saved at once, a failure said in
    // red (see TConfigFile::Save). The plain setters below set a value for
    // the run without saving it.
    const TConfigFields& Settings() const { return *this; }
    void SetSetting(int TConfigFields::*aField, int aValue);
    void SetSetting(QString TConfigFields::*aField, const QString& aValue);
    // A switch of a check box (see kSwitches): set, saved and acted on, and
    // SwitchChanged said.
    void SetSwitch(int TConfigFields::*aField, int aValue);

    QString VID() const { return FVID; }
    QString PID() const { return FPID; }
    int ResetAfter() const { return FResetAfter; }
    void SetResetAfter(int aValue) { FResetAfter = aValue; }
    int PowerAfter() const { return FPowerAfter; }
    void SetPowerAfter(int aValue) { FPowerAfter = aValue; }
    QString PingIPAdr() const { return FPingIPAdr; }
    void SetPingIPAdr(const QString& aValue) { FPingIPAdr = aValue; }
    QString ServiceName() const { return FServiceName; }
    QString ServiceLogin() const { return FServiceLogin; }
    QString WDHash() const { return FWDHash; }
    int IsSendToServer() const { return FIsSendToServer; }
    int IsPingInternet() const { return FIsPingInternet; }
    void SetIsPingInternet(int aValue) { SetSwitch(&TConfigFields::FIsPingInternet, aValue); }
    int IsPingClaymore() const { return FIsPingClaymore; }
    void SetIsPingClaymore(int aValue) { SetSwitch(&TConfigFields::FIsPingClaymore, aValue); }
    QString ClaymoreAddr() const { return FClaymoreAddr; }
    void SetClaymoreAddr(const QString& aValue) { FClaymoreAddr = aValue; }
    QString ClaymorePort() const { return FClaymorePort; }
    void SetClaymorePort(const QString& aValue) { FClaymorePort = aValue; }
    int IsIgnorClamorError() const { return FIsIgnorClamorError; }
    void SetIsIgnorClamorError(int aValue) {
        SetSwitch(&TConfigFields::FIsIgnorClamorError, aValue);
    }
    int IsSetInStartUp() const { return FIsSetInStartUp; }
    int IsCollapsToTray() const { return FIsCollapsToTray; }
    void SetIsCollapsToTray(int aValue) { SetSwitch(&TConfigFields::FIsCollapsToTray, aValue); }
    int IsGPUMonitoringAMD() const { return FIsGPUMonitoringAMD; }
    int IsGPUMonitoringNVIDIA() const { return FIsGPUMonitoringNVIDIA; }
    int GPUDownPercent() const { return FGPUDownPercent; }
    int GPUDegrice() const { return FGPUDegrice; }
    int GPUClaymorNotDownTo() const { return FGPUClaymorNotDownTo; }
    void SetGPUClaymorNotDownTo(int aValue) { FGPUClaymorNotDownTo = aValue; }
    int IsCheckGPUDegrices() const { return FIsCheckGPUDegrices; }
    int IsMolexMonitorON() const { return FIsMolexMonitorON; }
    void SetIsMolexMonitorON(int aValue) { SetSwitch(&TConfigFields::FIsMolexMonitorON, aValue); }
    QString GPUExclude() const { return FGPUExclude; }
    // The owner's edit of GPUExclude: saved, and the cards it names left
    // alone from the next pass on.
    void SetGPUExclude(const QString& aValue);
    const TGpuExcludeList& GpuExcludeList() const { return FGpuExcludeList; }
    // The owner's choice of a device value: the value in force and whether
    // the one wanted was taken (a refusal is said once in red, until a valid
    // value is given); a value taken is saved.
    TDeviceValueChoice OfferResetAfter(int aWanted);
    TDeviceValueChoice OfferPowerAfter(int aWanted);
    const TDeviceValueAtStart& ResetAfterAtStart() const { return FResetAfterAtStart; }
    const TDeviceValueAtStart& PowerAfterAtStart() const { return FPowerAfterAtStart; }
    // The owner's switch of the metrics endpoint: saved, then applied.
    void SetMetricsEnabled(int aValue);

    // --- run-time flags of the health checks: what each check last found,
    // as the health gate holds it. The setters record a finding without
    // acting on it, as if the check had last found so.
    bool InetIsDown() const { return FHealthGate.IsDown(THealthCheck::Internet); }
    void SetInetIsDown(bool aValue) { FHealthGate.Set(THealthCheck::Internet, aValue); }
    // The miner check's own flag (it also steers the console test); the
    // gate holds the miner's last verdict.
    bool ClaymoreIsDown() const { return FClaymoreIsDown; }
    void SetClaymoreIsDown(bool aValue) {
        FClaymoreIsDown = aValue;
        FHealthGate.Set(THealthCheck::Miner, aValue);
    }
    // Any GPU section; the setter sets all three.
    bool GPUIsDown() const;
    void SetGPUIsDown(bool aValue);
    const THealthGate& HealthGate() const { return FHealthGate; }

    const TRigEnvironment& Environment() const { return FEnv; }
    QString ConfigFileName() const { return FConfig.FileName(); }

    // --- start and close
    // The start-up sequence; run once, before the message loop.
    void Start();
    bool Started() const { return FStarted; }
    // The close path: every worker ended, the owner's close journalled and
    // the watchdog's count said; Closed follows the first time.
    void Close();
    bool IsClosed() const { return FClosed; }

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
    // and the health gate switch it, and TPingWD ticks exactly while it is on.
    void TPingWDTimer();
    void tSendPWRHoldTimer();
    bool HeartbeatOn() const { return FHeartbeatOn; }
    // The pause toggle: the log emptied, the heartbeat off and said; or the
    // journalled reason withdrawn (no reboot came of it), the heartbeat on
    // and said.
    void TogglePause();
    // A test reboot at once (cmdRebootReset or cmdRebootPower): the log
    // emptied, the heartbeat off, the command said and sent.
    void TestReboot(TWatchdogCommand aCommand) { TestReboot(FVID, FPID, aCommand, FResetAfter); }
    void TestReboot(const QString& aVID, const QString& aPID, TWatchdogCommand aCommand,
                    int aResetAfter);
    // The power-hold tick's commands: while the heartbeat is on, the hold
    // time, then the Molex mode.
    void SendPowerHold(const QString& aVID, const QString& aPID, int aPowerAfter,
                       int aIsMolexMonitorON);
    // Sends one command to the first watchdog with these ids, says its
    // report (and any word of the claim before it) and returns the report.
    TLogsArray SendDeviceCommand(const QString& aVID, const QString& aPID, int aValue, int aIndex);
    // The heartbeat's state as the toggle and the gate switch it.
    void SetHeartbeatOn(bool aOn);
    void PauseHeartbeat();
    void ResumeHeartbeat();
    // When the pause under way began (seconds since the epoch); 0 while on.
    qint64 PausedSinceSeconds() const { return FPausedSinceSeconds; }
    // The device object of the command under way; empty between commands.
    TUSBDeviceItem* CurrentUSBDev() const { return FCurrentUSBDev; }

    // --- internet probe
    void tPingInetTimer();
    // The probe under way; empty otherwise.
    TPing* Ping() const { return FPing && FPing->Busy() ? FPing.get() : nullptr; }

    // --- miner status check
    void tPingPhoenixTimer();
    void StopPingWD();
    bool IsCMDexeFoundInProcessList();
    // The fetch of the miner's page; Busy() while one is under way.
    const TMinerPageFetch& MinerFetch() const { return FMinerFetch; }
    QString ConsoleProcessNames() const { return FConsoleProcessNames; }
    void SetConsoleProcessNames(const QString& aValue) { FConsoleProcessNames = aValue; }

    // --- reboot journal of the program folder
    void MakeLog(int aOperId, const QString& aRebootReson);
    // Starts the day file when the day has turned.
    void tCheckLogFileTimer();
    // Today's runs and the start count, as the last journal call left them.
    const TLogsColl& LogsList() const { return FLogsList; }
    int StartsCount() const { return FStartsCount; }

    // --- video adapter inventory
    // Builds the adapter list once at start; true when it holds an adapter.
    bool VideoListInit();
    const TVideoDevicesColl& VideoList() const { return FVideoList; }
    TVideoDevicesColl& VideoList() { return FVideoList; }

    // --- GPU load and temperature watch
    void tWaitGPUScanTimer();
    void tMonitorongGPUTimer();
    // Every call of the GPU telemetry goes through its one thread; tests
    // wait here for a pass to come back.
    TGpuWatchReader& GpuTelemetry() { return *FGpuReader; }

    // --- safety net: the miner restart and the reboot-loop guard
    // The restart command is running.
    bool MinerRestartRunning() const;
    // The check the reboot-loop guard exempts now; Other when none.
    TRebootCause RebootLoopGuarded() const;

    // --- statistics posts
    void TSendWDInfoTimer();
    const TThreadsCollection& ThreadCollection() const { return FThreadCollection; }

    // --- farm monitoring: the metrics endpoint and the notifications
    // Listens as the settings say, or stops; a finished edit of the address
    // or the port calls it.
    void ApplyMetricsEndpoint();
    // The port listened on; 0 while nothing listens.
    quint16 MetricsPort() const;
    // Clients the endpoint is serving now.
    int MetricsConnections() const;
    TMetricsSnapshot MetricsSnapshot() const;
    // Empty while notifications are off.
    const TNotifier* Notifier() const { return FNotifier.get(); }

    // --- start-up shortcut
    bool CreateLink();

    // --- timers (intervals and enabled states as at load)
    TTimer TPingWD;
    TTimer tSendPWRHold;
    TTimer tPingInet;
    TTimer tPingPhoenix;
    TTimer tCheckLogFile;
    TTimer TSendWDInfo;
    TTimer tWaitGPUScan;
    TTimer tMonitorongGPU;
    // One-shot: a miner restart's wait is over; the check that asked for it
    // (the miner check, the GPU watch) judges the rig then, not a tick later.
    TTimer tMinerRestartWait;
    TTimer tGpuRestartWait;
    // Another try at the metrics address while it cannot be bound.
    TTimer tMetricsRetry;

    // The switches of config.ini a check box shows, in the order the start
    // applies them.
    static const std::array<int TConfigFields::*, 10> kSwitches;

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
    // A switch of kSwitches changed: its box shows it.
    void SwitchChanged(TSwitchField aField);
    // The cards' readings or states changed: the card table shows them.
    void GpuCardsChanged();
    // GPUExclude was read again: its box shows what it could not take.
    void GpuExcludeChanged();
    // The close path has run.
    void Closed();

  private:
    // What a switch does when it changes, beyond being saved.
    void ActOnSwitch(int TConfigFields::*aField);
    void SaveSetting(TSettingField aField);
    TDeviceValueChoice OfferDeviceValue(const TDeviceValueText& aText, bool& aRefused, int aWanted,
                                        const TDeviceValueChoice& aChoice);
    void NoteDeviceValueChoice(const TDeviceValueText& aText, bool& aRefused, int aWanted,
                               const TDeviceValueChoice& aChoice);

    // A journal that cannot be written is said once in red until it can.
    void NoteJournalSave(bool aFailed, bool aSaved, const QString& aError);

    // The verdict of a probe or a page the check started has come back.
    void InternetProbed();
    void MinerPageFetched(const TMinerFetchResult& aPage);
    void ApplyMinerPage(const TMinerFetchResult& aPage);
    void ApplyMinerVerdict(const TMinerPageVerdict& aVerdict);
    void ShortenInternetProbeForTests();

    // Lists the adapters in the event log and journals the card counts
    // (when there is a card to watch), then the cards the owner left out.
    void LogVideoList();
    // The NVIDIA driver's card name through the telemetry's thread, waited
    // for aWaitMs at most; empty when it does not come.
    std::string NvidiaNameAtStart(const std::string& aPciBusId, int aWaitMs);
    // The cards each vendor library lists (AMD, NVIDIA), asked on the
    // telemetry's threads and waited for aWaitMs at most in all; a library
    // that does not answer in time is one that cannot say.
    std::pair<TLibraryCards, TLibraryCards> LibraryCardsAtStart(int aWaitMs);
    // Loads the GPU libraries on the telemetry's thread; says which ones a
    // ticked check will miss.
    void GPUusageInitializeAtStart();
    void ShortenGpuWatchForTests();
    // The sections of the GPU watch their switches turn on.
    TGpuWatchSections GpuSectionsOn() const;
    void ApplyGpuPass(const TGpuWatchReader::TPassResult& aResult,
                      const TGpuWatchSections& aSections);
    // Marks the cards of the list the owner excluded since the start.
    void ApplyGpuExclude();

    // The safety net's start: the settings in force said once, the guard
    // decided over the journalled runs.
    void StartSafetyNet();
    void ShortenSafetyNetForTests();
    // Journals the owner's close, so that the next start does not take the
    // run for a freeze and the guard does not count it, and says when the
    // watchdog, still counting, reboots the rig.
    void NoteOwnerClose();
    // Runs before a check journals what it found: starts the miner restart,
    // holds a finding back during its wait, lifts the guard on a pass. True
    // when the finding is down but stops no heartbeat (the restart's wait,
    // or the guard); the check then journals no reboot reason.
    bool SafetyNetTakes(TRebootCause aCause, bool aDown);
    bool MinerRestartTakes(TRebootCause aCause, bool aDown);
    void StartMinerRestart(TRebootCause aCause);
    TTimer& RestartWaitTimer(TRebootCause aCause);
    void RestartWaitOver(TRebootCause aCause);
    // The check of aCause at once, as its own tick would run it.
    void RunCheckAgain(TRebootCause aCause);
    void WriteRebootLoopNote(const QString& aLifted);

    // A check switched off: what that check found holds nothing more.
    void ClearCheck(THealthCheck aCheck);
    // Hands a run's findings to the health gate and applies its action. A
    // check that cannot run says so in red (aWhyCannotRun gives the line),
    // from its first such run and once an hour, and notifies check_error;
    // one that runs again says so in blue and notifies check_ok.
    void ReportFindings(const std::vector<THealthFinding>& aFindings,
                        const std::function<QString(THealthCheck)>& aWhyCannotRun);
    // The heartbeat as the health gate decides it.
    void ApplyHeartbeatAction(THeartbeatAction aAction);

    // Opens the stored service password; one typed in by hand is sealed.
    void ApplyServicePass();
    void ShortenStatsForTests();

    // At the end of the start-up sequence, and at closing.
    void StartMonitoring();
    void StopMonitoring();
    // Tries the address once; a failure is said once per streak and tried
    // again by tMetricsRetry.
    void ListenMetrics(const QHostAddress& aAddress, const QString& aWhere);
    void tMetricsRetryTimer();
    // Opens the stored webhook address (one typed in by hand is sealed) and
    // sets up the notifier.
    void ApplyWebhookUrl();
    void SealWebhookUrl(const QString& aPlain);
    void NotifyEvent(TNotifyEvent aEvent, const QString& aReason);
    // What the heartbeat's command found of the watchdog.
    void NoteHeartbeatReports(const TLogsArray& aReports);

    TRigEnvironment FEnv;
    TConsoleFolder FConsoleFolder;
    TConfigFile FConfig;
    bool FStarted = false; // the start-up sequence has run
    bool FClosed = false;
    TDeviceValueAtStart FResetAfterAtStart;
    TDeviceValueAtStart FPowerAfterAtStart;
    bool FResetAfterRefused = false;
    bool FPowerAfterRefused = false;
    bool FServiceAutostartReported = false;

    // The heartbeat and the watchdog link.
    bool FHeartbeatOn = true;
    qint64 FPausedSinceSeconds = 0;
    TUSBDeviceItem* FCurrentUSBDev = nullptr;
    // The watchdogs this program commands, held against any other program.
    TWatchdogClaims FWatchdogClaims;
    enum class TDeviceState { Unknown, Present, Absent };
    TDeviceState FDeviceState = TDeviceState::Unknown;
    qint64 FLastHeartbeatSeconds = 0;
    int FLastFedResetAfter = 0; // the delay, in minutes, that heartbeat carried

    // The journal.
    int FStartsCount = 0;
    TLogsColl FLogsList;
    TJournalDay FJournalDay;
    bool FJournalSaveFailed = false;
    // The reason a check journalled on its way to pausing the heartbeat.
    QString FPauseReason;
    // The run that ended with this start, from today's journal.
    TPreviousRun FPreviousRun;

    // The checks and the gate over them.
    std::unique_ptr<TPing> FPing; // the latest internet probe
    TMinerPageFetch FMinerFetch;
    TProcessList FProcessList;
    THealthGate FHealthGate;
    bool FClaymoreIsDown = false;
    // When each check's "cannot run" line was last said.
    std::array<qint64, std::size_t(THealthCheck::Count_)> FCannotRunSaidAt{};
    TGpuExcludeList FGpuExcludeList; // GPUExclude as it stands
    TVideoDevicesColl FVideoList;
    std::unique_ptr<TGpuWatchReader> FGpuReader;

    // The safety net: restarts of the miner check and of the GPU watch, the
    // command under way, the guard in force since the start.
    std::array<TRestartState, kRestartSlots> FMinerRestarts{};
    std::unique_ptr<TRestartCommand> FRestartCommand;
    std::optional<TRebootLoop> FRebootLoop;
    bool FRebootLoopLifted = false;
    QString FRestartCommandNote; // MinerRestart_N of the restart under way

    // The password sent to the service; FServicePass holds it as config.ini
    // stores it (sealed). Never shown, logged or journalled.
    QString FServicePassOpened;
    // A sealed password this user's key cannot open, or one the Windows
    // program protected: nothing is sent.
    bool FServicePassUnreadable = false;
    // Whether posts reach the service: said once each way.
    TStatsLink FStatsLink;
    quint64 FStatsPostsFailed = 0;

    std::unique_ptr<TMetricsServer> FMetricsServer;
    QString FMetricsListening; // "address:port" while listening
    QString FMetricsRetrying;  // "address:port" while it cannot be bound
    std::unique_ptr<TNotifier> FNotifier;

    // Last member: its workers go before anything they report to.
    TThreadsCollection FThreadCollection;
};
