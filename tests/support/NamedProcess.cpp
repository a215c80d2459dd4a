#include "support/NamedProcess.h"

#include <QFile>

namespace testsupport {

QString CopyAs(const TTempDir& aDir, const QString& aProgram, const QString& aName) {
    const QString path = aDir.File(aName);
    QFile::copy(aProgram, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    return path;
}

QString SleepProgram() {
    return QStringLiteral(VARTEK_SLEEP_PROGRAM);
}

TNamedProcess::TNamedProcess(const QString& aName, const QString& aProgram,
                             const QStringList& aArguments)
    : FName(aName + QStringLiteral(VARTEK_EXECUTABLE_SUFFIX)) {
    FProcess.start(CopyAs(FDir, aProgram, FName), aArguments);
    FStarted = FProcess.waitForStarted(5000);
}

void TNamedProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
}

} // namespace testsupport
