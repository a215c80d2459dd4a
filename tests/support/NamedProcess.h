#pragma once
// A real process running under a name of our choosing (a copy of sleep), for
// tests that look for a process by its name.
#include "support/TestSupport.h"

#include <QProcess>
#include <QString>

namespace testsupport {

class TNamedProcess {
  public:
    explicit TNamedProcess(const QString& aName);
    ~TNamedProcess() { Stop(); }
    bool Started() const { return FStarted; }
    QString Name() const { return FName; }
    void Stop();

  private:
    TTempDir FDir;
    QString FName;
    QProcess FProcess;
    bool FStarted = false;
};

} // namespace testsupport
