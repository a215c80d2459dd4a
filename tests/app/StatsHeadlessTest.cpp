// The program as a rig runs it headless: a service password typed into
// config.ini by hand is sealed at start and appears nowhere in what the
// program prints; one the Windows program protected is asked for again;
// posts that fail and work again are said once each; services that never
// end their answers neither stall the heartbeat nor keep the program from
// ending.
#include "support/HostileHttpServer.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QProcessEnvironment HeadlessEnvironment(const testsupport::TTempDir& aDir, int aStatsMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", aDir.File("xdg"));
    if (aStatsMs > 0)
        env.insert("VARTEK_TEST_STATS_MS", QString::number(aStatsMs));
    return env;
}

// Waits, with the event loop running (a server of the test may be serving),
// until standard output holds `aText`; returns all of it so far.
bool WaitForOutput(QProcess& aProcess, QByteArray& aOut, const QByteArray& aText,
                   int aTimeoutMs = 20000) {
    return QTest::qWaitFor(
        [&] {
            aOut += aProcess.readAllStandardOutput();
            return aOut.contains(aText);
        },
        aTimeoutMs);
}

int Count(const QByteArray& aOut, const QByteArray& aText) {
    return static_cast<int>(aOut.count(aText));
}

// Ends the program as a service manager does; true when it ended by itself,
// through its normal close path.
bool Terminate(QProcess& aProcess, QByteArray& aOut) {
    if (aProcess.state() != QProcess::Running || aProcess.processId() <= 0)
        return false;
    ::kill(static_cast<pid_t>(aProcess.processId()), SIGTERM);
    const bool ended = aProcess.waitForFinished(10000);
    aOut += aProcess.readAllStandardOutput();
    return ended && aProcess.exitStatus() == QProcess::NormalExit && aProcess.exitCode() == 0;
}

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

namespace {

const QByteArray kNoPosts = "0 Статистика не отправляется на сервер: сервер отклонил соединение. "
                            "Попытки продолжаются раз в минуту.";
const QByteArray kPostsAgain = "2 Статистика снова отправляется на сервер.";

// A service that refuses, then accepts: the failure is said once with its
// reason, however many ticks fail, and so is the recovery.
TEST(StatsHeadlessTest, FailingAndRecoveringPostsAreSaidOnceEach) {
    testsupport::TTempDir dir;
    const quint16 port = testsupport::UnusedLoopbackPort();
    dir.Write("config.ini", QStringLiteral("[SETTINGS]\nVID=0x0000\nPID=0x0000\nIsSetInStartUp=0\n"
                                           "[EXPORT_WD_INFO]\nServiceName=127.0.0.1:%1\n"
                                           "IsSendToServer=1\n")
                                .arg(port)
                                .toUtf8());
    QProcess p;
    p.setProcessEnvironment(HeadlessEnvironment(dir, 300));
    p.start(VARTEK_EXECUTABLE, {"--headless", "--dir", dir.Path()});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(WaitForOutput(p, out, kNoPosts)) << out.toStdString();
    QTest::qWait(1500); // several more ticks fail
    out += p.readAllStandardOutput();
    EXPECT_EQ(Count(out, "Статистика не отправляется"), 1) << out.toStdString();

    testsupport::TTestHttpServer server(port);
    ASSERT_TRUE(server.IsListening());
    server.SetPage(R"({"success":1})");
    ASSERT_TRUE(WaitForOutput(p, out, kPostsAgain)) << out.toStdString();
    ASSERT_TRUE(WaitForOutput(p, out, "2 Успешно отправлена статистика на сервер"));
    QTest::qWait(1000);
    EXPECT_TRUE(Terminate(p, out));
    EXPECT_EQ(Count(out, "Статистика не отправляется"), 1) << out.toStdString();
    EXPECT_EQ(Count(out, "Статистика снова отправляется"), 1) << out.toStdString();
    EXPECT_GE(server.RequestCount(), 2);
}

// config.ini from a Windows install, in its code page, whose password the
// Windows program protected: the program says so once, in red, with the
// command that sets it again, posts nothing, and leaves the file as it was.
TEST(StatsHeadlessTest, APasswordProtectedByWindowsIsAskedForAgain) {
    testsupport::TTempDir dir;
    testsupport::TTestHttpServer server;
    server.SetPage(R"({"success":1})");
    QFile fixture(QStringLiteral(VARTEK_WINDOWS_DPAPI_CONFIG));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray config = fixture.readAll();
    config.replace("ServiceName=stats.example.org",
                   "ServiceName=127.0.0.1:" + server.PortText().toLatin1());
    dir.Write("config.ini", config);

    QProcess p;
    p.setProcessEnvironment(HeadlessEnvironment(dir, 200));
    p.start(VARTEK_EXECUTABLE, {"--headless", "--dir", dir.Path()});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    const QByteArray said = "0 Пароль сервера статистики в config.ini защищён программой для "
                            "Windows и здесь не читается. Задайте его заново: vartek --dir " +
                            dir.Path().toUtf8() +
                            " --set-service-password; до тех пор "
                            "статистика не отправляется.";
    ASSERT_TRUE(WaitForOutput(p, out, said)) << out.toStdString();
    QTest::qWait(1000); // five ticks
    EXPECT_TRUE(Terminate(p, out));
    EXPECT_EQ(Count(out, "защищён программой для Windows"), 1);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_FALSE(out.contains("AQAAANCMnd8B"));
    EXPECT_EQ(dir.Read("config.ini"), config);
}

// Services that never end their answer, streaming as fast as loopback
// goes, tick after tick: the heartbeat keeps its second, every post is cut
// off, and SIGTERM still ends the program through its close path. (Gaps,
// memory and threads over minutes: bench_stats_hostile.)
TEST(StatsHeadlessTest, EndlessAnswersNeitherStallTheHeartbeatNorHoldUpTheEnd) {
    using TMode = testsupport::THostileHttpServer::TMode;
    for (const TMode mode : {TMode::EndlessHeader, TMode::EndlessChunked}) {
        SCOPED_TRACE(static_cast<int>(mode));
        testsupport::THostileHttpServer server(mode);
        ASSERT_TRUE(server.IsListening());
        testsupport::TTempDir dir;
        dir.Write("config.ini", QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\n[EXPORT_WD_INFO]\n"
                                               "ServiceName=%1\nIsSendToServer=1\n")
                                    .arg(server.Address())
                                    .toUtf8());
        QProcess rig;
        rig.setProcessEnvironment(HeadlessEnvironment(dir, 1000));
        rig.start(VARTEK_EMULATED_RIG, {"--requests", dir.File("requests.txt"), "--",
                                        VARTEK_EXECUTABLE, "--headless", "--dir", dir.Path()});
        ASSERT_TRUE(rig.waitForStarted());
        QByteArray out;
        ASSERT_TRUE(WaitForOutput(rig, out, "0 Статистика не отправляется на сервер: ответ"))
            << out.toStdString();
        // Five more ticks against the stream, two posts each.
        const int connections = server.Connections();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return server.Connections() >= connections + 10; }, 60000));
        out += rig.readAllStandardOutput();

        const QList<qint64> beats = testsupport::RigHeartbeatTimes(dir.Read("requests.txt"));
        ASSERT_GE(beats.size(), 3);
        qint64 longest = 0;
        for (int i = 1; i < beats.size(); ++i)
            longest = std::max(longest, beats[i] - beats[i - 1]);
        // One tick, or a little more on a loaded machine; never the many
        // seconds a window that waits for its posts would take.
        EXPECT_LT(longest, 5000) << out.toStdString();

        QElapsedTimer ending;
        ending.start();
        EXPECT_TRUE(Terminate(rig, out)) << out.toStdString();
        EXPECT_LT(ending.elapsed(), 5000);
        EXPECT_EQ(Count(out, "Статистика не отправляется"), 1) << out.toStdString();
    }
}

} // namespace
