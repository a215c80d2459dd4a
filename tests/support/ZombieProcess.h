#pragma once
// Processes in the states only Linux's /proc shows: exited but unreaped.
#include "support/TestSupport.h"

#include <QString>
#include <sys/types.h>

namespace testsupport {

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
