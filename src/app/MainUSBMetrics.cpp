// Farm monitoring, both opt-in: the metrics endpoint a farm's Prometheus
// scrapes, served from the window's thread on its event loop, and the
// notifications of the heartbeat's and the watchdog's changes to the
// owner's receiver. With both off nothing listens and nothing is sent.
#include "app/MainUSB.h"
#include "app/Widgets.h"
#include "core/Clock.h"
#include "device/ULibUSBWrap.h"
#include "stats/MetricsServer.h"
#include "stats/MetricsSnapshot.h"
#include "stats/Notifier.h"
#include "stats/ServiceSecret.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QSpinBox>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>

namespace {

// "192.168.1.21:9932", as the event log names the endpoint.
QString MetricsWhere(const QString& aAddress, int aPort) {
    // This text is also the key by which ApplyMetricsEndpoint and tMetricsRetryTimer tell one
    // endpoint from another, so spaces around the address must not make two endpoints of one.
    return QStringLiteral("%1:%2").arg(aAddress.trimmed()).arg(aPort);
}

} // namespace

// Only creates and wires the controls. StartMonitoring fills them from the settings, so this has
// to run before it.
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
    // Keeps port 0 out of the box. ApplyMetricsEndpoint checks the same limits again, because a
    // stored value does not pass through the box.
    seMetricsPort->setRange(1, 65535);
    seMetricsPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    seMetricsPort->setStyleSheet(QStringLiteral("QSpinBox { padding-right: 3px; }"));
    seMetricsPort->setGeometry(254, 186, 44, 20);
    seMetricsPort->setToolTip(QStringLiteral("Порт адреса метрик"));
    connect(cbMetricsEnabled, &QCheckBox::toggled, this, [this] { cbMetricsEnabledClick(); });
    connect(eMetricsAddress, &QLineEdit::textChanged, this, [this] { eMetricsAddressChange(); });
    connect(seMetricsPort, &QSpinBox::valueChanged, this, [this] { seMetricsPortChange(); });
    // Listening follows a finished edit, not each keystroke of it.
    connect(eMetricsAddress, &QLineEdit::editingFinished, this, [this] { ApplyMetricsEndpoint(); });
    connect(seMetricsPort, &QSpinBox::editingFinished, this, [this] { ApplyMetricsEndpoint(); });
    // The timer is not switched on here: a failed attempt in ListenMetrics does that.
    tMetricsRetry.OnTimer = [this] { tMetricsRetryTimer(); };
}

void TfrmMainUSB::StartMonitoring() {
    {
        // With the signals blocked, filling the boxes neither saves settings nor starts listening
        // before all three are set. It also keeps the settings as stored: with a stored port of
        // 70000 the box shows 65535, yet FMetricsPort stays 70000 and is reported as invalid
        // below.
        const QSignalBlocker blockBox(cbMetricsEnabled);
        const QSignalBlocker blockAddress(eMetricsAddress);
        const QSignalBlocker blockPort(seMetricsPort);
        cbMetricsEnabled->setChecked(FMetricsEnabled == 1);
        eMetricsAddress->setText(FMetricsAddress);
        seMetricsPort->setValue(FMetricsPort);
    }
    ApplyMetricsEndpoint();
    // Has to come before the Started event: this call creates the notifier, and NotifyEvent drops
    // what it gets without one.
    ApplyWebhookUrl();
    if (!FPreviousRun.Reason.isEmpty())
        NotifyEvent(
            TNotifyEvent::Started,
            QStringLiteral("%1 (длительность %2)").arg(FPreviousRun.Reason, FPreviousRun.Duration));
}

void TfrmMainUSB::StopMonitoring() {
    // The retry goes off first, so that no later tick opens the endpoint again after the server
    // has stopped.
    tMetricsRetry.SetEnabled(false);
    if (FMetricsServer)
        FMetricsServer->Stop();
    // Both objects are made on demand: the server at the first attempt to listen, the notifier
    // only once a usable address was found. Either may still be null here.
    if (FNotifier)
        FNotifier->Cancel();
}

// ---------------------------------------------------------------- metrics

void TfrmMainUSB::cbMetricsEnabledClick() {
    // Comes first, because ApplyMetricsEndpoint reads the stored flag and not the box.
    SaveCheckBox(cbMetricsEnabled, &TfrmMainUSB::FMetricsEnabled);
    ApplyMetricsEndpoint();
}

void TfrmMainUSB::eMetricsAddressChange() {
    SetSetting(&TfrmMainUSB::FMetricsAddress, eMetricsAddress->text().trimmed());
}

void TfrmMainUSB::seMetricsPortChange() {
    SetSetting(&TfrmMainUSB::FMetricsPort, seMetricsPort->value());
}

quint16 TfrmMainUSB::MetricsPort() const {
    // The port the server reports, not the one in the settings; 0 while nothing listens.
    return FMetricsServer && FMetricsServer->IsListening() ? FMetricsServer->Port() : 0;
}

int TfrmMainUSB::MetricsConnections() const {
    return FMetricsServer ? FMetricsServer->Connections() : 0;
}

void TfrmMainUSB::ApplyMetricsEndpoint() {
    // Takes an IP address only: a host name gives a null address, since no lookup is made, and is
    // then reported as invalid.
    const QHostAddress address(FMetricsAddress.trimmed());
    const bool wanted = FMetricsEnabled == 1;
    const bool valid = !address.isNull() && FMetricsPort >= 1 && FMetricsPort <= 65535;
    const QString where = MetricsWhere(FMetricsAddress, FMetricsPort);
    // editingFinished also fires when a box merely loses the focus. Without this return, leaving
    // the box unchanged would stop and reopen a working endpoint and log both.
    if (wanted && valid && where == FMetricsListening)
        return;
    // The line names the endpoint that was really open, which FMetricsListening still holds; the
    // settings already name the new one. That is why it is cleared only afterwards.
    if (FMetricsServer && FMetricsServer->IsListening()) {
        FMetricsServer->Stop();
        AddMessage(
            QStringLiteral("Метрики Prometheus больше не отдаются на %1.").arg(FMetricsListening),
            ekInfo);
    }
    FMetricsListening.clear();
    tMetricsRetry.SetEnabled(false);
    // A wanted, valid endpoint keeps its retry mark, so that ListenMetrics does not repeat the
    // failure line when the same address and port are applied again while they are being retried.
    if (!wanted || !valid)
        FMetricsRetrying.clear();
    if (!wanted)
        return;
    if (!valid) {
        AddMessage(QStringLiteral("Адрес метрик %1 неверен (нужен IP-адрес и порт от 1 до "
                                  "65535): метрики не отдаются.")
                       .arg(where),
                   ekError);
        return;
    }
    ListenMetrics(address, where);
}

// One attempt to listen. It ends with either FMetricsListening set and the timer off, or
// FMetricsRetrying set and the timer on, and tMetricsRetryTimer relies on that split. Callers make
// sure that nothing is listening yet.
void TfrmMainUSB::ListenMetrics(const QHostAddress& aAddress, const QString& aWhere) {
    // The server is created once and kept through later stops. Its first callback builds the
    // snapshot when called, so each answer shows the state of that moment.
    if (!FMetricsServer)
        FMetricsServer = std::make_unique<TMetricsServer>(
            [this] { return MetricsExposition(MetricsSnapshot()); },
            [this](TMetricsRefusal aRefusal, const QString& aPeer) {
                AddMessage(MetricsRefusalText(aRefusal, aPeer), ekError);
            });
    QString error;
    // The cast loses nothing: ApplyMetricsEndpoint lets only ports 1 to 65535 through, and the
    // retry timer only repeats an endpoint that came that way.
    if (!FMetricsServer->Listen(aAddress, quint16(FMetricsPort), &error)) {
        // At boot the farm's address may come up after the program: the
        // endpoint waits for it rather than leaving a healthy rig
        // unreachable until someone restarts the program.
        if (FMetricsRetrying != aWhere)
            AddMessage(QStringLiteral("Не удалось открыть адрес метрик %1 (%2): метрики не "
                                      "отдаются, новая попытка каждые %3 с.")
                           .arg(aWhere, error)
                           .arg(tMetricsRetry.Interval() / 1000),
                       ekError);
        // Names what the timer is to try again, and silences the failure line for further attempts
        // at the same endpoint.
        FMetricsRetrying = aWhere;
        tMetricsRetry.SetEnabled(true);
        return;
    }
    tMetricsRetry.SetEnabled(false);
    // Forgetting the mark lets a later failure of this same endpoint be logged again.
    FMetricsRetrying.clear();
    FMetricsListening = aWhere;
    AddMessage(QStringLiteral("Метрики Prometheus: http://%1/metrics").arg(aWhere), ekInfo);
}

void TfrmMainUSB::tMetricsRetryTimer() {
    // A tick that finds the window closed, nothing to retry or the endpoint already open ends the
    // retries.
    if (FClosed || FMetricsRetrying.isEmpty() || !FMetricsListening.isEmpty()) {
        tMetricsRetry.SetEnabled(false);
        return;
    }
    // An edit of the address or the port under way is applied when it ends.
    const QString where = MetricsWhere(FMetricsAddress, FMetricsPort);
    // While port 9932 is being retried and the box reads 99 halfway through an edit, the texts
    // differ: this tick does nothing, and the timer stays on.
    if (where == FMetricsRetrying)
        ListenMetrics(QHostAddress(FMetricsAddress.trimmed()), where);
}

TMetricsSnapshot TfrmMainUSB::MetricsSnapshot() const {
    TMetricsSnapshot s;
    s.Version = QStringLiteral(VARTEK_VERSION);
    // Any state but Present is shown as no device. NoteHeartbeatReports sets the state from the
    // outcome of the heartbeats.
    s.DevicePresent = FDeviceState == TDeviceState::Present;
    s.HeartbeatPaused = !FRig.HeartbeatOn();
    s.HeartbeatLastSuccessSeconds = FLastHeartbeatSeconds;
    // The pause is given only when its start is known. The lower bound covers a clock set back
    // during the pause: paused at 1000 and now 940 gives 0, not -60.
    if (s.HeartbeatPaused && FRig.PausedSinceSeconds() > 0)
        s.HeartbeatPausedSeconds =
            std::max<qint64>(0, FEnv.Clock->Now().toSecsSinceEpoch() - FRig.PausedSinceSeconds());
    // The delay is kept in minutes: 15 becomes 900 seconds. Widening before the multiplication
    // keeps it from overflowing an int.
    s.RebootDelaySeconds = qint64(FResetAfter) * 60;
    const auto lCannotRun = [this](std::initializer_list<THealthCheck> aChecks) {
        return std::any_of(aChecks.begin(), aChecks.end(),
                           [this](THealthCheck c) { return FHealthGate.CannotRun(c); });
    };
    // Each row holds the name, whether the check is switched on, whether it is down and whether it
    // cannot run. The three GPU checks share one row, so a single one of them is enough to set any
    // of its flags.
    s.Checks = {
        {QStringLiteral("internet"), FIsPingInternet == 1, InetIsDown(),
         lCannotRun({THealthCheck::Internet})},
        {QStringLiteral("miner"), FIsPingClaymore == 1, FHealthGate.IsDown(THealthCheck::Miner),
         lCannotRun({THealthCheck::Miner})},
        {QStringLiteral("gpu"),
         FIsGPUMonitoringAMD == 1 || FIsGPUMonitoringNVIDIA == 1 || FIsCheckGPUDegrices == 1,
         GPUIsDown(),
         lCannotRun({THealthCheck::GpuAmdLoad, THealthCheck::GpuNvidiaLoad,
                     THealthCheck::GpuTemperature})},
    };
    s.Gpus = MetricsGpus(FVideoList);
    s.StartsToday = FRig.StartsCount();
    s.FrozenRunsToday = FrozenRunsToday(FRig.LogsList());
    s.OwnerClosedRunsToday = OwnerClosedRunsToday(FRig.LogsList());
    s.LastRebootReason = FPreviousRun.Reason;
    s.StatisticsPostsFailed = FStatsPostsFailed;
    return s;
}

// ---------------------------------------------------------------- notifications

void TfrmMainUSB::ApplyWebhookUrl() {
    // The notifier is made only at the end, after all the checks. Each early return leaves it
    // unmade, and events are then dropped without an error.
    const TServicePass stored = OpenServicePass(FWebhookURL);
    QString url;
    switch (stored.State) {
    case TServicePassState::Empty:
        return; // notifications are off
    case TServicePassState::Unreadable:
    case TServicePassState::WindowsProtected:
        AddMessage(QStringLiteral("Не удалось расшифровать адрес получателя уведомлений "
                                  "(WebhookURL в config.ini: %1). Задайте его заново: vartek "
                                  "--set-webhook-url; до тех пор уведомления не отправляются.")
                       .arg(stored.Error),
                   ekError);
        return;
    case TServicePassState::Sealed:
        url = stored.Plain;
        break;
    // The address is used whether or not sealing succeeds, so a failure there costs only the
    // protection in the file, not the notifications.
    case TServicePassState::Plain:
        url = stored.Plain;
        SealWebhookUrl(url);
        break;
    }
    // Strict mode rejects a malformed address instead of mending it, so outer spaces have to go
    // first.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!UsableWebhookUrl(parsed)) {
        AddMessage(QStringLiteral("WebhookURL в config.ini - не адрес http:// или https:// с "
                                  "именем сервера: уведомления не отправляются."),
                   ekError);
        return;
    }
    // Unknown names are only reported; the known ones in the same list still take effect.
    const TNotifyEvents events = ParseNotifyEvents(FNotifyEvents);
    if (!events.Unknown.isEmpty())
        AddMessage(QStringLiteral("Events в config.ini: неизвестные события %1 пропущены "
                                  "(известны: %2).")
                       .arg(events.Unknown.join(QStringLiteral(", ")), AllNotifyEventNames()),
                   ekError);
    FNotifier = std::make_unique<TNotifier>(
        [this](const QString& msg, int typepaint) { AddMessage(msg, typepaint); },
        FEnv.NotifyTimeoutMs);
    FNotifier->Configure(parsed, FWebhookBody, events.Wanted, QSysInfo::machineHostName());
}

// A replacement character marks bytes that could not be decoded. Sealing such a text would
// overwrite the owner's entry with a damaged copy, so it is left alone.
void TfrmMainUSB::SealWebhookUrl(const QString& aPlain) {
    // A file that could not be read is never rewritten (SaveSettings says so).
    if (FConfig.SaveFailed() || aPlain.contains(QChar::ReplacementCharacter))
        return;
    QString error;
    const std::optional<QString> sealed = SealServicePass(aPlain, &error);
    if (!sealed) {
        AddMessage(QStringLiteral("Не удалось защитить адрес получателя уведомлений (%1): в "
                                  "config.ini он остаётся открытым.")
                       .arg(error),
                   ekError);
        return;
    }
    SetSetting(&TfrmMainUSB::FWebhookURL, *sealed);
    // The setting has just been saved, so this second look tells whether the write worked; success
    // is announced only then.
    if (!FConfig.SaveFailed())
        AddMessage(QStringLiteral("Адрес получателя уведомлений сохранён в config.ini в "
                                  "защищённом виде."),
                   ekInfo);
}

void TfrmMainUSB::NotifyEvent(TNotifyEvent aEvent, const QString& aReason) {
    // Callers need not ask whether notifications are on: without a notifier the event is dropped.
    if (FNotifier)
        FNotifier->Notify(aEvent, aReason, FEnv.Clock->Now());
}

void TfrmMainUSB::NoteHeartbeatReports(const TLogsArray& aReports) {
    // The heartbeat's own journal reason (the USB driver's) pauses nothing.
    FPauseReason.clear();
    // No reports means no outcome, so the device state and the last success stay as they were.
    if (aReports.isEmpty())
        return;
    // Only the last report decides; the ones before it have been journalled by TPingWDTimer.
    const TLogMessageInfo& outcome = aReports.last();
    if (outcome.LogStatus == ekDevice) {
        FLastHeartbeatSeconds = FEnv.Clock->Now().toSecsSinceEpoch();
        // Kept with the time of the heartbeat, because the setting may change before the next one.
        // NoteOwnerClose needs the delay that the device was really given.
        FLastFedResetAfter = FResetAfter;
        if (FDeviceState == TDeviceState::Absent)
            NotifyEvent(TNotifyEvent::WatchdogFound, QString());
        // Set after the comparison above, so WatchdogFound goes out only on a change from Absent
        // and not on each good heartbeat.
        FDeviceState = TDeviceState::Present;
        return;
    }
    // Three failed heartbeats in a row send one WatchdogLost: the first sets Absent, and the other
    // two find it set.
    if (FDeviceState != TDeviceState::Absent)
        NotifyEvent(TNotifyEvent::WatchdogLost, outcome.LogMessage);
    FDeviceState = TDeviceState::Absent;
}
