#include "app/MainUSB.h"

#include "app/EventLog.h"
#include "app/GpuCardTable.h"
#include "app/Widgets.h"
#include "desktop/TrayIcon.h"

#include <QCheckBox>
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

QSpinBox* safetySpin(QWidget* aPage, const char* aName, const int (&aRange)[2], int y) {
    auto* se = new QSpinBox(aPage);
    se->setObjectName(QLatin1String(aName));
    se->setRange(aRange[0], aRange[1]);
    se->setGeometry(246, y, 52, 21);
    return se;
}

void safetyLabel(QWidget* aPage, const QString& aText, int y) {
    auto* l = new QLabel(aText, aPage);
    l->setGeometry(8, y + 3, 236, 16);
}

} // namespace

TfrmMainUSB::TfrmMainUSB(const TRigEnvironment& aEnv, QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::FramelessWindowHint),
      tHideOnStart(this, 50, true, aEnv.LiveTimers), FRig(aEnv) {
    BuildWindow();
    ConnectHandlers();
    ConnectRig();
}

TfrmMainUSB::~TfrmMainUSB() = default;

void TfrmMainUSB::ConnectRig() {
    // Direct, so that each line and state change is shown before the rig's
    // call returns, in the order the rig makes them.
    connect(
        &FRig, &TRig::LogLine, this,
        [this](const QString& aMsg, int aKind) { AppendEventLogMessage(Memo_log, aMsg, aKind); },
        Qt::DirectConnection);
    connect(
        &FRig, &TRig::LogCleared, this, [this] { Memo_log->clear(); }, Qt::DirectConnection);
    connect(
        &FRig, &TRig::SwitchChanged, this, [this](TSwitchField aField) { ShowSwitch(aField); },
        Qt::DirectConnection);
    connect(
        &FRig, &TRig::GpuCardsChanged, this, [this] { RefreshGpuCards(); }, Qt::DirectConnection);
    connect(
        &FRig, &TRig::GpuExcludeChanged, this, [this] { ShowGpuExclude(); }, Qt::DirectConnection);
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

void TfrmMainUSB::BuildSafetyPage(QWidget* aPage) {
    safetyLabel(aPage, QStringLiteral("Команда перезапуска майнера:"), 6);
    eMinerRestartCommand = new QLineEdit(aPage);
    eMinerRestartCommand->setObjectName(QStringLiteral("eMinerRestartCommand"));
    eMinerRestartCommand->setGeometry(8, 28, 290, 20);
    eMinerRestartCommand->setPlaceholderText(QStringLiteral("пусто - выключено"));
    eMinerRestartCommand->setToolTip(
        QStringLiteral("Команда запускается без оболочки; кавычки и \\ работают как в оболочке. "
                       "Через 60 с она завершается вместе с дочерними процессами."));
    safetyLabel(aPage, QStringLiteral("Ждать майнер после перезапуска, мин.:"), 52);
    seMinerRestartWaitMin =
        safetySpin(aPage, "seMinerRestartWaitMin", kMinerRestartWaitMinRange, 52);
    safetyLabel(aPage, QStringLiteral("Перезагрузок подряд по одной причине:"), 88);
    seRebootLoopLimit = safetySpin(aPage, "seRebootLoopLimit", kRebootLoopLimitRange, 88);
    seRebootLoopLimit->setToolTip(
        QStringLiteral("0 - выключено. После стольких перезагрузок подряд из-за одной проверки "
                       "она не останавливает сигнал жизни, пока не пройдёт."));
    safetyLabel(aPage, QStringLiteral("...за часов:"), 114);
    seRebootLoopHours = safetySpin(aPage, "seRebootLoopHours", kRebootLoopHoursRange, 114);
}

void TfrmMainUSB::BuildMonitoringControls(QWidget* aPage) {
    cbMetricsEnabled = new TRightCheckBox(QStringLiteral("Метрики Prometheus"), aPage);
    cbMetricsEnabled->setObjectName(QStringLiteral("cbMetricsEnabled"));
    cbMetricsEnabled->setGeometry(6, 187, 150, 19);
    cbMetricsEnabled->setToolTip(QStringLiteral("Отдавать GET /metrics для Prometheus фермы"));
    eMetricsAddress = new QLineEdit(aPage);
    eMetricsAddress->setObjectName(QStringLiteral("eMetricsAddress"));
    eMetricsAddress->setGeometry(172, 186, 80, 20);
    eMetricsAddress->setToolTip(QStringLiteral("Адрес, на котором слушать (0.0.0.0 - все)"));
    seMetricsPort = new QSpinBox(aPage);
    seMetricsPort->setObjectName(QStringLiteral("seMetricsPort"));
    seMetricsPort->setRange(1, 65535);
    seMetricsPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    seMetricsPort->setStyleSheet(QStringLiteral("QSpinBox { padding-right: 3px; }"));
    seMetricsPort->setGeometry(254, 186, 44, 20);
    seMetricsPort->setToolTip(QStringLiteral("Порт адреса метрик"));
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
    for (const TSwitchBox& sb : kSwitchBoxes) {
        QCheckBox* box = this->*sb.Box;
        connect(box, &QCheckBox::toggled, this, [this, box, field = sb.Field] {
            if (!FShowingSwitch)
                FRig.SetSwitch(field, box->isChecked() ? 1 : 0);
        });
    }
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
    connect(eMinerRestartCommand, &QLineEdit::textChanged, this,
            [this] { eMinerRestartCommandChange(); });
    connect(seMinerRestartWaitMin, &QSpinBox::valueChanged, this,
            [this] { seMinerRestartWaitMinChange(); });
    connect(seRebootLoopLimit, &QSpinBox::valueChanged, this,
            [this] { seRebootLoopLimitChange(); });
    connect(seRebootLoopHours, &QSpinBox::valueChanged, this,
            [this] { seRebootLoopHoursChange(); });
    connect(cbMetricsEnabled, &QCheckBox::toggled, this, [this] { cbMetricsEnabledClick(); });
    connect(eMetricsAddress, &QLineEdit::textChanged, this, [this] { eMetricsAddressChange(); });
    connect(seMetricsPort, &QSpinBox::valueChanged, this, [this] { seMetricsPortChange(); });
    // Listening follows a finished edit, not each keystroke of it.
    connect(eMetricsAddress, &QLineEdit::editingFinished, this,
            [this] { FRig.ApplyMetricsEndpoint(); });
    connect(seMetricsPort, &QSpinBox::editingFinished, this,
            [this] { FRig.ApplyMetricsEndpoint(); });
    ConnectDesktopHandlers();
}

// ---------------------------------------------------------------- start

void TfrmMainUSB::FormCreate() {
    PageControl1->setCurrentIndex(0);
    setWindowTitle(windowTitle() + kProgramVersionSuffix);
    lCaption->setText(windowTitle());
    CreateIconFromTray();
    FRig.Start();
    ShowSettings();
}

void TfrmMainUSB::ShowSettings() {
    // Showing what the rig holds changes no setting. A device value beyond
    // the list, valid or refused, stands in its box as it is.
    {
        const QSignalBlocker blockReset(cbResetAfter);
        const QSignalBlocker blockPower(cbPowerAfter);
        const auto select = [](QComboBox* aBox, int aValue) {
            aBox->setCurrentIndex(aValue >= 1 && aValue <= 10 ? aValue - 1 : -1);
            if (aValue < 1 || aValue > 10)
                aBox->setEditText(QString::number(aValue));
        };
        select(cbResetAfter, FRig.ResetAfterAtStart().Stored);
        select(cbPowerAfter, FRig.PowerAfterAtStart().Stored);
    }
    ShowDeviceValueChoice(cbResetAfter, kResetAfterText, FRig.ResetAfterAtStart().Choice);
    ShowDeviceValueChoice(cbPowerAfter, kPowerAfterText, FRig.PowerAfterAtStart().Choice);
    const TConfigFields& settings = FRig.Settings();
    // The window is not shown yet: its address boxes save nothing.
    eIPClaymore->setText(settings.FClaymoreAddr);
    eClaymorePort->setText(settings.FClaymorePort);
    lHashCode->setText(QStringLiteral("HASH код:") + settings.FWDHash);
    for (const TSwitchBox& sb : kSwitchBoxes)
        ShowSwitch(sb.Field);
    const QSignalBlocker blockExclude(eGPUExclude);
    eGPUExclude->setText(settings.FGPUExclude);
    const QSignalBlocker blockCommand(eMinerRestartCommand);
    const QSignalBlocker blockWait(seMinerRestartWaitMin);
    const QSignalBlocker blockLimit(seRebootLoopLimit);
    const QSignalBlocker blockHours(seRebootLoopHours);
    eMinerRestartCommand->setText(settings.FMinerRestartCommand);
    seMinerRestartWaitMin->setValue(settings.FMinerRestartWaitMin);
    seRebootLoopLimit->setValue(settings.FRebootLoopLimit);
    seRebootLoopHours->setValue(settings.FRebootLoopHours);
    const QSignalBlocker blockMetrics(cbMetricsEnabled);
    const QSignalBlocker blockAddress(eMetricsAddress);
    const QSignalBlocker blockPort(seMetricsPort);
    cbMetricsEnabled->setChecked(settings.FMetricsEnabled == 1);
    eMetricsAddress->setText(settings.FMetricsAddress);
    seMetricsPort->setValue(settings.FMetricsPort);
}

const std::array<TfrmMainUSB::TSwitchBox, 10> TfrmMainUSB::kSwitchBoxes{{
    {&TConfigFields::FIsSendToServer, &TfrmMainUSB::cbSendToServer},
    {&TConfigFields::FIsPingInternet, &TfrmMainUSB::cbPingInternet},
    {&TConfigFields::FIsPingClaymore, &TfrmMainUSB::cbPingClaymore},
    {&TConfigFields::FIsCheckGPUDegrices, &TfrmMainUSB::cbIsCheckGPUDegrices},
    {&TConfigFields::FIsIgnorClamorError, &TfrmMainUSB::cbIgnorClaymorError},
    {&TConfigFields::FIsSetInStartUp, &TfrmMainUSB::cbSetLNKToStartUp},
    {&TConfigFields::FIsCollapsToTray, &TfrmMainUSB::cbCollapsToTray},
    {&TConfigFields::FIsGPUMonitoringAMD, &TfrmMainUSB::cbGPUMonitoringAMD},
    {&TConfigFields::FIsGPUMonitoringNVIDIA, &TfrmMainUSB::cbGPUMonitoringNvidia},
    {&TConfigFields::FIsMolexMonitorON, &TfrmMainUSB::cbIsMolexMonitorON},
}};

void TfrmMainUSB::ShowSwitch(int TConfigFields::*aField) {
    // A box is set exactly when its switch is 1. It says it toggled, but
    // its handler is not run: the rig has acted already.
    for (const TSwitchBox& sb : kSwitchBoxes) {
        if (sb.Field != aField)
            continue;
        FShowingSwitch = true;
        (this->*sb.Box)->setChecked(FRig.Settings().*aField == 1);
        FShowingSwitch = false;
    }
}

void TfrmMainUSB::FormShow() {
    // Showing the window changes no setting.
    const QSignalBlocker blockPercent(seGPUPercent);
    const QSignalBlocker blockDegrice(seGPUDegrice);
    seGPUPercent->setValue(FRig.GPUDownPercent());
    seGPUDegrice->setValue(FRig.GPUDegrice());
}

void TfrmMainUSB::FormClose() {
    DeleteIconFromTray();
    FRig.Close();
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

// ---------------------------------------------------------------- settings

namespace {

int ComboValue(QComboBox* aBox, int aFallback) {
    bool ok = false;
    const int v = aBox->currentText().trimmed().toInt(&ok);
    return ok ? v : aFallback;
}

} // namespace

void TfrmMainUSB::cbResetAfterChange() {
    ShowDeviceValueChoice(cbResetAfter, kResetAfterText,
                          FRig.OfferResetAfter(ComboValue(cbResetAfter, kDefaultResetAfter)));
}

void TfrmMainUSB::cbPowerAfterChange() {
    ShowDeviceValueChoice(cbPowerAfter, kPowerAfterText,
                          FRig.OfferPowerAfter(ComboValue(cbPowerAfter, 7)));
}

void TfrmMainUSB::ShowDeviceValueChoice(QComboBox* aBox, const TDeviceValueText& aText,
                                        const TDeviceValueChoice& aChoice) {
    // A refused value stays in the box, in red, so the owner sees what is
    // wrong; the rig's log says it once until a valid value is given.
    if (aBox->property("refused").toBool() != !aChoice.Accepted) {
        aBox->setProperty("refused", !aChoice.Accepted);
        for (QWidget* w : {static_cast<QWidget*>(aBox), static_cast<QWidget*>(aBox->lineEdit())}) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
    const QString unit = QString::fromUtf8(aText.Unit);
    const QString range =
        QStringLiteral("от %1 до %2 %3").arg(aText.Range.Min).arg(aText.Range.Max).arg(unit);
    aBox->setToolTip(aChoice.Accepted ? QString()
                                      : QStringLiteral("%1 %2 Используется %3 %4")
                                            .arg(QString::fromUtf8(aText.WhatTooltip), range)
                                            .arg(aChoice.InForce)
                                            .arg(unit));
}

void TfrmMainUSB::eIPClaymoreChange() {
    if (!isVisible())
        return;
    FRig.SetSetting(&TConfigFields::FClaymoreAddr, eIPClaymore->text());
}

void TfrmMainUSB::eClaymorePortChange() {
    if (!isVisible())
        return;
    FRig.SetSetting(&TConfigFields::FClaymorePort, eClaymorePort->text());
}

void TfrmMainUSB::cbMetricsEnabledClick() {
    FRig.SetMetricsEnabled(cbMetricsEnabled->isChecked() ? 1 : 0);
}

void TfrmMainUSB::eMetricsAddressChange() {
    FRig.SetSetting(&TConfigFields::FMetricsAddress, eMetricsAddress->text().trimmed());
}

void TfrmMainUSB::seMetricsPortChange() {
    FRig.SetSetting(&TConfigFields::FMetricsPort, seMetricsPort->value());
}

void TfrmMainUSB::seGPUPercentChange() {
    FRig.SetSetting(&TConfigFields::FGPUDownPercent, seGPUPercent->value());
}

void TfrmMainUSB::seGPUDegriceChange() {
    FRig.SetSetting(&TConfigFields::FGPUDegrice, seGPUDegrice->value());
}

void TfrmMainUSB::eGPUExcludeChange() {
    FRig.SetGPUExclude(eGPUExclude->text());
}

void TfrmMainUSB::ShowGpuExclude() {
    // What is not an address stays in the box, marked, until it is mended.
    const TGpuExcludeList& list = FRig.GpuExcludeList();
    const bool invalid = !list.Invalid.isEmpty();
    if (eGPUExclude->property("refused").toBool() != invalid) {
        eGPUExclude->setProperty("refused", invalid);
        eGPUExclude->style()->unpolish(eGPUExclude);
        eGPUExclude->style()->polish(eGPUExclude);
    }
    eGPUExclude->setToolTip(
        invalid ? QStringLiteral("Не PCI-адрес: %1. Пример: 0000:0c:00.0").arg(list.InvalidText())
                : QStringLiteral("PCI-адреса видеокарт, которые не отслеживаются, через "
                                 "запятую. Пример: 0000:0c:00.0"));
}

void TfrmMainUSB::eMinerRestartCommandChange() {
    FRig.SetSetting(&TConfigFields::FMinerRestartCommand, eMinerRestartCommand->text());
}

void TfrmMainUSB::seMinerRestartWaitMinChange() {
    FRig.SetSetting(&TConfigFields::FMinerRestartWaitMin, seMinerRestartWaitMin->value());
}

void TfrmMainUSB::seRebootLoopLimitChange() {
    FRig.SetSetting(&TConfigFields::FRebootLoopLimit, seRebootLoopLimit->value());
}

void TfrmMainUSB::seRebootLoopHoursChange() {
    FRig.SetSetting(&TConfigFields::FRebootLoopHours, seRebootLoopHours->value());
}

// ---------------------------------------------------------------- heartbeat

void TfrmMainUSB::bSetRebootClick() {
    FRig.TestReboot(cmdRebootReset);
}

void TfrmMainUSB::bTestPWRClick() {
    FRig.TestReboot(cmdRebootPower);
}

void TfrmMainUSB::bPingPauseClick() {
    FRig.TogglePause();
}

// ---------------------------------------------------------------- card table

void TfrmMainUSB::RefreshGpuCards() {
    const std::vector<TGpuCardRow> lRows = GpuCardRows(FRig.VideoList());
    sgGPUCards->setRowCount(int(lRows.size()));
    for (int r = 0; r < int(lRows.size()); ++r) {
        const TGpuCardRow& lRow = lRows[std::size_t(r)];
        for (int c = 0; c < lRow.Cells.size() && c < sgGPUCards->columnCount(); ++c) {
            QTableWidgetItem* lCell = sgGPUCards->item(r, c);
            if (!lCell) {
                lCell = new QTableWidgetItem;
                lCell->setFlags(Qt::ItemIsEnabled);
                sgGPUCards->setItem(r, c, lCell);
            }
            lCell->setText(lRow.Cells[c]);
            lCell->setToolTip(lRow.Tooltip);
            lCell->setTextAlignment(c == 1 ? Qt::AlignLeft | Qt::AlignVCenter
                                           : Qt::AlignRight | Qt::AlignVCenter);
            lCell->setData(Qt::UserRole, int(lRow.State));
            QColor lText(0xe6, 0xe6, 0xe6);
            QColor lBack(Qt::transparent);
            if (lRow.State == TGpuCardState::Excluded)
                lText = QColor(0x6d, 0x73, 0x7b);
            else if (lRow.State == TGpuCardState::NoLibrary && c == lRow.Cells.size() - 1)
                lText = QColor(0xff, 0xb3, 0x47);
            else if (lRow.State == TGpuCardState::Down) {
                lText = QColor(0xff, 0xff, 0xff);
                lBack = QColor(0xa8, 0x24, 0x2c);
            } else if (lRow.State == TGpuCardState::Passed && c == lRow.Cells.size() - 1)
                lText = QColor(0x5c, 0xd6, 0x6b);
            lCell->setForeground(lText);
            lCell->setBackground(lBack);
        }
    }
}
