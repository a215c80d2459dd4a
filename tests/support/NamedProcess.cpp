#include "support/NamedProcess.h"

#include <QFile>

namespace testsupport {

TNamedProcess::TNamedProcess(const QString& aName) : FName(aName) {
    const QString path = FDir.File(aName);
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    FProcess.start(path, {QStringLiteral("120")});
    FStarted = FProcess.waitForStarted(5000);
}

void TNamedProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
}

} // namespace testsupport
