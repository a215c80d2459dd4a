#include "app/ProgramStart.h"

#include "core/IniFile.h"
#include "journal/Journal.h"
#include "journal/JournalTable.h"
#include "platform/FileSystem.h"
#include "platform/Session.h"

#include <QDir>
#include <QFileInfo>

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
    outcome.Err = QStringLiteral("Сохранение пароля в этой сборке недоступно: %1 не изменён.\n")
                      .arg(aConfigFile);
    return outcome;
}

TFolderClaim ClaimDataFolder(const QString& aDir) {
    TFolderClaim claim;
    if (!QDir().mkpath(aDir)) {
        claim.Errors << QStringLiteral("Не удалось создать папку %1: настройки и журнал не будут "
                                       "сохраняться.")
                            .arg(aDir);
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
