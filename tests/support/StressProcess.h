#pragma once
// The ini_save_stress helper as the crash tests drive it: started with its
// standard output on a pipe, its signal bytes read one at a time, and killed
// at once, the way a reset cuts a rig's save.
#include <QString>
#include <QStringList>
#include <memory>

namespace testsupport {

class TStressProcess {
  public:
    // Starts `aProgram aArgs...`.
    TStressProcess(const QString& aProgram, const QStringList& aArgs);
    ~TStressProcess();
    TStressProcess(const TStressProcess&) = delete;
    TStressProcess& operator=(const TStressProcess&) = delete;

    // Empty once it runs, otherwise why it does not.
    QString StartError() const;
    // Waits for the helper's next byte; empty when it was `aWhat`, otherwise
    // what went wrong. The bound only catches a helper that hangs: a loaded
    // machine can take many seconds to start one.
    QString WaitByte(char aWhat);
    // Kills it; empty when it was still saving when the kill came, otherwise
    // how it had ended.
    QString Kill();

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

// How long WaitByte waits at most.
inline constexpr int cStressSignalTimeoutMs = 120000;

} // namespace testsupport
