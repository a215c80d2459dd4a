#pragma once
// Displays for tests of how the program finds (or fails to find) one: a real
// X server of its own (Xvfb) and a display number nothing answers on.
#include <QProcess>
#include <QString>

namespace testsupport {

// ":N" for a display number with no X server, socket or lock file.
QString UnusedX11Display();

// An Xvfb on a free display number, ended with the object.
class TXvfb {
  public:
    TXvfb();
    ~TXvfb();
    bool Started() const { return !FDisplay.isEmpty(); }
    QString Display() const { return FDisplay; } // ":N"
    QString Error() const { return FError; }

  private:
    QProcess FProcess;
    QString FDisplay;
    QString FError;
};

} // namespace testsupport
