#pragma once
// The posting of statistics requests. Each request is one TThreadSendInfo:
// the window fills in its fields, starts it and goes on; the post itself
// runs on the network thread of the worker's own HTTP client, so the
// window's thread never waits on the network. The outcome comes back to the
// window's thread in ChechRequestResult, which writes the event-log line and
// marks the worker's entry in the window's ThreadCollection; the next tick's
// sweep frees it and the entry is reused.
#include "stats/StatsRequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class TThreadSendInfo;

// Connect and transfer together; a post still running then ends as a post
// error. A dead service thus holds at most a bound's worth of workers.
inline constexpr int kStatsPostTimeoutMs = 30000;
// A larger answer is not kept: the post ends as a post error.
inline constexpr qint64 kStatsAnswerMaxBytes = 1024 * 1024;

struct TThreadsCollectionItem {
    std::unique_ptr<TThreadSendInfo> ThSendInfo; // empty once swept
    bool NeedFreeMem = false;                    // the worker is past its result step
};
// Indexes are handed to the workers: an entry is reused only once swept.
using TThreadsCollection = std::vector<TThreadsCollectionItem>;

using TAddMessage = std::function<void(const QString& msg, int typepaint)>;

class TThreadSendInfo final : public QObject {
  public:
    // Created idle ("suspended"); Start runs Execute.
    TThreadSendInfo(TThreadsCollection& aTable, TAddMessage aAddMessage,
                    int aTimeoutMs = kStatsPostTimeoutMs);
    // A post still under way is abandoned without a result step.
    ~TThreadSendInfo() override;

    int ThreadCollIndex() const { return FThreadCollIndex; }
    void SetThreadCollIndex(int aValue) { FThreadCollIndex = aValue; }
    QNetworkAccessManager* TreadIdHTTP() const { return FTreadIdHTTP.get(); }
    QStringList& PostData() { return FPostData; }
    const QString& HTMLAnswer() const { return FHTMLAnswer; }
    bool ResultFlag() const { return FResultFlag; }
    const QString& ServiceName() const { return FServiceName; }
    void SetServiceName(const QString& aValue) { FServiceName = aValue; }
    TSendType SendType() const { return FSendType; }
    void SetSendType(TSendType aValue) { FSendType = aValue; }

    void Start() { Execute(); }
    // True from Start until the result step has run.
    bool Running() const { return FReply != nullptr; }

    // Window's thread: reports the outcome and marks the entry for the sweep.
    void ChechRequestResult();

  private:
    void Execute();
    void OnReadyRead();
    void OnFinished();
    // A post error: no answer to judge, so no line, only the mark.
    void EndQuietly();
    void MarkEntry();

    int FThreadCollIndex = -1;
    std::unique_ptr<QNetworkAccessManager> FTreadIdHTTP;
    QStringList FPostData;
    QString FHTMLAnswer;
    bool FResultFlag = false;
    QString FServiceName;
    TSendType FSendType = stOnlineStatus;

    TThreadsCollection& FTable;
    TAddMessage FAddMessage;
    int FTimeoutMs;
    QTimer FBound;
    QNetworkReply* FReply = nullptr;
    QByteArray FBody;
    bool FTooLarge = false;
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
                               const QStringList& aPostData, int aTimeoutMs = kStatsPostTimeoutMs);
