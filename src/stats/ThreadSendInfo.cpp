#include "stats/ThreadSendInfo.h"

TThreadSendInfo::TThreadSendInfo(TThreadsCollection& aTable, TAddMessage aAddMessage,
                                 int aTimeoutMs, TPostEnded aPostEnded)
    : FTable(aTable), FAddMessage(std::move(aAddMessage)), FPostEnded(std::move(aPostEnded)),
      FTimeoutMs(aTimeoutMs) {}

TThreadSendInfo::~TThreadSendInfo() {
    if (!FTreadIdHTTP)
        return;
    disconnect(FTreadIdHTTP.get(), nullptr, this, nullptr);
    if (FTreadIdHTTP->isFinished())
        return; // deleting a finished thread waits for nothing
    // Still posting: it is told to stop and deletes itself once it has; the
    // connection comes first, so that a thread ending meanwhile is caught by
    // one of the two.
    TStatsPostThread* thread = FTreadIdHTTP.release();
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->Cancel();
    if (thread->isFinished())
        thread->deleteLater();
}

void TThreadSendInfo::Execute() {
    const QUrl url = ServiceUrl(FServiceName);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        TStatsPostResult result;
        result.Error = TPostError::BadAddress;
        result.Detail = FServiceName;
        if (FPostEnded)
            FPostEnded(FSendType, result);
        EndQuietly();
        return;
    }
    FHTMLAnswer.clear();
    FResultFlag = false;
    FTreadIdHTTP = std::make_unique<TStatsPostThread>(url, FormBody(FPostData), FTimeoutMs,
                                                      kStatsAnswerMaxBytes);
    // Queued: the thread says it finished from its own side.
    connect(FTreadIdHTTP.get(), &QThread::finished, this, &TThreadSendInfo::OnPostFinished,
            Qt::QueuedConnection);
    FPosting = true;
    FTreadIdHTTP->start(QThread::NormalPriority);
}

void TThreadSendInfo::Cancel() {
    if (FPosting && FTreadIdHTTP)
        FTreadIdHTTP->Cancel();
}

bool TThreadSendInfo::WaitCancelled(QDeadlineTimer aDeadline) {
    return !FTreadIdHTTP || FTreadIdHTTP->wait(aDeadline);
}

void TThreadSendInfo::OnPostFinished() {
    if (!FPosting)
        return;
    FPosting = false;
    const TStatsPostResult& result = FTreadIdHTTP->Result();
    if (result.Error == TPostError::Cancelled) {
        EndQuietly();
        return;
    }
    if (FPostEnded)
        FPostEnded(FSendType, result);
    // Redirects, error statuses, broken or oversized answers and the bound
    // all end the post as an error of the post itself.
    if (result.Error != TPostError::None) {
        EndQuietly();
        return;
    }
    FHTMLAnswer = DecodeAnswer(result.Body, result.ContentType);
    FResultFlag = IsSuccessAnswer(FHTMLAnswer);
    ChechRequestResult();
}

void TThreadSendInfo::EndQuietly() {
    FPostData.clear();
    MarkEntry();
}

void TThreadSendInfo::ChechRequestResult() {
    if (const auto message = RequestResultMessage(FSendType, FResultFlag); message && FAddMessage)
        FAddMessage(message->first, message->second);
    MarkEntry();
}

void TThreadSendInfo::MarkEntry() {
    if (FThreadCollIndex < 0 || FThreadCollIndex >= static_cast<int>(FTable.size()))
        return;
    TThreadsCollectionItem& entry = FTable[static_cast<size_t>(FThreadCollIndex)];
    if (entry.ThSendInfo.get() == this)
        entry.NeedFreeMem = true;
}

std::optional<std::pair<QString, int>> RequestResultMessage(TSendType aSendType, bool aResultFlag) {
    switch (aSendType) {
    case stOnlineStatus:
        if (aResultFlag)
            return std::pair{QStringLiteral("Успешно отправлена статистика на сервер"), ekInfo};
        return std::pair{QStringLiteral("Не удалось отправить статистику на сервер"), ekError};
    case stMoreInfo:
        if (aResultFlag)
            return std::nullopt;
        return std::pair{QStringLiteral("Не удалось отправить расширенную статистику на сервер"),
                         ekError};
    case stGPUInfo:
        if (aResultFlag)
            return std::nullopt;
        return std::pair{QStringLiteral("Не удалось отправить статистику о GPU на сервер"),
                         ekError};
    }
    return std::nullopt;
}

void SweepThreadCollection(TThreadsCollection& aTable) {
    for (TThreadsCollectionItem& entry : aTable) {
        if (entry.NeedFreeMem && entry.ThSendInfo) {
            entry.ThSendInfo.reset();
            entry.NeedFreeMem = false;
        }
    }
}

int FreeThreadCollIndex(TThreadsCollection& aTable) {
    for (size_t i = 0; i < aTable.size(); ++i)
        if (!aTable[i].ThSendInfo)
            return static_cast<int>(i);
    aTable.emplace_back();
    return static_cast<int>(aTable.size()) - 1;
}

TThreadSendInfo& StartSendInfo(TThreadsCollection& aTable, const TAddMessage& aAddMessage,
                               const QString& aServiceName, TSendType aSendType,
                               const QStringList& aPostData, int aTimeoutMs,
                               const TPostEnded& aPostEnded) {
    const int index = FreeThreadCollIndex(aTable);
    TThreadsCollectionItem& entry = aTable[static_cast<size_t>(index)];
    entry.ThSendInfo =
        std::make_unique<TThreadSendInfo>(aTable, aAddMessage, aTimeoutMs, aPostEnded);
    entry.NeedFreeMem = false;
    TThreadSendInfo& lThreadSendInfo = *entry.ThSendInfo;
    lThreadSendInfo.SetServiceName(aServiceName);
    lThreadSendInfo.SetThreadCollIndex(index);
    lThreadSendInfo.SetSendType(aSendType);
    lThreadSendInfo.PostData() = aPostData;
    lThreadSendInfo.Start();
    return lThreadSendInfo;
}

void CancelThreadCollection(TThreadsCollection& aTable) {
    for (TThreadsCollectionItem& entry : aTable)
        if (entry.ThSendInfo)
            entry.ThSendInfo->Cancel();
}

void ReleaseThreadCollection(TThreadsCollection& aTable, QDeadlineTimer aDeadline) {
    CancelThreadCollection(aTable);
    for (TThreadsCollectionItem& entry : aTable)
        if (entry.ThSendInfo)
            entry.ThSendInfo->WaitCancelled(aDeadline);
    aTable.clear();
}
