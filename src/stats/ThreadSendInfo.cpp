#include "stats/ThreadSendInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QNetworkRequest StatsRequest(const QUrl& aUrl) {
    QNetworkRequest request(aUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kStatsContentType));
    request.setRawHeader("Accept", kStatsAccept);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kStatsUserAgent));
    // Where the data goes is the owner's setting, not the server's to change.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

} // namespace

TThreadSendInfo::TThreadSendInfo(TThreadsCollection& aTable, TAddMessage aAddMessage,
                                 int aTimeoutMs)
    : FTreadIdHTTP(std::make_unique<QNetworkAccessManager>()), FTable(aTable),
      FAddMessage(std::move(aAddMessage)), FTimeoutMs(aTimeoutMs) {
    FBound.setSingleShot(true);
    connect(&FBound, &QTimer::timeout, this, [this] {
        if (FReply)
            FReply->abort();
    });
}

TThreadSendInfo::~TThreadSendInfo() {
    if (FReply) {
        disconnect(FReply, nullptr, this, nullptr);
        FReply->abort();
    }
}

void TThreadSendInfo::Execute() {
    const QUrl url = ServiceUrl(FServiceName);
    if (!url.isValid() || url.host().isEmpty()) {
        EndQuietly();
        return;
    }
    FBody.clear();
    FTooLarge = false;
    FReply = FTreadIdHTTP->post(StatsRequest(url), FormBody(FPostData));
    connect(FReply, &QNetworkReply::readyRead, this, &TThreadSendInfo::OnReadyRead);
    connect(FReply, &QNetworkReply::finished, this, &TThreadSendInfo::OnFinished);
    FBound.start(FTimeoutMs);
}

void TThreadSendInfo::OnReadyRead() {
    if (!FReply || FTooLarge || !FReply->isOpen())
        return;
    FBody += FReply->read(kStatsAnswerMaxBytes + 1 - FBody.size());
    if (FBody.size() > kStatsAnswerMaxBytes) {
        FTooLarge = true;
        FBody.clear();
        FReply->abort();
    }
}

void TThreadSendInfo::OnFinished() {
    if (!FReply)
        return;
    OnReadyRead();
    FBound.stop();
    QNetworkReply* reply = FReply;
    FReply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects, error statuses, broken or oversized answers and the bound
    // all end the post as an error of the post itself.
    if (FTooLarge || reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        FBody.clear();
        EndQuietly();
        return;
    }
    FHTMLAnswer = DecodeAnswer(FBody, reply->rawHeader("Content-Type"));
    FBody.clear();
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
            return std::pair{QStringLiteral("Успешно отправлена статистика на сервер"), 2};
        return std::pair{QStringLiteral("Не удалось отправить статистику на сервер"), 0};
    case stMoreInfo:
        if (aResultFlag)
            return std::nullopt;
        return std::pair{QStringLiteral("Не удалось отправить расширенную статистику на сервер"),
                         0};
    case stGPUInfo:
        if (aResultFlag)
            return std::nullopt;
        return std::pair{QStringLiteral("Не удалось отправить статистику о GPU на сервер"), 0};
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
                               const QStringList& aPostData, int aTimeoutMs) {
    const int index = FreeThreadCollIndex(aTable);
    TThreadsCollectionItem& entry = aTable[static_cast<size_t>(index)];
    entry.ThSendInfo = std::make_unique<TThreadSendInfo>(aTable, aAddMessage, aTimeoutMs);
    entry.NeedFreeMem = false;
    TThreadSendInfo& lThreadSendInfo = *entry.ThSendInfo;
    lThreadSendInfo.SetServiceName(aServiceName);
    lThreadSendInfo.SetThreadCollIndex(index);
    lThreadSendInfo.SetSendType(aSendType);
    lThreadSendInfo.PostData() = aPostData;
    lThreadSendInfo.Start();
    return lThreadSendInfo;
}
