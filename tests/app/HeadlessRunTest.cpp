// The program as the README's run command starts it on a rig without a
// display: the start-up lines reach standard output and a signal ends it
// through the normal close path.
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "support/Displays.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the process's standard output until `aDone` holds or ten seconds pass.
QByteArray readUntil(QProcess& aProcess, const std::function<bool(const QString&)>& aDone) {
    QByteArray out;
    for (int i = 0; i < 100 && !aDone(QString::fromUtf8(out)); ++i) {
        aProcess.waitForReadyRead(100);
        out += aProcess.readAllStandardOutput();
    }
    return out;
}

// Times of the heartbeats (command 0 with the default delay) in a requests
// file of the emulated rig.
QList<qint64> heartbeatTimes(const QByteArray& aRequests) {
    QList<qint64> times;
    for (const QByteArray& request : aRequests.split('\n')) {
        const QList<QByteArray> f = request.split(' ');
        if (f.size() == 3 && f[1] == "0" && f[2] == "180")
            times << f[0].toLongLong();
    }
    return times;
}

// Both builds: the desktop one started without a window, and the headless
// one, which has no window to show.
class HeadlessRunTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HeadlessRunTest, StartUpLinesOnStandardOutputAndCleanExitOnSignal) {
    const QString unused = testsupport::UnusedX11Display();
    ASSERT_FALSE(unused.isEmpty());
    const struct {
        const char* Name;
        bool StaleDisplay;    // DISPLAY names one nobody answers on; else unset
        const char* Platform; // null: unset
        int Signal;
    } cases[] = {
        {"no display at all", false, nullptr, SIGTERM},
        {"offscreen set by the user", true, "offscreen", SIGINT},
    };
    for (const auto& c : cases) {
        testsupport::TTempDir dir;
        const QString exe = dir.File("vartek");
        ASSERT_TRUE(QFile::copy(GetParam(), exe));
        // The program really runs: ids no device has, so a watchdog attached
        // to the machine running the tests never gets a command.
        dir.Write("config.ini", "[SETTINGS]\nVID=0x0000\nPID=0x0000\n");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.StaleDisplay)
            env.insert("DISPLAY", unused);
        if (c.Platform)
            env.insert("QT_QPA_PLATFORM", c.Platform);
        env.insert("XDG_CONFIG_HOME", dir.File("xdg")); // a fresh account: no such folder yet
        env.remove("XDG_RUNTIME_DIR");                  // as under su or a bare SSH session
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProgram(exe);
        p.start();
        ASSERT_TRUE(p.waitForStarted());

        // Every heartbeat says the watchdog is missing, in red.
        const QRegularExpression line("^\\d\\d:\\d\\d:\\d\\d 0 WatchDog не подключен!$",
                                      QRegularExpression::MultilineOption);
        const QByteArray out =
            readUntil(p, [&](const QString& aOut) { return line.match(aOut).hasMatch(); });
        EXPECT_TRUE(line.match(QString::fromUtf8(out)).hasMatch()) << c.Name << out.toStdString();
        EXPECT_FALSE(out.contains("Дисплей недоступен")) << c.Name;
        // The autostart entry is written, its folder made.
        EXPECT_TRUE(dir.Exists("xdg/autostart/vartek.desktop")) << c.Name;

        ::kill(static_cast<pid_t>(p.processId()), c.Signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(dir.Exists("config.ini"));

        // Standard output holds the event log and nothing else; Qt's remarks
        // (XDG_RUNTIME_DIR not set) and the tray, which a headless run never
        // has, go unsaid.
        const QByteArray all = out + p.readAllStandardOutput();
        const QRegularExpression logLine("^\\d\\d:\\d\\d:\\d\\d [0-3] \\S");
        for (const QString& l : QString::fromUtf8(all).split(u'\n', Qt::SkipEmptyParts))
            EXPECT_TRUE(logLine.match(l).hasMatch()) << c.Name << ": " << l.toStdString();
        EXPECT_FALSE(all.contains("Область уведомлений")) << c.Name;
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.isEmpty()) << c.Name << ": " << err.toStdString();
    }
}

// A DISPLAY or WAYLAND_DISPLAY that names a display nobody answers on (a
// stale one over SSH, under sudo, from a unit started before X): the desktop
// build says why once, runs without a window with the log on standard
// output, and keeps
// feeding the watchdog. The rig's watchdog is emulated; the program is the
// real one, started as a rig owner would.
TEST_P(HeadlessRunTest, AnUnreachableDisplayStillFeedsTheWatchdog) {
    const QString unused = testsupport::UnusedX11Display();
    ASSERT_FALSE(unused.isEmpty());
    const struct {
        const char* Name;
        bool StaleX;
        bool StaleWayland;
    } cases[] = {{"stale DISPLAY", true, false}, {"stale WAYLAND_DISPLAY", false, true}};
    for (const auto& c : cases) {
        testsupport::TTempDir dir;
        const QString exe = dir.File("vartek");
        ASSERT_TRUE(QFile::copy(GetParam(), exe));
        dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.StaleX)
            env.insert("DISPLAY", unused);
        if (c.StaleWayland) {
            env.insert("XDG_RUNTIME_DIR", dir.Path());
            env.insert("WAYLAND_DISPLAY", "wayland-gone");
        }
        env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
        QProcess rig;
        rig.setProcessEnvironment(env);
        rig.setProgram(VARTEK_EMULATED_RIG);
        rig.setArguments({"--requests", dir.File("requests.txt"), "--", exe});
        rig.start();
        ASSERT_TRUE(rig.waitForStarted());

        const QString sent = "3 Успешно передали пакет устройству WatchDog";
        const QByteArray out = readUntil(rig, [&](const QString&) {
            return heartbeatTimes(dir.Read("requests.txt")).size() >= 3;
        });
        const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.Name;
        if (QString::fromUtf8(GetParam()) == VARTEK_EXECUTABLE) {
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Дисплей недоступен (") +
                                            (c.StaleX ? "DISPLAY=" + unused : "WAYLAND_DISPLAY=")))
                << lines[0].toStdString();
            EXPECT_TRUE(
                lines[0].endsWith("Программа работает без окна, журнал событий выводится сюда."));
            EXPECT_EQ(lines.filter("Дисплей недоступен").size(), 1) << c.Name;
        } else {
            // The headless build never looks for a display.
            EXPECT_TRUE(lines.filter("Дисплей недоступен").isEmpty()) << c.Name;
        }
        // Every heartbeat brings the same line: standard output shows it once
        // and counts the repeats later.
        EXPECT_EQ(lines.filter(sent).size(), 1) << c.Name << out.toStdString();

        // The heartbeat reached the watchdog every second with the delay of
        // three minutes.
        const QList<qint64> heartbeats = heartbeatTimes(dir.Read("requests.txt"));
        ASSERT_GE(heartbeats.size(), 3) << c.Name;
        for (int i = 1; i < heartbeats.size(); ++i)
            EXPECT_GE(heartbeats[i] - heartbeats[i - 1], 500) << c.Name;

        // The tool passes the signal on and ends as the program ends.
        ::kill(static_cast<pid_t>(rig.processId()), SIGTERM);
        ASSERT_TRUE(rig.waitForFinished(10000));
        EXPECT_EQ(rig.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(rig.exitCode(), 0) << rig.readAllStandardError().toStdString();
    }
}

TEST_P(HeadlessRunTest, AConsoleThatGoesAwayOrHangsUpDoesNotEndTheProgram) {
    testsupport::TTempDir dir;
    const QString exe = dir.File("vartek");
    ASSERT_TRUE(QFile::copy(GetParam(), exe));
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

// systemctl stop or restart, Ctrl+C: the normal close path. The run is
// journalled as the owner's close, not as a freeze, and the program says
// when the watchdog, which nothing disarms, reboots the rig: the last
// heartbeat it took plus the delay that heartbeat carried.
TEST_P(HeadlessRunTest, ASignalIsTheOwnersCloseAndSaysWhenTheWatchdogReboots) {
    testsupport::TTempDir dir;
    const QString exe = dir.File("vartek");
    ASSERT_TRUE(QFile::copy(GetParam(), exe));
    dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
    const auto runUntilFedThenTerm = [&](QByteArray& aOut) {
        QProcess rig;
        rig.setProcessEnvironment(env);
        rig.setProgram(VARTEK_EMULATED_RIG);
        rig.setArguments({"--requests", dir.File("requests.txt"), "--", exe});
        rig.start();
        ASSERT_TRUE(rig.waitForStarted());
        const int before = int(heartbeatTimes(dir.Read("requests.txt")).size());
        aOut = readUntil(rig, [&](const QString&) {
            return heartbeatTimes(dir.Read("requests.txt")).size() >= before + 2;
        });
        ::kill(static_cast<pid_t>(rig.processId()), SIGTERM);
        ASSERT_TRUE(rig.waitForFinished(10000));
        EXPECT_EQ(rig.exitCode(), 0);
        aOut += rig.readAllStandardOutput();
    };

    QByteArray out;
    runUntilFedThenTerm(out);
    const QRegularExpression warning(
        "^(\\d\\d):(\\d\\d):(\\d\\d) 0 Программа закрыта, а WatchDog продолжает отсчёт: ПК будет "
        "перезагружен в (\\d\\d):(\\d\\d):(\\d\\d)(?: \\d\\d\\.\\d\\d\\.\\d{4})?, если до этого не "
        "запустить программу снова или не отключить WatchDog\\.$",
        QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(out);
    const QRegularExpressionMatch m = warning.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("WatchDog продолжает отсчёт")), 1);
    const auto secs = [&](int aFirst) {
        return m.captured(aFirst).toInt() * 3600 + m.captured(aFirst + 1).toInt() * 60 +
               m.captured(aFirst + 2).toInt();
    };
    // Fed within the last second or two, with the default delay of three minutes.
    const int ahead = (secs(4) - secs(1) + 86400) % 86400;
    EXPECT_GE(ahead, 180 - 2) << text.toStdString();
    EXPECT_LE(ahead, 180) << text.toStdString();

    // The next start marks the run as closed by its owner.
    const QString day = QDate::currentDate().toString("dd.MM.yyyy") + ".ini";
    TIniFile journal(dir.File(day));
    ASSERT_TRUE(journal.Load());
    EXPECT_FALSE(journal.ReadString(cLogSection, "ClosedByOwner_1", {}).isEmpty());
    runUntilFedThenTerm(out);
    ASSERT_TRUE(journal.Load());
    if (journal.ReadInteger(cLogSection, "StartCount", 0) == 2) { // not across midnight
        EXPECT_EQ(journal.ReadString(cLogSection, "RebootReson_1", {}), cClosedByOwnerReson);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, HeadlessRunTest, ::testing::Values(VARTEK_EXECUTABLE, VARTEKD_EXECUTABLE),
    [](const ::testing::TestParamInfo<const char*>& aInfo) {
        return QFileInfo(QString::fromUtf8(aInfo.param)).fileName().toStdString();
    });

} // namespace
