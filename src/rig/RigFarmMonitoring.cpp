// Farm monitoring, both opt-in: the metrics endpoint a farm's Prometheus
// scrapes, served from the rig's thread on its event loop, and the
// notifications of the heartbeat's and the watchdog's changes to the
// owner's receiver. With both off nothing listens and nothing is sent.
#include "core/Clock.h"
#include "device/ULibUSBWrap.h"
#include "rig/Rig.h"
#include "stats/MetricsServer.h"
#include "stats/MetricsSnapshot.h"
#include "stats/Notifier.h"
#include "stats/ServiceSecret.h"

#include <QHostAddress>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>

namespace {

// "192.168.1.21:9932", as the event log names the endpoint.
QString MetricsWhere(const QString& aAddress, int aPort) {
    return QStringLiteral("%1:%2").arg(aAddress.trimmed()).arg(aPort);
}

} // namespace

// The order matters: NotifyEvent drops an event while FNotifier is empty, so ApplyWebhookUrl has
// to run before the start is announced. An empty previous-run reason announces nothing.
void TRig::StartMonitoring() {
    ApplyMetricsEndpoint();
    ApplyWebhookUrl();
    if (!FPreviousRun.Reason.isEmpty())
        NotifyEvent(
            TNotifyEvent::Started,
            QStringLiteral("%1 (длительность %2)").arg(FPreviousRun.Reason, FPreviousRun.Duration));
}

// The retry timer goes off first, so that no later tick opens the endpoint again once the server
// has stopped.
void TRig::StopMonitoring() {
    tMetricsRetry.SetEnabled(false);
    if (FMetricsServer)
        FMetricsServer->Stop();
    if (FNotifier)
        FNotifier->Cancel();
}

// ---------------------------------------------------------------- metrics

quint16 TRig::MetricsPort() const {
    return FMetricsServer && FMetricsServer->IsListening() ? FMetricsServer->Port() : 0;
}

int TRig::MetricsConnections() const {
    return FMetricsServer ? FMetricsServer->Connections() : 0;
}

// Brings the endpoint in line with the settings, and can be called repeatedly: an unchanged
// address keeps its listener, any other case drops the old one before a new one is tried.
void TRig::ApplyMetricsEndpoint() {
    const QHostAddress address(FMetricsAddress.trimmed());
    const bool wanted = FMetricsEnabled == 1;
    // ListenMetrics narrows the port to quint16, so the range has to be checked here: 65537 would
    // otherwise wrap to 1.
    const bool valid = !address.isNull() && FMetricsPort >= 1 && FMetricsPort <= 65535;
    const QString where = MetricsWhere(FMetricsAddress, FMetricsPort);
    if (wanted && valid && where == FMetricsListening)
        return;
    // The line names the old address, so it must be said before FMetricsListening is cleared
    // below.
    if (FMetricsServer && FMetricsServer->IsListening()) {
        FMetricsServer->Stop();
        AddMessage(
            QStringLiteral("Метрики Prometheus больше не отдаются на %1.").arg(FMetricsListening),
            ekInfo);
    }
    FMetricsListening.clear();
    tMetricsRetry.SetEnabled(false);
    // While the endpoint is still wanted and valid, the address being retried is kept. A new
    // attempt at that address that fails again then stays silent instead of repeating the red
    // line.
    if (!wanted || !valid)
        FMetricsRetrying.clear();
    if (!wanted)
        return;
    // An invalid address starts no retry, since waiting cannot cure it; only another call with
    // changed settings can.
    if (!valid) {
        AddMessage(QStringLiteral("Адрес метрик %1 неверен (нужен IP-адрес и порт от 1 до "
                                  "65535): метрики не отдаются.")
                       .arg(where),
                   ekError);
        return;
    }
    ListenMetrics(address, where);
}

// Expects a valid address and a port already checked for range. The server object is made at the
// first attempt and reused for later ones; its first callback builds a new snapshot whenever it is
// called.
void TRig::ListenMetrics(const QHostAddress& aAddress, const QString& aWhere) {
    if (!FMetricsServer)
        FMetricsServer = std::make_unique<TMetricsServer>(
            [this] { return MetricsExposition(MetricsSnapshot()); },
            [this](TMetricsRefusal aRefusal, const QString& aPeer) {
                AddMessage(MetricsRefusalText(aRefusal, aPeer), ekError);
            });
    QString error;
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
        // Remembering the address makes the failure line once per streak: the next failed try
        // finds the same text and says nothing, while another address gets a line of its own.
        FMetricsRetrying = aWhere;
        tMetricsRetry.SetEnabled(true);
        return;
    }
    tMetricsRetry.SetEnabled(false);
    FMetricsRetrying.clear();
    FMetricsListening = aWhere;
    AddMessage(QStringLiteral("Метрики Prometheus: http://%1/metrics").arg(aWhere), ekInfo);
}

void TRig::tMetricsRetryTimer() {
    // The tick switches its own timer off when the rig is closed, when no address is waiting or
    // when the endpoint already listens.
    if (FClosed || FMetricsRetrying.isEmpty() || !FMetricsListening.isEmpty()) {
        tMetricsRetry.SetEnabled(false);
        return;
    }
    // An edit of the address or the port under way is applied when it ends.
    const QString where = MetricsWhere(FMetricsAddress, FMetricsPort);
    // FMetricsRetrying only ever holds an address and port that ApplyMetricsEndpoint found valid,
    // so equal text means the settings can be used without checking them again. On a mismatch the
    // timer stays on and this tick does nothing.
    if (where == FMetricsRetrying)
        ListenMetrics(QHostAddress(FMetricsAddress.trimmed()), where);
}

TMetricsSnapshot TRig::MetricsSnapshot() const {
    TMetricsSnapshot s;
    s.Version = QStringLiteral(VARTEK_VERSION);
    // False both for a watchdog found absent and for one no heartbeat has reported on yet.
    s.DevicePresent = FDeviceState == TDeviceState::Present;
    s.HeartbeatPaused = !FHeartbeatOn;
    s.HeartbeatLastSuccessSeconds = FLastHeartbeatSeconds;
    // The clamp covers a clock set back during a pause: paused at 1000 and read at 940 gives 0,
    // not -60.
    if (s.HeartbeatPaused && FPausedSinceSeconds > 0)
        s.HeartbeatPausedSeconds =
            std::max<qint64>(0, FEnv.Clock->Now().toSecsSinceEpoch() - FPausedSinceSeconds);
    // The setting is in minutes, so 5 becomes 300 seconds.
    s.RebootDelaySeconds = qint64(FResetAfter) * 60;
    // One series per label of the table of checks: on when any of its
    // checks is, down or unable to run when any of them is.
    for (const QString& lLabel : MetricCheckLabels()) {
        TMetricsCheck lSeries{lLabel, false, false, false};
        for (const THealthCheckRow& lRow : HealthCheckTable()) {
            if (lLabel != QLatin1String(lRow.MetricLabel))
                continue;
            // Each row names its switch by member pointer, read here from this rig's own settings.
            // With two rows under one label, one off and one on and down, the series comes out
            // enabled and down.
            lSeries.Enabled = lSeries.Enabled || this->*lRow.Switch == 1;
            lSeries.Down = lSeries.Down || FHealthGate.IsDown(lRow.Check);
            lSeries.Error = lSeries.Error || FHealthGate.CannotRun(lRow.Check);
        }
        s.Checks.push_back(lSeries);
    }
    s.Gpus = MetricsGpus(FVideoList);
    s.StartsToday = FStartsCount;
    s.FrozenRunsToday = FrozenRunsToday(FLogsList);
    s.OwnerClosedRunsToday = OwnerClosedRunsToday(FLogsList);
    s.LastRebootReason = FPreviousRun.Reason;
    s.StatisticsPostsFailed = FStatsPostsFailed;
    return s;
}

// ---------------------------------------------------------------- notifications

void TRig::ApplyWebhookUrl() {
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
    // An address typed in by hand is used for this run whether or not sealing it succeeds.
    case TServicePassState::Plain:
        url = stored.Plain;
        SealWebhookUrl(url);
        break;
    }
    // Strict parsing rejects a malformed address instead of repairing it; spaces around it are
    // trimmed first.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!UsableWebhookUrl(parsed)) {
        AddMessage(QStringLiteral("WebhookURL в config.ini - не адрес http:// или https:// с "
                                  "именем сервера: уведомления не отправляются."),
                   ekError);
        return;
    }
    // Unknown names are only reported; the events that were recognised still take effect.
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

void TRig::SealWebhookUrl(const QString& aPlain) {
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
    // SetSetting saves at once and reports a failure itself but returns nothing, so the success
    // line depends on asking FConfig afterwards.
    SetSetting(&TConfigFields::FWebhookURL, *sealed);
    if (!FConfig.SaveFailed())
        AddMessage(QStringLiteral("Адрес получателя уведомлений сохранён в config.ini в "
                                  "защищённом виде."),
                   ekInfo);
}

void TRig::NotifyEvent(TNotifyEvent aEvent, const QString& aReason) {
    if (FNotifier)
        FNotifier->Notify(aEvent, aReason, FEnv.Clock->Now());
}

// Turns the heartbeat's reports into a device state and notifies on changes only. From Unknown,
// the outcomes fail, fail, success, success give WatchdogLost, nothing, WatchdogFound, nothing.
void TRig::NoteHeartbeatReports(const TLogsArray& aReports) {
    // The heartbeat's own journal reason (the USB driver's) pauses nothing.
    FPauseReason.clear();
    // No report says nothing about the device, so its state stays as it was.
    if (aReports.isEmpty())
        return;
    // Only the last report decides, because lines about the claim may come before the command's
    // own.
    const TLogMessageInfo& outcome = aReports.last();
    if (outcome.LogStatus == ekDevice) {
        FLastHeartbeatSeconds = FEnv.Clock->Now().toSecsSinceEpoch();
        // The delay is kept with the heartbeat that carried it, since the setting may change
        // before the next one.
        FLastFedResetAfter = FResetAfter;
        // A first success from Unknown is not announced, as nothing had been lost.
        if (FDeviceState == TDeviceState::Absent)
            NotifyEvent(TNotifyEvent::WatchdogFound, QString());
        FDeviceState = TDeviceState::Present;
        return;
    }
    // Unlike a first success, a first failure from Unknown is announced. The old state must be
    // compared before it is overwritten below.
    if (FDeviceState != TDeviceState::Absent)
        NotifyEvent(TNotifyEvent::WatchdogLost, outcome.LogMessage);
    FDeviceState = TDeviceState::Absent;
}
