// The statistics posts as the rig runs them: once a minute the tick
// hands the requests to their workers and returns at once; each outcome
// comes back later as the service protocol's line, and the log says once
// when posts start failing and once when they work again. The service
// password is opened here at start and sealed when it was typed into
// config.ini by hand; one the Windows program protected is asked for again.
#include "rig/Rig.h"
#include "stats/ServiceSecret.h"
#include "stats/StatsRequest.h"

#include <algorithm>

namespace {

// A folder as the owner can paste it into a shell.
QString ShellQuoted(const QString& aPath) {
    static const QString kPlain =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:,@%");
    const bool plain = !aPath.isEmpty() && std::all_of(aPath.begin(), aPath.end(), [](QChar c) {
        return kPlain.contains(c) || c.unicode() > 127;
    });
    if (plain)
        return aPath;
    QString quoted = aPath;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

void TRig::TSendWDInfoTimer() {
    if (FIsSendToServer != 1)
        return;
    // A password this user cannot open is never replaced by anything else.
    if (FServicePassUnreadable)
        return;
    TSendWDInfo.SetEnabled(false);
    SweepThreadCollection(FThreadCollection);

    const TStatsIdentity id{FServiceLogin, FServicePassOpened, FWDHash};
    const TAddMessage addMessage = [this](const QString& msg, int typepaint) {
        AddMessage(msg, typepaint);
    };
    const int timeoutMs = FEnv.StatsPostTimeoutMs;
    const TPostEnded postEnded = [this, timeoutMs](TSendType aSendType,
                                                   const TStatsPostResult& aResult) {
        if (aResult.Error != TPostError::None)
            ++FStatsPostsFailed;
        if (const auto line = FStatsLink.PostEnded(aSendType, aResult, timeoutMs))
            AddMessage(line->first, line->second);
    };
    const auto start = [&](TSendType aSendType, const QStringList& aPostData) {
        StartSendInfo(FThreadCollection, addMessage, FServiceName, aSendType, aPostData, timeoutMs,
                      postEnded);
    };
    start(stOnlineStatus, StatusPostData(id, FStartsCount));
    if (!FLogsList.empty())
        start(stMoreInfo, LogsPostData(id, FLogsList));
    if (FVideoList.Count() > 0)
        start(stGPUInfo, GpusPostData(id, FVideoList, FGPUDownPercent, FGPUDegrice));
    TSendWDInfo.SetEnabled(true);
}

void TRig::ShortenStatsForTests() {
    if (FEnv.StatsIntervalMs <= 0)
        return;
    TSendWDInfo.SetInterval(FEnv.StatsIntervalMs);
    AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_STATS_MS: статистика отправляется "
                              "каждые %1 мс.")
                   .arg(FEnv.StatsIntervalMs),
               ekError);
}

void TRig::ApplyServicePass() {
    const TServicePass pass = OpenServicePass(FServicePass);
    FServicePassOpened = pass.Plain;
    FServicePassUnreadable = pass.State == TServicePassState::Unreadable ||
                             pass.State == TServicePassState::WindowsProtected;
    switch (pass.State) {
    case TServicePassState::Empty:
    case TServicePassState::Sealed:
        return;
    case TServicePassState::WindowsProtected:
        // The value stays as it is: it still opens on that Windows account.
        AddMessage(QStringLiteral("Пароль сервера статистики в config.ini защищён программой для "
                                  "Windows и здесь не читается. Задайте его заново: vartek --dir "
                                  "%1 --set-service-password; до тех пор статистика не "
                                  "отправляется.")
                       .arg(ShellQuoted(FEnv.ProgramDir)),
                   ekError);
        return;
    case TServicePassState::Unreadable:
        AddMessage(QStringLiteral("Не удалось расшифровать пароль сервера статистики (ServicePass "
                                  "в config.ini: %1). Задайте пароль заново; до тех пор "
                                  "статистика не отправляется.")
                       .arg(pass.Error),
                   ekError);
        return;
    case TServicePassState::Plain:
        break;
    }
    // A file that could not be read is never rewritten (TConfigFile::Save says so).
    if (FConfig.SaveFailed())
        return;
    // Characters that could not be read would be sealed as replacement
    // marks, and what the owner typed would be lost from the file.
    if (pass.Plain.contains(QChar::ReplacementCharacter)) {
        AddMessage(QStringLiteral("Пароль сервера статистики в config.ini содержит нечитаемые "
                                  "символы и не защищён. Задайте пароль заново."),
                   ekError);
        return;
    }
    QString error;
    const std::optional<QString> sealed = SealServicePass(pass.Plain, &error);
    if (!sealed) {
        AddMessage(QStringLiteral("Не удалось защитить пароль сервера статистики (%1): в "
                                  "config.ini он остаётся открытым.")
                       .arg(error),
                   ekError);
        return;
    }
    SetSetting(&TConfigFields::FServicePass, *sealed);
    if (!FConfig.SaveFailed())
        AddMessage(QStringLiteral("Пароль сервера статистики сохранён в config.ini в защищённом "
                                  "виде."),
                   ekInfo);
}
