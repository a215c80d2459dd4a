// The program as a rig runs it headless, with a service password typed into
// config.ini by hand: the password is sealed at start and appears nowhere
// in what the program prints.
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(StatsHeadlessTest, APasswordTypedByHandIsSealedAndNeverPrinted) {
    testsupport::TTempDir dir;
    const QString exe = dir.File("vartek");
    ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, exe));
    dir.Write("config.ini", "[SETTINGS]\nVID=0x0000\nPID=0x0000\nIsSetInStartUp=0\n"
                            "[EXPORT_WD_INFO]\nServiceName=127.0.0.1:9\nServiceLogin=farm\n"
                            "ServicePass=Hunter2-secret\nIsSendToServer=1\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(exe);
    p.start();
    ASSERT_TRUE(p.waitForStarted());

    QByteArray out;
    const QByteArray sealedLine =
        "Пароль сервера статистики сохранён в config.ini в защищённом виде.";
    for (int i = 0; i < 100 && !out.contains(sealedLine); ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    EXPECT_TRUE(out.contains(sealedLine)) << out.toStdString();
    // A process already gone has no id: kill(0) would hit the test itself.
    ASSERT_EQ(p.state(), QProcess::Running);
    ASSERT_GT(p.processId(), 0);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    out += p.readAllStandardOutput() + p.readAllStandardError();

    EXPECT_FALSE(out.contains("Hunter2")) << out.toStdString();
    const QByteArray config = dir.Read("config.ini");
    EXPECT_FALSE(config.contains("Hunter2"));
    EXPECT_TRUE(config.contains("ServicePass=sealed:"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("config.ini").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
