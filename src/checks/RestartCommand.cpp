#include "checks/RestartCommand.h"

#include "platform/ProcessGroup.h"

#include <QProcess>
#include <QTimer>

TRestartCommand::TRestartCommand(int aBoundMs, qsizetype aOutputCap)
    : FBoundMs(aBoundMs), FOutputCap(aOutputCap) {}

TRestartCommand::~TRestartCommand() {
    if (FProcess) {
        FProcess->disconnect(this);
        Kill();
        FProcess->waitForFinished(1000);
        platform::releaseProcessGroup(FPid);
    }
}

bool TRestartCommand::Start(const QStringList& aArgs, const QString& aWorkingDir, TDone aDone) {
    if (FProcess || aArgs.isEmpty())
        return false;
    FOutcome = {};
    FOutput.clear();
    FDone = std::move(aDone);
    FProcess = new QProcess(this);
    FProcess->setProgram(aArgs.front());
    FProcess->setArguments(aArgs.mid(1));
    FProcess->setWorkingDirectory(aWorkingDir);
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    FProcess->setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_UNIX)
    FProcess->setChildProcessModifier(&platform::enterOwnProcessGroup);
#elif defined(Q_OS_WIN)
    FProcess->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* aArgs) {
        aArgs->flags |= platform::groupedCreationFlags();
    });
#endif
    connect(FProcess, &QProcess::started, this, [this] { FOutcome.Started = true; });
    connect(FProcess, &QProcess::readyRead, this, &TRestartCommand::ReadOutput);
    connect(FProcess, &QProcess::finished, this, &TRestartCommand::Finish);
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError aError) {
        if (aError == QProcess::FailedToStart)
            Finish();
    });
    FBound = new QTimer(this);
    FBound->setSingleShot(true);
    connect(FBound, &QTimer::timeout, this, [this] {
        FOutcome.Killed = true;
        Kill();
    });
    FBound->start(FBoundMs);
    FProcess->start();
    // A program that cannot start has been reported, and freed, already.
    if (FProcess) {
        FPid = FProcess->processId();
        platform::adoptIntoProcessGroup(FPid);
    }
    return true;
}

void TRestartCommand::ReadOutput() {
    // Read all of it, keep the bound: a chatty command must not block on a
    // full pipe, nor fill the memory.
    const QByteArray lData = FProcess->readAll();
    const qsizetype lRoom = std::max<qsizetype>(0, FOutputCap - FOutput.size());
    FOutput += lData.left(lRoom);
    if (lData.size() > lRoom)
        FOutcome.OutputCut = true;
}

void TRestartCommand::Kill() {
    platform::killProcessGroup(FPid);
    FProcess->kill();
}

void TRestartCommand::Finish() {
    if (!FProcess)
        return;
    if (FProcess->error() == QProcess::FailedToStart) {
        FOutcome.Started = false;
        FOutcome.Error = FProcess->errorString();
    }
    ReadOutput();
    if (FOutcome.Started && !FOutcome.Killed) {
        FOutcome.Crashed = FProcess->exitStatus() == QProcess::CrashExit;
        if (FOutcome.Crashed)
            FOutcome.Error = FProcess->errorString();
        else
            FOutcome.ExitCode = FProcess->exitCode();
    }
    FOutcome.Output = QString::fromUtf8(FOutput);
    platform::releaseProcessGroup(FPid);
    FPid = 0;
    FBound->stop();
    FBound->deleteLater();
    FBound = nullptr;
    FProcess->disconnect(this);
    FProcess->deleteLater();
    FProcess = nullptr;
    // The callback may start the next command.
    TDone lDone = std::move(FDone);
    FDone = nullptr;
    if (lDone)
        lDone(FOutcome);
}
