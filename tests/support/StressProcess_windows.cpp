#include "support/StressProcess.h"

#include <QProcess>

namespace testsupport {

struct TStressProcess::TState {
    QProcess Process;
    bool Killed = false;
};

// QProcess reads the helper's output on a pipe of its own; TerminateProcess
// (QProcess::kill) ends the helper wherever it is, as a reset would.
TStressProcess::TStressProcess(const QString& aProgram, const QStringList& aArgs)
    : F(std::make_unique<TState>()) {
    F->Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Wine now and then fails to create a process while many start at once
    // ("Internal error"): that says nothing of the saves, so it is tried again.
    for (int attempt = 0; attempt < 3 && F->Process.state() != QProcess::Running; ++attempt) {
        F->Process.start(aProgram, aArgs, QIODevice::ReadOnly);
        F->Process.waitForStarted(cStressSignalTimeoutMs);
    }
}

TStressProcess::~TStressProcess() {
    if (!F->Killed && F->Process.state() != QProcess::NotRunning)
        Kill();
}

QString TStressProcess::StartError() const {
    return F->Process.state() == QProcess::Running ? QString() : F->Process.errorString();
}

QString TStressProcess::WaitByte(char aWhat) {
    if (F->Process.bytesAvailable() == 0 && !F->Process.waitForReadyRead(cStressSignalTimeoutMs))
        return F->Process.state() == QProcess::NotRunning
                   ? QStringLiteral("the helper closed its output")
                   : QStringLiteral("no signal from the helper in %1 s")
                         .arg(cStressSignalTimeoutMs / 1000);
    char c = 0;
    if (!F->Process.getChar(&c))
        return QStringLiteral("the helper closed its output");
    if (c != aWhat)
        return QStringLiteral("the helper sent '%1' instead of '%2'").arg(c).arg(aWhat);
    return {};
}

QString TStressProcess::Kill() {
    F->Killed = true;
    const bool running = F->Process.state() == QProcess::Running;
    F->Process.kill();
    F->Process.waitForFinished(cStressSignalTimeoutMs);
    if (running && F->Process.exitStatus() == QProcess::CrashExit)
        return {};
    return QStringLiteral("the helper stopped by itself (exit code %1)").arg(F->Process.exitCode());
}

} // namespace testsupport
