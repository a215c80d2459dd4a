#pragma once
// The notifications as the rig sends them: each event becomes one POST
// to the owner's receiver, in the order of the events, one at a time, each
// on a thread of its own (stats/StatsPost.h) and bounded by
// kNotifyTimeoutMs. The rig's thread never waits: Notify queues and
// returns. While the receiver fails, the owner hears of it once, and once
// when it takes notifications again; events past kNotifyQueueMax waiting
// are dropped. The receiver's address may carry a token: no line ever
// names it.
#include "stats/NotifyBody.h"
#include "stats/StatsPost.h"

#include <QObject>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

inline constexpr int kNotifyTimeoutMs = 10000;
inline constexpr int kNotifyQueueMax = 100;
// A receiver's answer is not read: a status line and a little more.
inline constexpr qint64 kNotifyAnswerMaxBytes = 64 * 1024;

// Whether notifications reach the receiver: the line to write when a post
// ends, if any ({text, kind}). One line per outage, not per event.
class TNotifyLink {
  public:
    std::optional<std::pair<QString, int>> PostEnded(const TStatsPostResult& aResult,
                                                     int aTimeoutMs);
    // Events dropped because too many were waiting: said once per outage.
    std::optional<std::pair<QString, int>> Dropped();
    bool Failing() const { return FFailing; }

  private:
    bool FFailing = false;
    bool FDropSaid = false;
};

class TNotifier final : public QObject {
  public:
    using TAddMessage = std::function<void(const QString& msg, int typepaint)>;

    explicit TNotifier(TAddMessage aAddMessage, int aTimeoutMs = kNotifyTimeoutMs);
    // A post under way is cancelled; its thread is given a second to end.
    ~TNotifier() override;

    // An empty or unusable URL switches notifications off. aEvents: the
    // ones to send.
    void Configure(const QUrl& aUrl, const QString& aTemplate, std::set<TNotifyEvent> aEvents,
                   const QString& aRig);
    bool Enabled() const { return FUrl.isValid() && !FUrl.isEmpty(); }
    void Notify(TNotifyEvent aEvent, const QString& aReason, const QDateTime& aTime);
    // Closing: the post under way ends at once, nothing more is sent.
    void Cancel();

    int Waiting() const { return int(FQueue.size()); }
    bool Posting() const { return bool(FPost); }

  private:
    struct TQueued {
        QByteArray Body;
        QByteArray ContentType;
    };
    void StartNext();
    void PostFinished();
    void Say(const std::optional<std::pair<QString, int>>& aLine);

    TAddMessage FAddMessage;
    const int FTimeoutMs;
    QUrl FUrl;
    QString FTemplate;
    std::set<TNotifyEvent> FEvents;
    QString FRig;
    std::deque<TQueued> FQueue;
    std::unique_ptr<TStatsPostThread> FPost;
    TNotifyLink FLink;
    bool FCancelled = false;
};

// Whether a webhook address can be posted to: http or https with a host.
bool UsableWebhookUrl(const QUrl& aUrl);
