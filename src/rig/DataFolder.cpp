/*
 * Picks the folder from the facts in TDataFolderInputs and words that choice for the log.
 * ChooseDataFolder takes the first rule that fits and records it as Source, which
 * DataFolderLogLine turns into the reason shown. The disk is not touched here, so a returned
 * folder may not exist yet.
 */
#include "rig/DataFolder.h"

#include <QDir>

TDataFolder ChooseDataFolder(const TDataFolderInputs& aInputs) {
    if (!aInputs.DirOption.isEmpty()) {
        // An absolute --dir passes through unchanged; "data" with the working folder /home/rig
        // gives /home/rig/data.
        const QString path = QDir(aInputs.WorkingDir).absoluteFilePath(aInputs.DirOption);
        return {QDir::cleanPath(path), TDataFolderSource::CommandLine};
    }
    const QString exeDir = QDir::cleanPath(aInputs.ExecutableDir);
    const bool installed = aInputs.ExecutableDirIsSystem || !aInputs.ExecutableDirWritable;
    // With no home to go to, the old place is the only one left.
    if (!installed || aInputs.UserDataHome.isEmpty())
        return {exeDir, TDataFolderSource::BesideExecutable};
    return {QDir::cleanPath(aInputs.UserDataHome + QStringLiteral("/vartek")),
            TDataFolderSource::UserData};
}

QString DataFolderLogLine(const TDataFolder& aFolder) {
    QString why;
    switch (aFolder.Source) {
    case TDataFolderSource::CommandLine:
        why = QStringLiteral("задана параметром --dir");
        break;
    case TDataFolderSource::BesideExecutable:
        why = QStringLiteral("рядом с программой");
        break;
    case TDataFolderSource::UserData:
        why = QStringLiteral("папка данных пользователя");
        break;
    }
    return QStringLiteral("Папка настроек и журналов: %1 (%2)").arg(aFolder.Path, why);
}
