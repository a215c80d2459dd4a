// The program as the README's run command starts it on a rig without a
// display: the start-up lines reach standard output and a signal ends it
// through the normal close path.
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(HeadlessRunTest, StartUpLinesOnStandardOutputAndCleanExitOnSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        testsupport::TTempDir dir;
        const QString exe = dir.File("vartek");
        ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, exe));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_CONFIG_HOME", dir.File("xdg")); // no autostart folder there
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProgram(exe);
        p.start();
        ASSERT_TRUE(p.waitForStarted());

        QByteArray out;
        const QRegularExpression line(
            "^\\d\\d:\\d\\d:\\d\\d 0 Папка автозагрузки не определена! Создайте ярлык вручную\\.$",
            QRegularExpression::MultilineOption);
        for (int i = 0; i < 100 && !line.match(QString::fromUtf8(out)).hasMatch(); ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        EXPECT_TRUE(line.match(QString::fromUtf8(out)).hasMatch()) << out.toStdString();

        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(dir.Exists("config.ini"));
    }
}

} // namespace
