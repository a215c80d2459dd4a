#pragma once
// The main window: holds every setting and run-time flag, the controls, the
// timers and the event log; its handlers gather inputs, call the decisions
// of the other layers and apply their outcome.
#include "checks/ConsoleProcess.h"
#include "checks/GpuWatch.h"
#include "checks/GpuWatchReader.h"
#include "checks/HealthGate.h"
#include "checks/MinerPageFetch.h"
#include "checks/RestartCommand.h"
#include "checks/SafetyNet.h"
#include "checks/uPing64.h"
#include "core/EventKind.h"
#include "gpu/GpuExclude.h"
#include "gpu/VideoDevices.h"
#include "gpu/VideoInventory.h"
#include "journal/Journal.h"
#include "journal/RebootLoop.h"
#include "rig/ConfigFile.h"
#include "rig/ConsoleLog.h"
#include "rig/Rig.h"
#include "rig/RigEnvironment.h"
#include "rig/Timer.h"
#include "rig/WatchdogClaim.h"
#include "stats/MetricsSnapshot.h"
#include "stats/Notifier.h"
#include "stats/StatsLink.h"
#include "stats/ThreadSendInfo.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QHostAddress;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QToolButton;
class TClock;
class TUSBDeviceItem;
struct TMinerPageVerdict;
struct TDeviceValueChoice;
struct TDeviceValueRange;
struct TLogMessageInfo;
using TLogsArray = QList<TLogMessageInfo>;
class TTrayIcon;
class TMetricsServer;

inline const QString kProgramCaption = QStringLiteral("Vartek Korda");
inline const QString kProgramVersionSuffix = QStringLiteral(" [ver. 4.5]");

class TfrmMainUSB : public QWidget, protected TConfigFields {
    Q_OBJECT
  public:
    explicit TfrmMainUSB(const TAppEnvironment& aEnv, QWidget* aParent = nullptr);
    ~TfrmMainUSB() override;

    // --- settings (properties over the fields read from config.ini). A
    // switch's setter is the owner's change: it saves the switch, acts on it
    // and shows it in its box.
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
    void SetIsPingInternet(int aValue);
    int IsPingClaymore() const { return FIsPingClaymore; }
    void SetIsPingClaymore(int aValue);
    QString ClaymoreAddr() const { return FClaymoreAddr; }
    void SetClaymoreAddr(const QString& aValue) { FClaymoreAddr = aValue; }
    QString ClaymorePort() const { return FClaymorePort; }
    void SetClaymorePort(const QString& aValue) { FClaymorePort = aValue; }
    int IsIgnorClamorError() const { return FIsIgnorClamorError; }
    void SetIsIgnorClamorError(int aValue);
    int IsSetInStartUp() const { return FIsSetInStartUp; }
    int IsCollapsToTray() const { return FIsCollapsToTray; }
    void SetIsCollapsToTray(int aValue);
    int IsGPUMonitoringAMD() const { return FIsGPUMonitoringAMD; }
    int IsGPUMonitoringNVIDIA() const { return FIsGPUMonitoringNVIDIA; }
    int GPUDownPercent() const { return FGPUDownPercent; }
    int GPUDegrice() const { return FGPUDegrice; }
    int GPUClaymorNotDownTo() const { return FGPUClaymorNotDownTo; }
    void SetGPUClaymorNotDownTo(int aValue) { FGPUClaymorNotDownTo = aValue; }
    int IsCheckGPUDegrices() const { return FIsCheckGPUDegrices; }
    int IsMolexMonitorON() const { return FIsMolexMonitorON; }
    void SetIsMolexMonitorON(int aValue);

    QString GPUExclude() const { return FGPUExclude; }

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

    const TAppEnvironment& Environment() const { return FEnv; }
    QString ConfigFileName() const;

    // --- start, show and close
    // The start-up sequence; the program entry runs it once, right after
    // constructing the window and before the message loop.
    void FormCreate();
    void FormShow();
    void FormClose();

    // --- event log
    void AddMessage(const QString& msg, int typepaint);
    void ClearLog();

    // --- option handlers
    void cbSendToServerClick();
    void cbPingInternetClick();
    void cbPingClaymoreClick();
    void cbIgnorClaymorErrorClick();
    void cbSetLNKToStartUpClick();
    void cbCollapsToTrayClick();
    void cbIsMolexMonitorONClick();
    void cbResetAfterChange();
    void cbPowerAfterChange();
    void eIPClaymoreChange();
    void eClaymorePortChange();

    // --- start-up shortcut
    bool CreateLink();

    // --- heartbeat and reboot commands
    void TPingWDTimer();
    void tSendPWRHoldTimer();
    void bSetRebootClick();
    void bTestPWRClick();
    void bPingPauseClick();
    // The heartbeat's on/off state: on from the start; the pause toggle, the
    // test reboots and the health gate switch it, and TPingWD ticks exactly
    // while it is on.
    bool HeartbeatOn() const { return FRig.HeartbeatOn(); }
    // The device object of the command under way; empty between commands.
    TUSBDeviceItem* CurrentUSBDev() const { return FRig.CurrentUSBDev(); }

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

    // --- reboot journal
    void MakeLog(int aOperId, const QString& aRebootReson);
    void tCheckLogFileTimer();
    const TLogsColl& LogsList() const { return FRig.LogsList(); }
    int StartsCount() const { return FRig.StartsCount(); }

    // --- video adapter inventory
    // Builds the adapter list once at start; true when it holds an adapter.
    bool VideoListInit();
    const TVideoDevicesColl& VideoList() const { return FVideoList; }
    TVideoDevicesColl& VideoList() { return FVideoList; }

    // --- GPU load and temperature watch
    void tWaitGPUScanTimer();
    void tMonitorongGPUTimer();
    void cbGPUMonitoringAMDClick();
    void cbGPUMonitoringNvidiaClick();
    void cbIsCheckGPUDegricesClick();
    void seGPUPercentChange();
    void seGPUDegriceChange();
    void eGPUExcludeChange();
    // Fills the GPU page's card table from the list.
    void RefreshGpuCards();
    // Every call of the GPU telemetry goes through its one thread; tests
    // wait here for a pass to come back.
    TGpuWatchReader& GpuTelemetry() { return *FGpuReader; }

    // --- safety net: the miner restart and the reboot-loop guard
    void eMinerRestartCommandChange();
    void seMinerRestartWaitMinChange();
    void seRebootLoopLimitChange();
    void seRebootLoopHoursChange();
    // The restart command is running.
    bool MinerRestartRunning() const;
    // The check the reboot-loop guard exempts now; Other when none.
    TRebootCause RebootLoopGuarded() const;

    // --- statistics posts
    void TSendWDInfoTimer();
    const TThreadsCollection& ThreadCollection() const { return FThreadCollection; }

    // --- farm monitoring: the metrics endpoint and the notifications
    void cbMetricsEnabledClick();
    void eMetricsAddressChange();
    void seMetricsPortChange();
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

    // --- tray icon and window handling
    void CreateIconFromTray();
    void DeleteIconFromTray();
    void ShowMainForm();
    void HideMainForm();
    void TrayIconDblClick();
    void N1Click();
    void ray1Click();
    void N2Click();
    void BInTrayClick();
    void BCloseClick();
    void tHideOnStartTimer();
    void P_upMouseDown(const QPoint& aCursorPos);
    void P_upMouseMove(const QPoint& aCursorPos);
    void P_upMouseUp();
    void lHashCodeDblClick();
    void BitBtn1Click();
    QMenu* PopupMenu() const { return FPopupMenu; }
    bool isDrag() const { return FDrag; }
    int dx() const { return Fdx; }
    int dy() const { return Fdy; }
    TTrayIcon* TrayIcon = nullptr; // the icon and its menu PopupMenu1 (N1, ray1, N2)

  private:
    void ConnectDesktopHandlers();
    void P_upMD(const QPoint& aCursorPos);
    // False, said once in the log, where hiding would leave no way back.
    bool CanHideToTray();
    // The hide button and menu item: to the tray, or to the task bar where
    // there is no tray.
    void HideOrMinimize();
    QMenu* FPopupMenu = nullptr;
    bool FDrag = false;
    int Fdx = 0;
    int Fdy = 0;
    bool FTrayMissingReported = false;

  public:
    // --- controls
    QFrame* P_up = nullptr;
    QLabel* lCaption = nullptr;
    QToolButton* BInTray = nullptr;
    QToolButton* BClose = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QPushButton* bSetReboot = nullptr;
    QPushButton* bTestPWR = nullptr;
    QPushButton* bPingPause = nullptr;
    QComboBox* cbResetAfter = nullptr;
    QComboBox* cbPowerAfter = nullptr;
    QLineEdit* eIPClaymore = nullptr;
    QLineEdit* eClaymorePort = nullptr;
    QCheckBox* cbSendToServer = nullptr;
    QCheckBox* cbPingInternet = nullptr;
    QCheckBox* cbPingClaymore = nullptr;
    QCheckBox* cbIgnorClaymorError = nullptr;
    QCheckBox* cbSetLNKToStartUp = nullptr;
    QCheckBox* cbCollapsToTray = nullptr;
    QCheckBox* cbIsMolexMonitorON = nullptr;
    QCheckBox* cbMetricsEnabled = nullptr;
    QLineEdit* eMetricsAddress = nullptr;
    QSpinBox* seMetricsPort = nullptr;
    QSpinBox* seGPUPercent = nullptr;
    QSpinBox* seGPUDegrice = nullptr;
    QCheckBox* cbGPUMonitoringAMD = nullptr;
    QCheckBox* cbGPUMonitoringNvidia = nullptr;
    QCheckBox* cbIsCheckGPUDegrices = nullptr;
    QLineEdit* eGPUExclude = nullptr;
    QTableWidget* sgGPUCards = nullptr; // one row per card, refreshed by each pass
    QLineEdit* eMinerRestartCommand = nullptr;
    QSpinBox* seMinerRestartWaitMin = nullptr;
    QSpinBox* seRebootLoopLimit = nullptr;
    QSpinBox* seRebootLoopHours = nullptr;
    QTextEdit* Memo_log = nullptr;
    QFrame* pBottom = nullptr;
    QLabel* lHashCode = nullptr;
    QToolButton* BitBtn1 = nullptr;

    // --- timers (intervals and enabled states as at load)
    TTimer TPingWD;
    TTimer tSendPWRHold;
    TTimer tPingInet;
    TTimer tPingPhoenix;
    TTimer tCheckLogFile;
    TTimer TSendWDInfo;
    TTimer tWaitGPUScan;
    TTimer tMonitorongGPU;
    TTimer tHideOnStart;
    // One-shot: a miner restart's wait is over; the check that asked for it
    // (the miner check, the GPU watch) judges the rig then, not a tick later.
    TTimer tMinerRestartWait;
    TTimer tGpuRestartWait;
    // Another try at the metrics address while it cannot be bound.
    TTimer tMetricsRetry;

  signals:
    // The window was closed: the program ends.
    void Closed();

  protected:
    void showEvent(QShowEvent* aEvent) override;
    void closeEvent(QCloseEvent* aEvent) override;

  private:
    void BuildWindow();
    void BuildMainPage(QWidget* aPage);
    void BuildSettingsPage(QWidget* aPage);
    void BuildGPUPage(QWidget* aPage);
    // The GPU page takes the event log's room for its card table.
    void PageControl1Change(int aIndex);
    void ConnectHandlers();
    // The switches that have a box, in the order the start sets them.
    struct TSwitchBox {
        QCheckBox* TfrmMainUSB::*Box;
        int TConfigFields::*Field;
    };
    static const std::array<TSwitchBox, 10> kSwitchBoxes;
    // Sets each box from its switch; a box whose state changes runs its
    // handler, as a click would.
    void SetCheckBoxesFromSwitches();
    // Shows a switch in its box without running the box's handler.
    void ShowSwitch(int TConfigFields::*aField);

    // Sets a setting and saves it at once; a failure is said in red (see
    // TConfigFile::Save).
    void SetSetting(int TConfigFields::*aField, int aValue);
    void SetSetting(QString TConfigFields::*aField, const QString& aValue);
    void SaveSetting(TSettingField aField);
    void SaveCheckBox(QCheckBox* aBox, int TConfigFields::*aField);
    int ComboValue(QComboBox* aBox, int aFallback) const;
    // Marks a device value's box (red, with a hint) while a refused value
    // stands in it, and says so once in red until a valid value is given.
    struct TDeviceValueBox {
        QComboBox* Box;
        bool* Refused;           // the refusal has been said
        const char* WhatTooltip; // "Время перезагрузки должно быть"
        const char* WhatLog;     // "Время перезагрузки"
        const char* Unit;        // "мин."
        const TDeviceValueRange& Range;
    };
    TDeviceValueBox ResetAfterBox();
    TDeviceValueBox PowerAfterBox();
    void ShowDeviceValueChoice(const TDeviceValueBox& aBox, int aWanted,
                               const TDeviceValueChoice& aChoice);
    // Sends one command to the first matching watchdog and passes its
    // report to the event log.
    TLogsArray SendDeviceCommand(int aValue, int aIndex);
    // The verdict of a probe or a page the check started has come back.
    void InternetProbed();
    void MinerPageFetched(const TMinerFetchResult& aPage);
    void ApplyMinerPage(const TMinerFetchResult& aPage);
    void ApplyMinerVerdict(const TMinerPageVerdict& aVerdict);
    // Lists the adapters in the event log and journals the card counts
    // (when there is a card to watch), then the cards the owner left out.
    void LogVideoList();
    // The NVIDIA driver's card name through the telemetry's thread, waited
    // for aWaitMs at most; empty when it does not come.
    std::string NvidiaNameAtStart(const std::string& aPciBusId, int aWaitMs);
    // The cards each vendor library lists (AMD, NVIDIA), asked on the telemetry's threads
    // and waited for aWaitMs at most in all; a library that does not answer
    // in time is one that cannot say.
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
    // The safety net's page, its handlers, and its start: the settings in
    // force said once, the guard decided over the journalled runs.
    void BuildSafetyPage(QWidget* aPage);
    void ConnectSafetyHandlers();
    void StartSafetyNet();
    void ShortenSafetyNetForTests();
    void ShortenInternetProbeForTests();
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
    void WriteRebootLoopNote(const QString& aLifted);
    // A box of a check unticked: what that check found holds nothing more.
    void ClearCheck(THealthCheck aCheck);
    // Hands a run's findings to the health gate and applies its action. A
    // check that cannot run says so in red (aWhyCannotRun gives the line),
    // from its first such run and once an hour, and notifies check_error;
    // one that runs again says so in blue and notifies check_ok.
    void ReportFindings(const std::vector<THealthFinding>& aFindings,
                        const std::function<QString(THealthCheck)>& aWhyCannotRun);

    // The heartbeat as the health gate decides it.
    void ApplyHeartbeatAction(THeartbeatAction aAction);
    void PauseHeartbeat();
    void ResumeHeartbeat();
    void SetHeartbeatOn(bool aOn);

    // Opens the stored service password; one typed in by hand is sealed.
    void ApplyServicePass();
    void ShortenStatsForTests();

    void BuildMonitoringControls(QWidget* aPage);
    // At the end of the start-up sequence, and at closing.
    void StartMonitoring();
    void StopMonitoring();
    // Opens the stored webhook address (one typed in by hand is sealed) and
    // sets up the notifier.
    void ApplyWebhookUrl();
    void SealWebhookUrl(const QString& aPlain);
    void NotifyEvent(TNotifyEvent aEvent, const QString& aReason);
    // What the heartbeat's command found of the watchdog.
    void NoteHeartbeatReports(const TLogsArray& aReports);

    TAppEnvironment FEnv;
    // The rig this window shows: the heartbeat's state, the watchdog link,
    // the journal and the event log as it goes out.
    TRig FRig;
    std::unique_ptr<TPing> FPing; // the latest internet probe
    TMinerPageFetch FMinerFetch;
    TProcessList FProcessList;
    THealthGate FHealthGate;
    bool FClaymoreIsDown = false;
    TGpuExcludeList FGpuExcludeList; // GPUExclude as it stands
    TConfigFile FConfig;
    bool FStarted = false; // the start-up sequence has run
    bool FResetAfterRefused = false;
    bool FPowerAfterRefused = false;
    TVideoDevicesColl FVideoList;
    std::unique_ptr<TGpuWatchReader> FGpuReader;
    bool FClosed = false;
    bool FServiceAutostartReported = false;
    // The password sent to the service; FServicePass holds it as config.ini
    // stores it (sealed). Never shown, logged or journalled.
    QString FServicePassOpened;
    // A sealed password this user's key cannot open, or one the Windows
    // program protected: nothing is sent.
    bool FServicePassUnreadable = false;
    // Whether posts reach the service: said once each way.
    TStatsLink FStatsLink;
    // The safety net: restarts of the miner check and of the GPU watch, the
    // command under way, the guard in force since the start.
    std::array<TRestartState, 2> FMinerRestarts{};
    std::unique_ptr<TRestartCommand> FRestartCommand;
    std::optional<TRebootLoop> FRebootLoop;
    bool FRebootLoopLifted = false;
    QString FRestartCommandNote; // MinerRestart_N of the restart under way
    quint64 FStatsPostsFailed = 0;

    // Tries the address once; a failure is said once per streak and tried
    // again by tMetricsRetry.
    void ListenMetrics(const QHostAddress& aAddress, const QString& aWhere);
    void tMetricsRetryTimer();
    std::unique_ptr<TMetricsServer> FMetricsServer;
    QString FMetricsListening; // "address:port" while listening
    QString FMetricsRetrying;  // "address:port" while it cannot be bound
    std::unique_ptr<TNotifier> FNotifier;
    // The reason a check journalled on its way to pausing the heartbeat.
    QString FPauseReason;
    // The run that ended with this start, from today's journal.
    TPreviousRun FPreviousRun;
    enum class TDeviceState { Unknown, Present, Absent };
    TDeviceState FDeviceState = TDeviceState::Unknown;
    qint64 FLastHeartbeatSeconds = 0;
    int FLastFedResetAfter = 0; // the delay, in minutes, that heartbeat carried
    // When each check's "cannot run" line was last said.
    std::array<qint64, std::size_t(THealthCheck::Count_)> FCannotRunSaidAt{};
    // Last member: its workers go before anything they report to.
    TThreadsCollection FThreadCollection;
};
