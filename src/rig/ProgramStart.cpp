#include "rig/ProgramStart.h"

#include "core/IniFile.h"
#include "journal/Journal.h"
#include "journal/JournalTable.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"
#include "platform/Session.h"
#include "rig/ConfigFile.h"
#include "stats/Notifier.h"
#include "stats/ServiceSecret.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

TDataFolder ResolveDataFolder(const TCommandLine& aCommandLine, const QString& aExecutablePath) {
    TDataFolderInputs inputs;
    inputs.DirOption = aCommandLine.Dir;
    inputs.WorkingDir = QDir::currentPath();
    inputs.ExecutableDir = QFileInfo(aExecutablePath).absolutePath();
    inputs.ExecutableDirIsSystem =
        platform::isSystemProgramFolder(inputs.ExecutableDir.toStdString());
    inputs.ExecutableDirWritable = platform::canWriteFolder(inputs.ExecutableDir.toStdString());
    inputs.UserDataHome = QString::fromStdString(platform::userDataHome());
    return ChooseDataFolder(inputs);
}

TCommandOutcome JournalCommand(const QString& aDir, const QDate& aDate) {
    const QString path = QDir(aDir).filePath(LogFileName(aDate));
    TCommandOutcome outcome;
    if (!QFileInfo::exists(path)) {
        outcome.ExitCode = kFailureExit;
        outcome.Err =
            QStringLiteral("Журнала за %1 нет: файл %2 не найден.\n").arg(LogDateText(aDate), path);
        return outcome;
    }
    TIniFile day(path);
    QString error;
    if (!day.Load(&error)) {
        outcome.ExitCode = kFailureExit;
        outcome.Err = QStringLiteral("Не удалось прочитать журнал %1: %2\n").arg(path, error);
        return outcome;
    }
    outcome.Out = JournalTableText(
        day, QStringLiteral("Журнал перезагрузок за %1 (%2)").arg(LogDateText(aDate), path));
    return outcome;
}

TCommandOutcome ServicePasswordCommand(const QString& aConfigFile,
                                       const std::optional<QString>& aPlain) {
    TCommandOutcome outcome;
    outcome.ExitCode = kFailureExit;
    if (!aPlain || aPlain->isEmpty()) {
        outcome.Err = QStringLiteral("Пароль не введён: ничего не сохранено.\n");
        return outcome;
    }
    // The service's folder may not exist yet when its password is set first.
    const std::string folder = QFileInfo(aConfigFile).absolutePath().toStdString();
    std::string failure = platform::makePrivateFolder(folder);
    QString error = QString::fromStdString(failure);
    if (failure.empty() && StoreServicePassword(aConfigFile, *aPlain, &error)) {
        outcome.ExitCode = 0;
        outcome.Out = QStringLiteral("Пароль сервиса статистики сохранён в защищённом виде в %1 "
                                     "(ключ в %2). Перезапустите программу, чтобы она его "
                                     "прочла.\n")
                          .arg(aConfigFile, QString::fromStdString(platform::userKeyFolder()));
        return outcome;
    }
    outcome.Err = QStringLiteral("Не удалось сохранить пароль в %1: %2\n").arg(aConfigFile, error);
    return outcome;
}

TCommandOutcome WebhookUrlCommand(const QString& aConfigFile,
                                  const std::optional<QString>& aPlain) {
    TCommandOutcome outcome;
    outcome.ExitCode = kFailureExit;
    const QString plain = aPlain.value_or(QString()).trimmed();
    if (plain.isEmpty()) {
        outcome.Err = QStringLiteral("Адрес не введён: ничего не сохранено.\n");
        return outcome;
    }
    if (!UsableWebhookUrl(QUrl(plain, QUrl::StrictMode))) {
        outcome.Err = QStringLiteral("Это не адрес http:// или https:// с именем сервера: ничего "
                                     "не сохранено.\n");
        return outcome;
    }
    const std::string folder = QFileInfo(aConfigFile).absolutePath().toStdString();
    const std::string failure = platform::makePrivateFolder(folder);
    QString error = QString::fromStdString(failure);
    if (failure.empty() &&
        StoreSealedSetting(aConfigFile, &TConfigFields::FWebhookURL, plain, &error)) {
        outcome.ExitCode = 0;
        outcome.Out = QStringLiteral("Адрес получателя уведомлений сохранён в защищённом виде в "
                                     "%1 (ключ в %2). Перезапустите программу, чтобы она его "
                                     "прочла.\n")
                          .arg(aConfigFile, QString::fromStdString(platform::userKeyFolder()));
        return outcome;
    }
    outcome.Err = QStringLiteral("Не удалось сохранить адрес в %1: %2\n").arg(aConfigFile, error);
    return outcome;
}

TFolderClaim ClaimDataFolder(const QString& aDir) {
    TFolderClaim claim;
    // The folder holds the sealed service password: a new one is private.
    const std::string failure = platform::makePrivateFolder(aDir.toStdString());
    if (!failure.empty()) {
        claim.Errors << QStringLiteral("Не удалось создать папку %1 (%2): настройки и журнал не "
                                       "будут сохраняться.")
                            .arg(aDir, QString::fromStdString(failure));
        return claim;
    }
    claim.Lock = platform::lockFile(QDir(aDir).filePath(kInstanceLockFileName).toStdString());
    switch (claim.Lock.state) {
    case platform::TLockState::Acquired:
        break;
    case platform::TLockState::HeldByOther:
        claim.Refused = true;
        claim.RefusedMessage =
            QStringLiteral("С папкой %1 уже работает другая копия программы (%2). Вторая копия "
                           "не запускается.\n")
                .arg(aDir, claim.Lock.holderPid > 0
                               ? QStringLiteral("процесс %1").arg(claim.Lock.holderPid)
                               : QStringLiteral("номер процесса неизвестен"));
        break;
    case platform::TLockState::Failed:
        claim.Errors << QStringLiteral("Не удалось занять папку %1 (%2): вторая копия программы "
                                       "на этой папке не будет замечена.")
                            .arg(aDir, QString::fromStdString(claim.Lock.error));
        break;
    }
    return claim;
}
