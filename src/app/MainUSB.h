#pragma once
// The main window: a view over the rig it owns. It holds the controls, the
// tray icon, the dragging, the pages and the card table; each handler gathers
// what the owner gave and calls the rig, and the rig's signals show what
// changed.
#include "rig/Rig.h"

#include <QString>
#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QToolButton;
class TTrayIcon;

inline const QString kProgramCaption = QStringLiteral("Vartek Korda");
inline const QString kProgramVersionSuffix = QStringLiteral(" [ver. 4.5]");

class TfrmMainUSB : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMainUSB(const TRigEnvironment& aEnv, QWidget* aParent = nullptr);
    ~TfrmMainUSB() override;

    // The rig this window shows.
    TRig& Rig() { return FRig; }
    const TRig& Rig() const { return FRig; }

    // --- start, show and close
    // The start-up sequence: the rig's, then its state shown in the
    // controls; the program entry runs it once, right after constructing the
    // window and before the message loop.
    void FormCreate();
    void FormShow();
    void FormClose();

    // --- option handlers
    void cbResetAfterChange();
    void cbPowerAfterChange();
    void eIPClaymoreChange();
    void eClaymorePortChange();
    void cbMetricsEnabledClick();
    void eMetricsAddressChange();
    void seMetricsPortChange();
    void seGPUPercentChange();
    void seGPUDegriceChange();
    void eGPUExcludeChange();
    void eMinerRestartCommandChange();
    void seMinerRestartWaitMinChange();
    void seRebootLoopLimitChange();
    void seRebootLoopHoursChange();

    // --- heartbeat and reboot commands
    void bSetRebootClick();
    void bTestPWRClick();
    void bPingPauseClick();

    // Fills the GPU page's card table from the rig's list.
    void RefreshGpuCards();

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

    TTimer tHideOnStart;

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
    void BuildSafetyPage(QWidget* aPage);
    void BuildMonitoringControls(QWidget* aPage);
    // The GPU page takes the event log's room for its card table.
    void PageControl1Change(int aIndex);
    void ConnectHandlers();
    void ConnectRig();
    // The one table of the switches and their boxes.
    struct TSwitchBox {
        int TConfigFields::*Field;
        QCheckBox* TfrmMainUSB::*Box;
    };
    static const std::array<TSwitchBox, 10> kSwitchBoxes;
    // Shows a switch in its box without running the box's handler.
    void ShowSwitch(int TConfigFields::*aField);
    bool FShowingSwitch = false;
    // Shows the rig's settings in the controls, without running a handler.
    void ShowSettings();
    // Marks a device value's box (red, with a hint) while a refused value
    // stands in it.
    void ShowDeviceValueChoice(QComboBox* aBox, const TDeviceValueText& aText,
                               const TDeviceValueChoice& aChoice);
    // Marks GPUExclude's box while it holds what is not an address.
    void ShowGpuExclude();

    // The rig this window shows.
    TRig FRig;
    bool FClosed = false;
};
