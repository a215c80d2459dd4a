#pragma once
// Real processes under names of our choosing, for tests that look for a
// process by its name.
#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace testsupport {

// A running process: by default a copy of sleep, or a copy of another
// program with its arguments.
class TNamedProcess {
  public:
    explicit TNamedProcess(const QString& aName, const QString& aProgram = "/bin/sleep",
                           const QStringList& aArguments = {"120"});
    ~TNamedProcess() { Stop(); }
    bool Started() const { return FStarted; }
    QString Name() const { return FName; }
    qint64 Pid() const { return FProcess.processId(); }
    void Stop();

  private:
    TTempDir FDir;
    QString FName;
    QProcess FProcess;
    bool FStarted = false;
};

// A process that has exited and that we, its parent, leave unreaped: a
// zombie, as a miner is when it dies before its parent waits for it.
// Reaped when the fixture goes.
class TZombieProcess {
  public:
    explicit TZombieProcess(const QString& aName);
    ~TZombieProcess();
    TZombieProcess(const TZombieProcess&) = delete;
    TZombieProcess& operator=(const TZombieProcess&) = delete;
    // The process exists and its state is Z.
    bool IsZombie() const { return FZombie; }
    QString Name() const { return FName; }

  private:
    TTempDir FDir;
    QString FName;
    pid_t FPid = -1;
    bool FZombie = false;
};

// The state letter and thread count from /proc/PID/stat; '?' and 0 when the
// process is gone.
struct TProcessState {
    char State = '?';
    long Threads = 0;
};
TProcessState ProcessState(qint64 aPid);

} // namespace testsupport
