#pragma once
// Real processes under names of our choosing, for tests that look for a
// process by its name.
#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// Copies aProgram into aDir under aName, executable; returns the copy's path.
QString CopyAs(const TTempDir& aDir, const QString& aProgram, const QString& aName);

// A program that waits as many seconds as its argument says: sleep here,
// a helper of the tests on Windows.
QString SleepProgram();

// A running process: by default a copy of sleep, or a copy of another
// program with its arguments. On Windows the copy's name ends in ".exe", as
// the process list shows it, and Name() says so.
class TNamedProcess {
  public:
    explicit TNamedProcess(const QString& aName, const QString& aProgram = SleepProgram(),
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

} // namespace testsupport
