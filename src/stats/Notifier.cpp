/*
 * Sends notifications one POST at a time. Notify builds a body and queues it, StartNext moves the
 * front entry into a thread, and PostFinished reports the result and starts the next. FPost
 * doubles as the busy mark, so it must be empty before StartNext can go on. TNotifyLink turns
 * results into log lines only when delivery starts or stops failing.
 */
#include "stats/Notifier.h"

#include "core/EventKind.h"

std::optional<std::pair<QString, int>> TNotifyLink::PostEnded(const TStatsPostResult& aResult,
                                                              int aTimeoutMs) {
    // A cancelled post says nothing about the receiver, so the failing state stays as it was.
    if (aResult.Error == TPostError::Cancelled)
        return std::nullopt;
    if (aResult.Error == TPostError::None) {
        if (!FFailing)
            return std::nullopt;
        FFailing = false;
        // Reset only here, by the success that ends an outage.
        FDropSaid = false;
        return std::make_pair(QStringLiteral("Уведомления снова доставляются."), int(ekInfo));
    }
    if (FFailing)
        return std::nullopt;
    FFailing = true;
    return std::make_pair(QStringLiteral("Уведомление не доставлено: %1. Пока получатель не "
                                         "ответит, об ошибках не сообщается.")
                              .arg(PostErrorText(aResult, aTimeoutMs)),
                          int(ekError));
}

std::optional<std::pair<QString, int>> TNotifyLink::Dropped() {
    if (FDropSaid)
        return std::nullopt;
    FDropSaid = true;
    return std::make_pair(QStringLiteral("Ждут отправки %1 уведомлений: новые отбрасываются, пока "
                                         "очередь не освободится.")
                              .arg(kNotifyQueueMax),
                          int(ekError));
}

bool UsableWebhookUrl(const QUrl& aUrl) {
    return aUrl.isValid() && !aUrl.host().isEmpty() &&
           (aUrl.scheme() == QLatin1String("http") || aUrl.scheme() == QLatin1String("https"));
}

TNotifier::TNotifier(TAddMessage aAddMessage, int aTimeoutMs)
    : FAddMessage(std::move(aAddMessage)), FTimeoutMs(aTimeoutMs) {}

TNotifier::~TNotifier() {
    if (!FPost)
        return;
    // Comes first so that the ending thread no longer calls PostFinished on an object being
    // destroyed.
    disconnect(FPost.get(), nullptr, this, nullptr);
    FPost->Cancel();
    // Cancelled, it ends within milliseconds; one that does not is left to
    // end on its own rather than hold the program's end.
    if (!FPost->wait(1000)) {
        // Deleting a QThread that still runs aborts the program, so the unique_ptr gives up
        // ownership.
        TStatsPostThread* thread = FPost.release();
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

void TNotifier::Configure(const QUrl& aUrl, const QString& aTemplate,
                          std::set<TNotifyEvent> aEvents, const QString& aRig) {
    // An empty URL is what Enabled() reads as off. Entries already queued keep the body made from
    // the earlier template and rig name.
    FUrl = UsableWebhookUrl(aUrl) ? aUrl : QUrl();
    FTemplate = aTemplate;
    FEvents = std::move(aEvents);
    FRig = aRig;
}

void TNotifier::Notify(TNotifyEvent aEvent, const QString& aReason, const QDateTime& aTime) {
    if (FCancelled || !Enabled() || !FEvents.count(aEvent))
        return;
    // The post under way has left the queue, so with one being sent and 100 waiting the next event
    // is dropped.
    if (int(FQueue.size()) >= kNotifyQueueMax) {
        Say(FLink.Dropped());
        return;
    }
    FQueue.push_back({NotifyBody(FTemplate, {FRig, aEvent, aReason, aTime}),
                      NotifyContentType(NotifyFormatOf(FTemplate))});
    StartNext();
}

void TNotifier::StartNext() {
    if (FPost || FQueue.empty() || FCancelled)
        return;
    TQueued next = std::move(FQueue.front());
    // Removed before the outcome is known: a failed notification is not sent again.
    FQueue.pop_front();
    FPost = std::make_unique<TStatsPostThread>(FUrl, next.Body, FTimeoutMs, kNotifyAnswerMaxBytes,
                                               next.ContentType);
    // Queued: the thread says it finished from its own side.
    connect(FPost.get(), &QThread::finished, this, &TNotifier::PostFinished, Qt::QueuedConnection);
    FPost->start();
}

void TNotifier::PostFinished() {
    if (!FPost)
        return;
    // Copied out because the thread object that holds it is deleted next.
    const TStatsPostResult result = FPost->Result();
    FPost.reset(); // finished: deleting it waits for nothing
    Say(FLink.PostEnded(result, FTimeoutMs));
    StartNext();
}

void TNotifier::Cancel() {
    // Nothing clears this flag again, so later Notify calls return at once.
    FCancelled = true;
    FQueue.clear();
    if (FPost)
        FPost->Cancel();
}

void TNotifier::Say(const std::optional<std::pair<QString, int>>& aLine) {
    if (aLine && FAddMessage)
        FAddMessage(aLine->first, aLine->second);
}
