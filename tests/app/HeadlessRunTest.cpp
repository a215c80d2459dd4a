// The program as the README's run command starts it on a rig without a
// display: the start-up lines reach standard output and a signal ends it
// through the normal close path.
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(HeadlessRunTest, StartUpLinesOnStandardOutputAndCleanExitOnSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        testsupport::TTempDir dir;
        const QString exe = dir.File("vartek");
        ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, exe));
        // The program really runs: ids no device has, so a watchdog attached
        // to the machine running the tests never gets a command.
        dir.Write("config.ini", "[SETTINGS]\nVID=0x0000\nPID=0x0000\n");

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

TEST(HeadlessRunTest, AConsoleThatGoesAwayOrHangsUpDoesNotEndTheProgram) {
    testsupport::TTempDir dir;
    const QString exe = dir.File("vartek");
    ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, exe));
    dir.Write("config.ini", "[SETTINGS]\nVID=0x0000\nPID=0x0000\nIsSetInStartUp=0\n");
    const QByteArray exePath = exe.toLocal8Bit();
    const QByteArray xdg = "XDG_CONFIG_HOME=" + dir.File("xdg").toLocal8Bit();

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::putenv(const_cast<char*>(xdg.constData()));
        ::execl(exePath.constData(), exePath.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[256];
    ASSERT_GT(::read(out[0], buf, sizeof buf), 0); // the first start-up line
    // The reader goes away; every heartbeat still writes its line
    // ("WatchDog не подключен!"), which must not kill the program.
    ::close(out[0]);
    int status = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended after the reader went away";
        ::usleep(100000);
    }
    ::kill(pid, SIGHUP); // a dropped terminal
    ::usleep(300000);
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended on SIGHUP";
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
