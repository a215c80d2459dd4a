#pragma once
// The statistics workers: each request to the statistics service is one
// TThreadSendInfo. The rig fills in its fields, starts it and goes on; the
// post itself runs on a thread of its own (stats/StatsPost.h), bounded in
// time and bytes. The outcome comes back to the rig's thread in
// ChechRequestResult, which writes the event-log line and marks the worker's
// entry in the rig's table of workers (ThreadCollection); the next tick's
// sweep frees it and the entry is reused. The rig's thread never waits for a
// post: a worker is freed only once its post has ended, and one dropped
// before that (the program closing) cancels its post and leaves the thread
// to end on its own.
#include "core/EventKind.h"
#include "stats/StatsPost.h"
#include "stats/StatsRequest.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TThreadSendInfo;

// Connect, handshake, send and answer together; a post still running then
// ends as a post error. A dead service thus holds at most a bound's worth
// of workers.
inline constexpr int kStatsPostTimeoutMs = 30000;
// A larger answer is not kept: the post ends as a post error the moment
// its bytes pass this.
inline constexpr qint64 kStatsAnswerMaxBytes = 1024 * 1024;

struct TThreadsCollectionItem {
    std::unique_ptr<TThreadSendInfo> ThSendInfo; // empty once swept
    bool NeedFreeMem = false;                    // the worker is past its result step
};
// Indexes are handed to the workers: an entry is reused only once swept.
using TThreadsCollection = std::vector<TThreadsCollectionItem>;

using TAddMessage = std::function<void(const QString& msg, int typepaint)>;
// Told of every post that ended, before its result step (not of cancelled ones).
using TPostEnded = std::function<void(TSendType, const TStatsPostResult&)>;

class TThreadSendInfo final : public QObject {
  public:
    // Created idle ("suspended"); Start runs Execute.
    TThreadSendInfo(TThreadsCollection& aTable, TAddMessage aAddMessage,
                    int aTimeoutMs = kStatsPostTimeoutMs, TPostEnded aPostEnded = {});
    // A post still under way is cancelled and left to end on its own thread,
    // without a result step; never waits for it.
    ~TThreadSendInfo() override;

    int ThreadCollIndex() const { return FThreadCollIndex; }
    void SetThreadCollIndex(int aValue) { FThreadCollIndex = aValue; }
    // The post's thread, from Start on; empty before.
    TStatsPostThread* TreadIdHTTP() const { return FTreadIdHTTP.get(); }
    QStringList& PostData() { return FPostData; }
    const QString& HTMLAnswer() const { return FHTMLAnswer; }
    bool ResultFlag() const { return FResultFlag; }
    const QString& ServiceName() const { return FServiceName; }
    void SetServiceName(const QString& aValue) { FServiceName = aValue; }
    TSendType SendType() const { return FSendType; }
    void SetSendType(TSendType aValue) { FSendType = aValue; }

    void Start() { Execute(); }
    // True from Start until the post's outcome is back on the rig's thread.
    bool Running() const { return FPosting; }
    // Ends the post at once: it comes back as cancelled, with no line.
    void Cancel();
    // Waits until aDeadline for a cancelled post's thread; for the end of
    // the program only, so that no post outlives the application.
    bool WaitCancelled(QDeadlineTimer aDeadline);

    // The rig's thread: reports the outcome and marks the entry for the sweep.
    void ChechRequestResult();

  private:
    void Execute();
    void OnPostFinished();
    // A post error: no answer to judge, so no line, only the mark.
    void EndQuietly();
    void MarkEntry();

    int FThreadCollIndex = -1;
    std::unique_ptr<TStatsPostThread> FTreadIdHTTP;
    bool FPosting = false;
    QStringList FPostData;
    QString FHTMLAnswer;
    bool FResultFlag = false;
    QString FServiceName;
    TSendType FSendType = stOnlineStatus;

    TThreadsCollection& FTable;
    TAddMessage FAddMessage;
    TPostEnded FPostEnded;
    int FTimeoutMs;
};

// The line the result step writes after a completed post, if any:
// {text, kind}.
std::optional<std::pair<QString, int>> RequestResultMessage(TSendType aSendType, bool aResultFlag);

// Frees every worker past its result step and empties its entry.
void SweepThreadCollection(TThreadsCollection& aTable);
// The first emptied entry, or a new one at the end.
int FreeThreadCollIndex(TThreadsCollection& aTable);

// Creates a worker in a free entry, fills it in and starts it.
TThreadSendInfo& StartSendInfo(TThreadsCollection& aTable, const TAddMessage& aAddMessage,
                               const QString& aServiceName, TSendType aSendType,
                               const QStringList& aPostData, int aTimeoutMs = kStatsPostTimeoutMs,
                               const TPostEnded& aPostEnded = {});

// Closing: every post still running ends at once.
void CancelThreadCollection(TThreadsCollection& aTable);
// The end of the program: cancels what still runs, waits until aDeadline
// for those threads to end (they end within milliseconds once cancelled)
// and empties the table.
void ReleaseThreadCollection(TThreadsCollection& aTable, QDeadlineTimer aDeadline);
