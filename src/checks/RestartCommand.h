#pragma once
// The owner's restart command, run without a shell while the program's
// message loop goes on: its output is kept up to a bound, and at the time
// bound it is killed together with everything it started.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;
class QTimer;

inline constexpr int kRestartCommandBoundMs = 60 * 1000;
inline constexpr qsizetype kRestartCommandOutputCap = 4 * 1024;

struct TRestartCommandOutcome {
    bool Started = false;
    bool Killed = false; // outlived the time bound
    int ExitCode = -1;   // valid when started, not killed and not crashed
    bool Crashed = false;
    QString Output; // standard output and error, at most the cap, as UTF-8
    bool OutputCut = false;
    QString Error; // why it did not start or ended abnormally; empty otherwise
};

class TRestartCommand : public QObject {
  public:
    using TDone = std::function<void(const TRestartCommandOutcome&)>;

    TRestartCommand(int aBoundMs = kRestartCommandBoundMs,
                    qsizetype aOutputCap = kRestartCommandOutputCap);
    // A command still running is killed with its children.
    ~TRestartCommand() override;

    // Starts aArgs (the program first) in aWorkingDir; aDone comes on this
    // object's thread once it has ended. False while one still runs.
    bool Start(const QStringList& aArgs, const QString& aWorkingDir, TDone aDone);
    bool Running() const { return FProcess != nullptr; }

  private:
    void ReadOutput();
    void Finish();
    void Kill();

    int FBoundMs;
    qsizetype FOutputCap;
    QProcess* FProcess = nullptr;
    qint64 FPid = 0; // of the command while it runs; 0 before it started
    QTimer* FBound = nullptr;
    TRestartCommandOutcome FOutcome;
    QByteArray FOutput;
    TDone FDone;
};
