#include "support/ZombieProcess.h"

#include "support/NamedProcess.h"

#include <QFile>
#include <QThread>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

// Started with posix_spawn, not QProcess: QProcess reaps its children.
TZombieProcess::TZombieProcess(const QString& aName) : FName(aName) {
    const QByteArray path = CopyAs(FDir, QStringLiteral("/bin/true"), aName).toLocal8Bit();
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    if (::posix_spawn(&FPid, path.constData(), nullptr, nullptr, argv, environ) != 0) {
        FPid = -1;
        return;
    }
    for (int i = 0; i < 250 && !FZombie; ++i) {
        FZombie = ProcessState(FPid).State == 'Z';
        if (!FZombie)
            QThread::msleep(20);
    }
}

TZombieProcess::~TZombieProcess() {
    if (FPid > 0)
        ::waitpid(FPid, nullptr, 0);
}

TProcessState ProcessState(qint64 aPid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(aPid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::string stat = file.readAll().toStdString();
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    TProcessState state;
    fields >> state.State;
    std::string skipped;
    for (int i = 4; i <= 19; ++i)
        fields >> skipped;
    fields >> state.Threads;
    return state;
}

} // namespace testsupport
