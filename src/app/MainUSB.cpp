#include "app/MainUSB.h"

#include "app/EventLog.h"
#include "app/GpuCardTable.h"
#include "app/Widgets.h"
#include "checks/GpuWatchReader.h"
#include "core/Clock.h"
#include "desktop/StartupShortcut.h"
#include "desktop/TrayIcon.h"
#include "platform/Session.h"
#include "rig/Heartbeat.h"
#include "stats/MetricsServer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>

// The window's stylesheet, built into the program. Resources of a static
// library are registered by hand; the call has to sit at global scope.
static QString windowStyleSheet() {
    static const QString sheet = [] {
        Q_INIT_RESOURCE(MainUSB);
        QFile file(QStringLiteral(":/style/MainUSB.qss"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return sheet;
}

namespace {

// The copy button's picture: two overlapping sheets.
QIcon copyIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xe6, 0xe6, 0xe6), 1.2));
    p.drawRoundedRect(QRectF(1.5, 1.5, 9, 10), 1.5, 1.5);
    p.setBrush(QColor(0x2a, 0x31, 0x3b));
    p.drawRoundedRect(QRectF(5.5, 4.5, 9, 10), 1.5, 1.5);
    return QIcon(pm);
}

QLabel* label(QWidget* aParent, const QString& aText, int x, int y, int w = -1) {
    auto* l = new QLabel(aText, aParent);
    l->move(x, y);
    if (w > 0)
        l->setFixedWidth(w);
    return l;
}

QComboBox* deviceValueCombo(QWidget* aParent, const char* aName, const TDeviceValueRange& aRange,
                            int x, int y) {
    auto* cb = new QComboBox(aParent);
    cb->setObjectName(QLatin1String(aName));
    cb->setEditable(true);
    cb->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 10; ++i)
        cb->addItem(QString::number(i));
    cb->setGeometry(x, y, 48, 21);
    // Only what the device takes can be typed; what is left half-typed (an
    // empty box, a 0) is refused in red by the change handler.
    cb->setValidator(new QIntValidator(aRange.Min, aRange.Max, cb));
    return cb;
}

QCheckBox* checkBox(QWidget* aParent, const char* aName, const QString& aText, int y) {
    auto* cb = new TRightCheckBox(aText, aParent);
    cb->setObjectName(QLatin1String(aName));
    cb->setGeometry(6, y, 292, 19);
    return cb;
}

QPushButton* wideButton(QWidget* aParent, const char* aName, const QString& aText, int y) {
    auto* b = new QPushButton(aText, aParent);
    b->setObjectName(QLatin1String(aName));
    b->setGeometry(10, y, 283, 27);
    return b;
}

QSpinBox* unboundedSpin(QWidget* aParent, const char* aName, int x, int y) {
    auto* se = new QSpinBox(aParent);
    se->setObjectName(QLatin1String(aName));
    se->setRange(INT_MIN, INT_MAX);
    se->setGeometry(x, y, 52, 21);
    return se;
}

// A timer interval from minutes, held within what a timer takes; the
// setting comes from a file anyone can edit.
int MinutesToMs(int aMinutes) {
    return static_cast<int>(std::clamp<qint64>(qint64(aMinutes) * 60000, INT_MIN, INT_MAX));
}

} // namespace

TfrmMainUSB::TfrmMainUSB(const TAppEnvironment& aEnv, QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::FramelessWindowHint),
      TPingWD(this, 1000, true, aEnv.LiveTimers), tSendPWRHold(this, 3000, true, aEnv.LiveTimers),
      tPingInet(this, 30000, true, aEnv.LiveTimers),
      tPingPhoenix(this, 60000, true, aEnv.LiveTimers),
      tCheckLogFile(this, 60000, true, aEnv.LiveTimers),
      TSendWDInfo(this, 60000, true, aEnv.LiveTimers),
      tWaitGPUScan(this, 0, false, aEnv.LiveTimers),
      tMonitorongGPU(this, 60000, false, aEnv.LiveTimers),
      tHideOnStart(this, 50, true, aEnv.LiveTimers),
      tMinerRestartWait(this, 0, false, aEnv.LiveTimers),
      tGpuRestartWait(this, 0, false, aEnv.LiveTimers),
      tMetricsRetry(this, kMetricsBindRetryMs, false, aEnv.LiveTimers), FEnv(aEnv), FRig(aEnv),
      FConfig(ConfigFilePath(aEnv.ProgramDir)), FGpuReader(std::make_unique<TGpuWatchReader>()) {
    static const TSystemClock systemClock;
    if (!FEnv.Clock)
        FEnv.Clock = &systemClock;
    // Direct, so that each line and state change is applied before the rig's
    // call returns, in the order the rig makes them.
    connect(
        &FRig, &TRig::LogLine, this,
        [this](const QString& aMsg, int aKind) { AppendEventLogMessage(Memo_log, aMsg, aKind); },
        Qt::DirectConnection);
    connect(
        &FRig, &TRig::LogCleared, this, [this] { Memo_log->clear(); }, Qt::DirectConnection);
    connect(
        &FRig, &TRig::HeartbeatPaused, this,
        [this] { NotifyEvent(TNotifyEvent::Paused, FPauseReason); }, Qt::DirectConnection);
    connect(
        &FRig, &TRig::HeartbeatResumed, this,
        [this] { NotifyEvent(TNotifyEvent::Resumed, QString()); }, Qt::DirectConnection);
    connect(
        &FRig, &TRig::HeartbeatChanged, this, [this](bool aOn) { TPingWD.SetEnabled(aOn); },
        Qt::DirectConnection);
    BuildWindow();
    ConnectHandlers();
}

TfrmMainUSB::~TfrmMainUSB() {
    FRig.FlushConsole();
    // Closing has ended every post; their threads are gone within
    // milliseconds, and none may outlive the application.
    ReleaseThreadCollection(FThreadCollection, QDeadlineTimer(1000));
}

QString TfrmMainUSB::ConfigFileName() const {
    return FConfig.FileName();
}

// ---------------------------------------------------------------- layout

void TfrmMainUSB::BuildWindow() {
    setObjectName(QStringLiteral("frmMainUSB"));
    setWindowTitle(kProgramCaption);
    setFixedSize(318, 545);
    // 8 points at the 96 dpi the layout was drawn for.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    setFont(font);
    setStyleSheet(windowStyleSheet());
    setAttribute(Qt::WA_StyledBackground, true);

    P_up = new QFrame(this);
    P_up->setObjectName(QStringLiteral("P_up"));
    P_up->setGeometry(0, 0, 318, 25);
    auto* lIcon = new QLabel(P_up);
    lIcon->setPixmap(ProgramIcon().pixmap(16, 16));
    lIcon->setGeometry(9, 4, 16, 16);
    lIcon->setAttribute(Qt::WA_TransparentForMouseEvents); // the strip drags
    lCaption = new QLabel(windowTitle(), P_up);
    lCaption->setObjectName(QStringLiteral("lCaption"));
    lCaption->setGeometry(32, 5, 210, 16);
    BInTray = new QToolButton(P_up);
    BInTray->setObjectName(QStringLiteral("BInTray"));
    BInTray->setText(QStringLiteral("–"));
    BInTray->setToolTip(QStringLiteral("Свернуть в трей хост-программу"));
    BInTray->setGeometry(247, 2, 32, 21);
    BClose = new QToolButton(P_up);
    BClose->setObjectName(QStringLiteral("BClose"));
    BClose->setText(QStringLiteral("✕"));
    BClose->setToolTip(QStringLiteral("Закрыть хост-программу"));
    BClose->setGeometry(280, 2, 32, 21);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(4, 25, 309, 228);
    auto* pageMain = new QWidget;
    pageMain->setObjectName(QStringLiteral("pageMain"));
    auto* pageSettings = new QWidget;
    pageSettings->setObjectName(QStringLiteral("pageSettings"));
    auto* pageGPU = new QWidget;
    pageGPU->setObjectName(QStringLiteral("pageGPU"));
    PageControl1->addTab(pageMain, QStringLiteral("Основное"));
    PageControl1->addTab(pageSettings, QStringLiteral("Настройки"));
    PageControl1->addTab(pageGPU, QStringLiteral("GPU"));
    auto* pageSafety = new QWidget;
    pageSafety->setObjectName(QStringLiteral("pageSafety"));
    PageControl1->addTab(pageSafety, QStringLiteral("Защита"));
    BuildMainPage(pageMain);
    BuildSettingsPage(pageSettings);
    BuildGPUPage(pageGPU);
    BuildSafetyPage(pageSafety);

    Memo_log = new QTextEdit(this);
    Memo_log->setObjectName(QStringLiteral("Memo_log"));
    Memo_log->setGeometry(4, 256, 309, 256);
    QFont logFont(QStringLiteral("Tahoma"));
    logFont.setPixelSize(11);
    Memo_log->setFont(logFont);
    Memo_log->document()->setDefaultFont(logFont);
    Memo_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrap at a fixed width so that lines count the same whether or not the
    // window has been shown yet.
    Memo_log->setLineWrapMode(QTextEdit::FixedPixelWidth);
    Memo_log->setLineWrapColumnOrWidth(309 - 2 * Memo_log->frameWidth() -
                                       Memo_log->verticalScrollBar()->sizeHint().width());
    Memo_log->setAcceptRichText(false);

    pBottom = new QFrame(this);
    pBottom->setObjectName(QStringLiteral("pBottom"));
    pBottom->setGeometry(4, 515, 309, 25);
    lHashCode = new QLabel(pBottom);
    lHashCode->setObjectName(QStringLiteral("lHashCode"));
    lHashCode->setGeometry(2, 5, 277, 16);
    QFont hashFont = font;
    hashFont.setBold(false);
    lHashCode->setFont(hashFont);
    BitBtn1 = new QToolButton(pBottom);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(copyIcon());
    BitBtn1->setToolTip(QStringLiteral("Скопировать в буфер обмена"));
    BitBtn1->setGeometry(281, 1, 27, 24);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmMainUSB::BuildMainPage(QWidget* aPage) {
    label(aPage, QStringLiteral("Перезагружать зависший ПК через:"), 8, 14);
    cbResetAfter = deviceValueCombo(aPage, "cbResetAfter", kResetAfterRange, 212, 11);
    label(aPage, QStringLiteral("мин."), 266, 14);
    label(aPage, QStringLiteral("Удерживать кнопку питания ПК:"), 8, 44);
    cbPowerAfter = deviceValueCombo(aPage, "cbPowerAfter", kPowerAfterRange, 212, 41);
    label(aPage, QStringLiteral("сек."), 266, 44);
    bSetReboot =
        wideButton(aPage, "bSetReboot", QStringLiteral("Тестово перезагрузить ПК по RESET"), 80);
    bTestPWR =
        wideButton(aPage, "bTestPWR", QStringLiteral("Тестово перезагрузить ПК по POWER"), 113);
    bPingPause = wideButton(aPage, "bPingPause", QStringLiteral("Имитировать зависание ПК"), 146);
}

void TfrmMainUSB::BuildSettingsPage(QWidget* aPage) {
    label(aPage, QStringLiteral("IP подкл-ия к Phoenix"), 8, 9);
    eIPClaymore = new QLineEdit(aPage);
    eIPClaymore->setObjectName(QStringLiteral("eIPClaymore"));
    eIPClaymore->setGeometry(172, 6, 126, 20);
    label(aPage, QStringLiteral("Порт подкл-ия к Phoenix"), 8, 32);
    eClaymorePort = new QLineEdit(aPage);
    eClaymorePort->setObjectName(QStringLiteral("eClaymorePort"));
    eClaymorePort->setGeometry(172, 29, 50, 20);
    eClaymorePort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Ports 1 to 65535, typed digit by digit; no length limit, which would
    // cut a longer stored value on display while the whole value is used.
    eClaymorePort->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|"
                                          "65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5]")),
        eClaymorePort));
    eClaymorePort->setToolTip(QStringLiteral("Если вы в батнике Claymore установили свой порт, то "
                                             "вписываете его сюда, по умолчанию порт 3333"));

    cbSendToServer =
        checkBox(aPage, "cbSendToServer", QStringLiteral("Отправлять статистику на сервер"), 54);
    cbPingInternet =
        checkBox(aPage, "cbPingInternet", QStringLiteral("Проверять наличие интернета"), 73);
    cbPingClaymore =
        checkBox(aPage, "cbPingClaymore", QStringLiteral("Выполнять ping Phoenix"), 92);
    cbIgnorClaymorError = checkBox(aPage, "cbIgnorClaymorError",
                                   QStringLiteral("Игнорировать error в консоли Phoenix"), 111);
    cbSetLNKToStartUp = checkBox(aPage, "cbSetLNKToStartUp",
                                 QStringLiteral("Добавить в автозагрузку Windows"), 130);
    cbCollapsToTray =
        checkBox(aPage, "cbCollapsToTray", QStringLiteral("При старте сворачивать в трей"), 149);
    cbIsMolexMonitorON =
        checkBox(aPage, "cbIsMolexMonitorON",
                 QStringLiteral("Проверять питание на MOLEX (для Korda 3.0)"), 168);
    const QString adminHint =
        QStringLiteral("Необходим запуск хост-программы с правами Администратора");
    cbCollapsToTray->setToolTip(adminHint);
    cbIsMolexMonitorON->setToolTip(adminHint);
    BuildMonitoringControls(aPage);
}

void TfrmMainUSB::BuildGPUPage(QWidget* aPage) {
    label(aPage, QStringLiteral("Перезагружать при загруженность GPU <="), 8, 9);
    seGPUPercent = unboundedSpin(aPage, "seGPUPercent", 248, 6);
    label(aPage, QStringLiteral("Перезагружать при температуре GPU <="), 8, 34);
    seGPUDegrice = unboundedSpin(aPage, "seGPUDegrice", 248, 31);
    cbGPUMonitoringAMD = checkBox(aPage, "cbGPUMonitoringAMD",
                                  QStringLiteral("Отслеживать загруженность видеокарт AMD"), 58);
    cbGPUMonitoringNvidia =
        checkBox(aPage, "cbGPUMonitoringNvidia",
                 QStringLiteral("Отслеживать загруженность видеокарт nVidia"), 78);
    cbIsCheckGPUDegrices = checkBox(aPage, "cbIsCheckGPUDegrices",
                                    QStringLiteral("Отслеживать температуру видеокарт"), 98);
    label(aPage, QStringLiteral("Не отслеживать (PCI):"), 8, 125);
    eGPUExclude = new QLineEdit(aPage);
    eGPUExclude->setObjectName(QStringLiteral("eGPUExclude"));
    eGPUExclude->setGeometry(140, 122, 158, 20);
    eGPUExclude->setPlaceholderText(QStringLiteral("0000:0c:00.0, ..."));

    sgGPUCards = new QTableWidget(0, GpuCardColumns().size(), aPage);
    sgGPUCards->setObjectName(QStringLiteral("sgGPUCards"));
    sgGPUCards->setGeometry(4, 148, 297, 310);
    sgGPUCards->setHorizontalHeaderLabels(GpuCardColumns());
    const QStringList tips = GpuCardColumnTips();
    for (int c = 0; c < tips.size(); ++c)
        sgGPUCards->horizontalHeaderItem(c)->setToolTip(tips[c]);
    sgGPUCards->verticalHeader()->hide();
    sgGPUCards->verticalHeader()->setDefaultSectionSize(19);
    sgGPUCards->horizontalHeader()->setMinimumSectionSize(10);
    sgGPUCards->horizontalHeader()->setHighlightSections(false);
    sgGPUCards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgGPUCards->setSelectionMode(QAbstractItemView::NoSelection);
    sgGPUCards->setFocusPolicy(Qt::NoFocus);
    sgGPUCards->setShowGrid(false);
    sgGPUCards->setWordWrap(false);
    sgGPUCards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Widths for the values of a rig: "13", "RX-5700 XT", "0c:00.0",
    // "100%", "1340", "2000", "64", "50%", "сбой".
    const int widths[] = {18, 55, 44, 32, 30, 30, 22, 28, 35};
    for (int c = 0; c < int(std::size(widths)); ++c)
        sgGPUCards->setColumnWidth(c, widths[c]);
}

void TfrmMainUSB::PageControl1Change(int aIndex) {
    const bool gpuPage = PageControl1->widget(aIndex) != nullptr &&
                         PageControl1->widget(aIndex)->objectName() == QLatin1String("pageGPU");
    PageControl1->setGeometry(4, 25, 309, gpuPage ? 487 : 228);
    Memo_log->setVisible(!gpuPage);
}

void TfrmMainUSB::ConnectHandlers() {
    // Check boxes react to every change of state, so that setting a box from
    // code runs its handler just as a click does.
    connect(cbSendToServer, &QCheckBox::toggled, this, [this] { cbSendToServerClick(); });
    connect(cbPingInternet, &QCheckBox::toggled, this, [this] { cbPingInternetClick(); });
    connect(cbPingClaymore, &QCheckBox::toggled, this, [this] { cbPingClaymoreClick(); });
    connect(cbIgnorClaymorError, &QCheckBox::toggled, this, [this] { cbIgnorClaymorErrorClick(); });
    connect(cbSetLNKToStartUp, &QCheckBox::toggled, this, [this] { cbSetLNKToStartUpClick(); });
    connect(cbCollapsToTray, &QCheckBox::toggled, this, [this] { cbCollapsToTrayClick(); });
    connect(cbIsMolexMonitorON, &QCheckBox::toggled, this, [this] { cbIsMolexMonitorONClick(); });
    connect(cbGPUMonitoringAMD, &QCheckBox::toggled, this, [this] { cbGPUMonitoringAMDClick(); });
    connect(cbGPUMonitoringNvidia, &QCheckBox::toggled, this,
            [this] { cbGPUMonitoringNvidiaClick(); });
    connect(cbIsCheckGPUDegrices, &QCheckBox::toggled, this,
            [this] { cbIsCheckGPUDegricesClick(); });
    connect(seGPUPercent, &QSpinBox::valueChanged, this, [this] { seGPUPercentChange(); });
    connect(seGPUDegrice, &QSpinBox::valueChanged, this, [this] { seGPUDegriceChange(); });
    connect(eGPUExclude, &QLineEdit::textChanged, this, [this] { eGPUExcludeChange(); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int aIndex) { PageControl1Change(aIndex); });
    connect(cbResetAfter, &QComboBox::editTextChanged, this, [this] { cbResetAfterChange(); });
    connect(cbPowerAfter, &QComboBox::editTextChanged, this, [this] { cbPowerAfterChange(); });
    connect(eIPClaymore, &QLineEdit::textChanged, this, [this] { eIPClaymoreChange(); });
    connect(eClaymorePort, &QLineEdit::textChanged, this, [this] { eClaymorePortChange(); });
    connect(bSetReboot, &QPushButton::clicked, this, [this] { bSetRebootClick(); });
    connect(bTestPWR, &QPushButton::clicked, this, [this] { bTestPWRClick(); });
    connect(bPingPause, &QPushButton::clicked, this, [this] { bPingPauseClick(); });
    TPingWD.OnTimer = [this] { TPingWDTimer(); };
    tSendPWRHold.OnTimer = [this] { tSendPWRHoldTimer(); };
    tCheckLogFile.OnTimer = [this] { tCheckLogFileTimer(); };
    tPingInet.OnTimer = [this] { tPingInetTimer(); };
    tPingPhoenix.OnTimer = [this] { tPingPhoenixTimer(); };
    tWaitGPUScan.OnTimer = [this] { tWaitGPUScanTimer(); };
    tMonitorongGPU.OnTimer = [this] { tMonitorongGPUTimer(); };
    TSendWDInfo.OnTimer = [this] { TSendWDInfoTimer(); };
    ConnectDesktopHandlers();
    ConnectSafetyHandlers();
}

// ---------------------------------------------------------------- start

void TfrmMainUSB::FormCreate() {
    PageControl1->setCurrentIndex(0);
    setWindowTitle(windowTitle() + kProgramVersionSuffix);
    lCaption->setText(windowTitle());
    CreateIconFromTray();
    for (const QString& line : FEnv.MissingFacilities)
        AddMessage(line, ekError);

    if (const std::optional<QString> unread = FConfig.Load(*this))
        AddMessage(*unread, ekError);
    const int storedResetAfter = FResetAfter;
    const TDeviceValueChoice resetAfter = ChooseResetAfter(storedResetAfter, kDefaultResetAfter);
    FResetAfter = resetAfter.InForce;
    const int storedPowerAfter = FPowerAfter;
    const TDeviceValueChoice powerAfter =
        ChoosePowerAfter(storedPowerAfter, kPowerAfterRange.Default);
    FPowerAfter = powerAfter.InForce;
    ApplyServicePass();
    {
        // Selecting from code does not count as the user's change. A value
        // beyond the list, valid or refused, stands in the box as it is.
        const QSignalBlocker blockReset(cbResetAfter);
        const QSignalBlocker blockPower(cbPowerAfter);
        const auto select = [](QComboBox* aBox, int aValue) {
            aBox->setCurrentIndex(aValue >= 1 && aValue <= 10 ? aValue - 1 : -1);
            if (aValue < 1 || aValue > 10)
                aBox->setEditText(QString::number(aValue));
        };
        select(cbResetAfter, storedResetAfter);
        select(cbPowerAfter, storedPowerAfter);
    }
    ShowDeviceValueChoice(ResetAfterBox(), storedResetAfter, resetAfter);
    ShowDeviceValueChoice(PowerAfterBox(), storedPowerAfter, powerAfter);
    eIPClaymore->setText(FClaymoreAddr);
    eClaymorePort->setText(FClaymorePort);

    if (FWDHash.isEmpty()) {
        SetSetting(&TfrmMainUSB::FWDHash, NewInstallationId());
    }
    lHashCode->setText(QStringLiteral("HASH код:") + FWDHash);

    SetCheckBoxesFromSwitches();
    MakeLog(loNewRun, QString());
    FPreviousRun = PreviousRun(FRig.LogsList());
    StartSafetyNet();
    CreateLink();
    VideoListInit();
    LogVideoList();
    {
        const QSignalBlocker blockExclude(eGPUExclude);
        eGPUExclude->setText(FGPUExclude);
    }
    ApplyGpuExclude();
    RefreshGpuCards();
    GPUusageInitializeAtStart();
    // The GPU watch starts one reboot delay after the start.
    tWaitGPUScan.SetInterval(MinutesToMs(FResetAfter));
    ShortenGpuWatchForTests();
    ShortenStatsForTests();
    ShortenInternetProbeForTests();
    tWaitGPUScan.SetEnabled(true);
    StartMonitoring();
    FStarted = true;
}

const std::array<TfrmMainUSB::TSwitchBox, 10> TfrmMainUSB::kSwitchBoxes{{
    {&TfrmMainUSB::cbSendToServer, &TfrmMainUSB::FIsSendToServer},
    {&TfrmMainUSB::cbPingInternet, &TfrmMainUSB::FIsPingInternet},
    {&TfrmMainUSB::cbPingClaymore, &TfrmMainUSB::FIsPingClaymore},
    {&TfrmMainUSB::cbIsCheckGPUDegrices, &TfrmMainUSB::FIsCheckGPUDegrices},
    {&TfrmMainUSB::cbIgnorClaymorError, &TfrmMainUSB::FIsIgnorClamorError},
    {&TfrmMainUSB::cbSetLNKToStartUp, &TfrmMainUSB::FIsSetInStartUp},
    {&TfrmMainUSB::cbCollapsToTray, &TfrmMainUSB::FIsCollapsToTray},
    {&TfrmMainUSB::cbGPUMonitoringAMD, &TfrmMainUSB::FIsGPUMonitoringAMD},
    {&TfrmMainUSB::cbGPUMonitoringNvidia, &TfrmMainUSB::FIsGPUMonitoringNVIDIA},
    {&TfrmMainUSB::cbIsMolexMonitorON, &TfrmMainUSB::FIsMolexMonitorON},
}};

void TfrmMainUSB::SetCheckBoxesFromSwitches() {
    // A box is set exactly when its switch is 1.
    for (const TSwitchBox& sb : kSwitchBoxes)
        (this->*sb.Box)->setChecked(this->*sb.Field == 1);
}

void TfrmMainUSB::ShowSwitch(int TConfigFields::*aField) {
    for (const TSwitchBox& sb : kSwitchBoxes) {
        if (sb.Field != aField)
            continue;
        QCheckBox* box = this->*sb.Box;
        const QSignalBlocker block(box);
        box->setChecked(this->*aField == 1);
    }
}

void TfrmMainUSB::FormShow() {
    // Showing the window changes no setting.
    const QSignalBlocker blockPercent(seGPUPercent);
    const QSignalBlocker blockDegrice(seGPUDegrice);
    seGPUPercent->setValue(FGPUDownPercent);
    seGPUDegrice->setValue(FGPUDegrice);
}

void TfrmMainUSB::FormClose() {
    DeleteIconFromTray();
    CancelThreadCollection(FThreadCollection);
    // A ping or a page under way ends at once and comes back with no verdict.
    if (FPing)
        FPing->Cancel();
    FMinerFetch.Cancel();
    StopMonitoring();
    if (!FClosed)
        NoteOwnerClose();
    FRig.FlushConsole();
    if (FClosed)
        return;
    FClosed = true;
    emit Closed();
}

void TfrmMainUSB::showEvent(QShowEvent* aEvent) {
    QWidget::showEvent(aEvent);
    if (!aEvent->spontaneous())
        FormShow();
}

void TfrmMainUSB::closeEvent(QCloseEvent* aEvent) {
    FormClose();
    aEvent->accept();
}

// ---------------------------------------------------------------- event log

void TfrmMainUSB::AddMessage(const QString& msg, int typepaint) {
    // The rig says it: the box shows it through LogLine, standard output
    // gets it where the program runs without a desktop.
    FRig.AddMessage(msg, typepaint);
}

void TfrmMainUSB::ClearLog() {
    FRig.ClearLog();
}

// ---------------------------------------------------------------- settings

void TfrmMainUSB::SetSetting(int TConfigFields::*aField, int aValue) {
    this->*aField = aValue;
    SaveSetting(aField);
}

void TfrmMainUSB::SetSetting(QString TConfigFields::*aField, const QString& aValue) {
    this->*aField = aValue;
    SaveSetting(aField);
}

void TfrmMainUSB::SaveSetting(TSettingField aField) {
    if (const std::optional<QString> failed = FConfig.Save(*this, aField, FStarted))
        AddMessage(*failed, ekError);
}

void TfrmMainUSB::SaveCheckBox(QCheckBox* aBox, int TConfigFields::*aField) {
    SetSetting(aField, aBox->isChecked() ? 1 : 0);
}

void TfrmMainUSB::cbSendToServerClick() {
    SaveCheckBox(cbSendToServer, &TfrmMainUSB::FIsSendToServer);
}

void TfrmMainUSB::cbPingInternetClick() {
    SetIsPingInternet(cbPingInternet->isChecked() ? 1 : 0);
}

void TfrmMainUSB::SetIsPingInternet(int aValue) {
    SetSetting(&TfrmMainUSB::FIsPingInternet, aValue);
    if (FIsPingInternet != 1)
        ClearCheck(THealthCheck::Internet);
    ShowSwitch(&TfrmMainUSB::FIsPingInternet);
}

void TfrmMainUSB::cbPingClaymoreClick() {
    SetIsPingClaymore(cbPingClaymore->isChecked() ? 1 : 0);
}

void TfrmMainUSB::SetIsPingClaymore(int aValue) {
    SetSetting(&TfrmMainUSB::FIsPingClaymore, aValue);
    if (FIsPingClaymore != 1)
        ClearCheck(THealthCheck::Miner);
    ShowSwitch(&TfrmMainUSB::FIsPingClaymore);
}

void TfrmMainUSB::cbIgnorClaymorErrorClick() {
    SetIsIgnorClamorError(cbIgnorClaymorError->isChecked() ? 1 : 0);
}

void TfrmMainUSB::SetIsIgnorClamorError(int aValue) {
    SetSetting(&TfrmMainUSB::FIsIgnorClamorError, aValue);
    ShowSwitch(&TfrmMainUSB::FIsIgnorClamorError);
}

void TfrmMainUSB::cbSetLNKToStartUpClick() {
    SaveCheckBox(cbSetLNKToStartUp, &TfrmMainUSB::FIsSetInStartUp);
    CreateLink();
}

void TfrmMainUSB::cbCollapsToTrayClick() {
    SetIsCollapsToTray(cbCollapsToTray->isChecked() ? 1 : 0);
}

void TfrmMainUSB::SetIsCollapsToTray(int aValue) {
    SetSetting(&TfrmMainUSB::FIsCollapsToTray, aValue);
    ShowSwitch(&TfrmMainUSB::FIsCollapsToTray);
}

void TfrmMainUSB::cbIsMolexMonitorONClick() {
    SetIsMolexMonitorON(cbIsMolexMonitorON->isChecked() ? 1 : 0);
}

void TfrmMainUSB::SetIsMolexMonitorON(int aValue) {
    SetSetting(&TfrmMainUSB::FIsMolexMonitorON, aValue);
    ShowSwitch(&TfrmMainUSB::FIsMolexMonitorON);
}

int TfrmMainUSB::ComboValue(QComboBox* aBox, int aFallback) const {
    bool ok = false;
    const int v = aBox->currentText().trimmed().toInt(&ok);
    return ok ? v : aFallback;
}

void TfrmMainUSB::cbResetAfterChange() {
    const int wanted = ComboValue(cbResetAfter, kDefaultResetAfter);
    const TDeviceValueChoice choice = ChooseResetAfter(wanted, FResetAfter);
    ShowDeviceValueChoice(ResetAfterBox(), wanted, choice);
    if (!choice.Accepted)
        return;
    SetSetting(&TfrmMainUSB::FResetAfter, choice.InForce);
}

void TfrmMainUSB::cbPowerAfterChange() {
    const int wanted = ComboValue(cbPowerAfter, 7);
    const TDeviceValueChoice choice = ChoosePowerAfter(wanted, FPowerAfter);
    ShowDeviceValueChoice(PowerAfterBox(), wanted, choice);
    if (!choice.Accepted)
        return;
    SetSetting(&TfrmMainUSB::FPowerAfter, choice.InForce);
}

TfrmMainUSB::TDeviceValueBox TfrmMainUSB::ResetAfterBox() {
    return {
        cbResetAfter, &FResetAfterRefused, "Время перезагрузки должно быть", "Время перезагрузки",
        "мин.",       kResetAfterRange};
}

TfrmMainUSB::TDeviceValueBox TfrmMainUSB::PowerAfterBox() {
    return {cbPowerAfter,
            &FPowerAfterRefused,
            "Время удержания кнопки питания должно быть",
            "Время удержания кнопки питания",
            "сек.",
            kPowerAfterRange};
}

void TfrmMainUSB::ShowDeviceValueChoice(const TDeviceValueBox& aBox, int aWanted,
                                        const TDeviceValueChoice& aChoice) {
    // A refused value stays in the box, in red, so the owner sees what is
    // wrong; the log says it once until a valid value is given.
    QComboBox* box = aBox.Box;
    if (box->property("refused").toBool() != !aChoice.Accepted) {
        box->setProperty("refused", !aChoice.Accepted);
        for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(box->lineEdit())}) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
    const QString unit = QString::fromUtf8(aBox.Unit);
    const QString range =
        QStringLiteral("от %1 до %2 %3").arg(aBox.Range.Min).arg(aBox.Range.Max).arg(unit);
    box->setToolTip(aChoice.Accepted ? QString()
                                     : QStringLiteral("%1 %2 Используется %3 %4")
                                           .arg(QString::fromUtf8(aBox.WhatTooltip), range)
                                           .arg(aChoice.InForce)
                                           .arg(unit));
    if (!aChoice.Accepted && !*aBox.Refused)
        AddMessage(QStringLiteral("%1 %2 %3 недопустимо: нужно %4 Используется %5 %6")
                       .arg(QString::fromUtf8(aBox.WhatLog))
                       .arg(aWanted)
                       .arg(unit, range)
                       .arg(aChoice.InForce)
                       .arg(unit),
                   ekError);
    *aBox.Refused = !aChoice.Accepted;
}

void TfrmMainUSB::eIPClaymoreChange() {
    if (!isVisible())
        return;
    SetSetting(&TfrmMainUSB::FClaymoreAddr, eIPClaymore->text());
}

void TfrmMainUSB::eClaymorePortChange() {
    if (!isVisible())
        return;
    SetSetting(&TfrmMainUSB::FClaymorePort, eClaymorePort->text());
}

// ---------------------------------------------------------------- shortcut

bool TfrmMainUSB::CreateLink() {
    // Settings that could not be read must not decide anything on disk: the
    // owner's stored choice may be the opposite of the default.
    if (FConfig.Unreadable() && !FStarted)
        return false;
    if (!FEnv.StartupShortcutAvailable)
        return false;
    if (!FEnv.DesktopAutostart) {
        if (!FServiceAutostartReported)
            AddMessage(QStringLiteral("Программа запущена как служба: ярлык автозагрузки не "
                                      "создаётся и не удаляется."),
                       ekInfo);
        FServiceAutostartReported = true;
        return false;
    }
    const std::string folder =
        FEnv.StartupFolder ? FEnv.StartupFolder() : platform::startupFolder();
    const TStartupShortcutOutcome outcome =
        ApplyStartupShortcut(FIsSetInStartUp, QString::fromStdString(folder), FEnv.ExecutablePath);
    if (!outcome.Message.isEmpty())
        AddMessage(outcome.Message, outcome.Kind);
    return outcome.Result;
}
