#include "support/Displays.h"

#include <QFile>

namespace testsupport {

QString UnusedX11Display() {
    QFile unix(QStringLiteral("/proc/net/unix"));
    const QByteArray sockets = unix.open(QIODevice::ReadOnly) ? unix.readAll() : QByteArray();
    for (int n = 57; n < 400; ++n) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(n);
        if (QFile::exists(QString::fromLatin1(socket)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
            sockets.contains("@" + socket + "\n"))
            continue;
        return QStringLiteral(":%1").arg(n);
    }
    return {};
}

TXvfb::TXvfb() {
    // Xvfb picks a free number itself and writes it to the descriptor given.
    FProcess.setProgram(QStringLiteral("Xvfb"));
    FProcess.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start();
    if (!FProcess.waitForStarted(5000)) {
        FError = QStringLiteral("Xvfb: ") + FProcess.errorString();
        return;
    }
    QByteArray out;
    while (!out.contains('\n') && FProcess.waitForReadyRead(10000))
        out += FProcess.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        FError = QStringLiteral("Xvfb gave no display number: ") +
                 QString::fromLocal8Bit(FProcess.readAllStandardError());
        return;
    }
    FDisplay = QStringLiteral(":%1").arg(number);
}

TXvfb::~TXvfb() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

} // namespace testsupport
