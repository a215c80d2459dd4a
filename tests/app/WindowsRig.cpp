#include "app/WindowsRig.h"

#include "journal/Journal.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>

namespace testsupport {

TWindowsRig::TWindowsRig(const QByteArray& aConfig)
    : FUsb(FDir.Path()), FEnv(QProcessEnvironment::systemEnvironment()) {
    QFile::copy(QStringLiteral(VARTEK_EXECUTABLE), FDir.File("vartek.exe"));
    FDir.Write("config.ini", aConfig);
    FEnv.insert("QT_QPA_PLATFORM", "offscreen");
}

TWindowsRig::~TWindowsRig() {
    Kill();
}

bool TWindowsRig::Start() {
    FProgram.setProcessEnvironment(FEnv);
    FProgram.setWorkingDirectory(FDir.Path());
    FProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProgram.start(FDir.File("vartek.exe"), {QStringLiteral("--headless")});
    return FUsb.Installed() && FProgram.waitForStarted(60000);
}

bool TWindowsRig::RunUntil(const std::function<bool()>& aDone, int aMs) {
    QElapsedTimer lWaited;
    lWaited.start();
    while (!aDone() && lWaited.elapsed() < aMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        FProgram.waitForReadyRead(50);
        Out += QString::fromUtf8(FProgram.readAllStandardOutput()).remove(u'\r');
        if (FProgram.state() == QProcess::NotRunning)
            break;
    }
    return aDone();
}

bool TWindowsRig::Says(const QString& aText, int aMs) {
    return RunUntil([&] { return Out.contains(aText); }, aMs);
}

void TWindowsRig::RunFor(int aMs) {
    RunUntil([] { return false; }, aMs);
}

void TWindowsRig::Kill() {
    if (FProgram.state() == QProcess::NotRunning)
        return;
    FProgram.kill();
    FProgram.waitForFinished(30000);
}

QList<TUsbControl> TWindowsRig::Commands(int aValue) const {
    return WithValue(Commands(), aValue);
}

QByteArray TWindowsRig::Journal() const {
    return FDir.Read(LogFileName(QDate::currentDate()));
}

QList<TUsbControl> WithValue(const QList<TUsbControl>& aCommands, int aValue) {
    QList<TUsbControl> lCommands;
    for (const TUsbControl& c : aCommands)
        if (c.Value == aValue)
            lCommands << c;
    return lCommands;
}

QList<qint64> Intervals(const QList<TUsbControl>& aCommands) {
    QList<qint64> lIntervals;
    for (qsizetype i = 1; i < aCommands.size(); ++i)
        lIntervals << aCommands[i].Ms - aCommands[i - 1].Ms;
    return lIntervals;
}

} // namespace testsupport
