// The built program run the way owners run it: options that answer and exit,
// the folder it keeps its files in, one program per folder, and standard
// output that does not repeat the heartbeat's line.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What one finished run leaves behind. The two streams are kept apart because the tests check
// which one a message goes to: a refused command line must leave Out empty and explain itself in
// Err.
struct TResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Starts from the caller's environment so that the program still finds its libraries, then removes
// what would tie the run to the tester's desktop and points HOME and the XDG folders into the
// temporary folder. Settings and data that the program puts there by default stay out of the
// tester's own account.
QProcessEnvironment quietEnvironment(const testsupport::TTempDir& aDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", aDir.Path());
    env.insert("XDG_CONFIG_HOME", aDir.File("xdg-config")); // no autostart folder there
    env.insert("XDG_DATA_HOME", aDir.File("xdg-data"));
    return env;
}

// Blocks until the program ends. The input is followed by closing the write channel, so a program
// reading standard input meets its end instead of waiting; the default empty input is an immediate
// end of file.
TResult runToEnd(const QStringList& aArgs, const QProcessEnvironment& aEnv,
                 const QByteArray& aInput = {}) {
    QProcess p;
    p.setProcessEnvironment(aEnv);
    p.start(VARTEK_EXECUTABLE, aArgs);
    p.write(aInput);
    p.closeWriteChannel();
    // A timeout records a failure but does not stop the test; the QProcess destructor then kills
    // the child that is still running.
    EXPECT_TRUE(p.waitForFinished(20000)) << aArgs.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A watchdog feeder on `aDir` with ids no device has, so that a watchdog on
// the machine running the tests never gets a command.
class TFeeder {
  public:
    TFeeder(const testsupport::TTempDir& aHome, const QString& aDir,
            const QStringList& aExtraArgs = {}, const QString& aDisplay = {}) {
        QDir().mkpath(aDir);
        QFile config(QDir(aDir).filePath("config.ini"));
        // An existing config.ini is left alone, so a second feeder on the same folder runs with
        // what the first one left there.
        if (!config.exists() && config.open(QIODevice::WriteOnly))
            config.write("[SETTINGS]\nVID=0x0000\nPID=0x0000\nIsSetInStartUp=0\n");
        config.close();
        QProcessEnvironment env = quietEnvironment(aHome);
        // quietEnvironment has removed DISPLAY, so without aDisplay the child sees no display at
        // all.
        if (!aDisplay.isEmpty())
            env.insert("DISPLAY", aDisplay);
        FProcess.setProcessEnvironment(env);
        FProcess.start(VARTEK_EXECUTABLE, QStringList{"--dir", aDir} + aExtraArgs);
    }
    // A failed ASSERT leaves a test early, with the child still running. The tests declare the
    // temporary folder before the feeder, so the child is gone before that folder's object is
    // destroyed.
    ~TFeeder() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    qint64 Pid() const { return FProcess.processId(); }
    // Reads standard output until a line matches; false after `aMs`.
    bool WaitFor(const QString& aPattern, int aMs = 20000) {
        // Multiline mode lets ^ and $ match at each line of the collected text, not just at its
        // two ends.
        const QRegularExpression re(aPattern, QRegularExpression::MultilineOption);
        // Out is tested before any reading, so a line that came earlier matches at once. Each pass
        // counts as 100 ms even when data arrives sooner, which makes aMs an upper bound: 20000
        // allows 200 passes. After the process has ended the reads return immediately and the
        // count runs out quickly.
        for (int waited = 0; !re.match(Out).hasMatch(); waited += 100) {
            if (waited >= aMs)
                return false;
            FProcess.waitForReadyRead(100);
            Out += QString::fromUtf8(FProcess.readAllStandardOutput());
        }
        return true;
    }
    // Call this only while the process runs. Afterwards processId() is 0, and kill() with 0
    // signals the test's own process group.
    void Signal(int aSignal) { ::kill(pid_t(FProcess.processId()), aSignal); }
    // Collects the last output too, so checks on Out after this call cover what the program
    // printed while closing. Death by a signal gives -1, which keeps it apart from an orderly
    // exit.
    int Finish() {
        EXPECT_TRUE(FProcess.waitForFinished(10000));
        Out += QString::fromUtf8(FProcess.readAllStandardOutput());
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    QString Out;

  private:
    QProcess FProcess;
};

// Left without an end anchor: callers append the escaped folder and the words in brackets that
// tell how it was chosen.
const char* const kFolderLine = "^\\d\\d:\\d\\d:\\d\\d 2 Папка настроек и журналов: ";

TEST(ProgramOptionsTest, OptionsThatAnswerAndExit) {
    testsupport::TTempDir home;
    const QProcessEnvironment env = quietEnvironment(home);

    TResult r = runToEnd({"--version"}, env);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "Vartek Korda 4.5\n");

    r = runToEnd({"--help"}, env);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Out.contains("--journal [ДД.ММ.ГГГГ]")) << r.Out.toStdString();

    struct Bad {
        QStringList Args;
        const char* Says;
    };
    // Each case is a different kind of mistake: an unknown option, a date in the wrong order, a
    // missing value and a surplus argument. All of them must exit with 2, while a well-formed
    // request that cannot be met exits with 1 in the tests below.
    const Bad bad[] = {
        {{"--bogus"}, "Неизвестный параметр: --bogus."},
        {{"--journal", "2024-12-13"}, "ДД.ММ.ГГГГ"},
        {{"--dir"}, "После --dir не указана папка."},
        {{"--headless", "extra"}, "Лишний аргумент: extra."},
    };
    for (const Bad& b : bad) {
        r = runToEnd(b.Args, env);
        EXPECT_EQ(r.ExitCode, 2) << b.Says;
        EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(b.Says))) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("--help")) << r.Err.toStdString();
    }
    // Nothing was started, so nothing was written.
    EXPECT_FALSE(QFileInfo::exists(home.File("xdg-data")));
}

TEST(ProgramOptionsTest, JournalOfADayPrintsEveryRun) {
    testsupport::TTempDir home;
    const QString dir = home.File("rig");
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(VARTEK_EXAMPLE_DAY, QDir(dir).filePath("13.12.2024.ini")));

    TResult r = runToEnd({"--dir", dir, "--journal", "13.12.2024"}, quietEnvironment(home));
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split('\n');
    ASSERT_GE(lines.size(), 8) << r.Out.toStdString();
    EXPECT_TRUE(lines[0].contains("13.12.2024")) << r.Out.toStdString();
    // The first two columns can be checked against the next row: 8:00:00 plus 2:20:05 is 10:20:05,
    // where run 2 begins, and 2:09:55 more gives 12:30:00, the beginning of run 3.
    const QRegularExpression run1("^1 +8:00:00 +2:20:05 +2 +0 +Phoenix\\. The host-program found "
                                  "zero Mh/s in GPU1\\. Code -3\\. +1: 30\\.061 MH/s \\(6\\) 2: "
                                  "0\\.000 MH/s \\(0\\)$");
    EXPECT_TRUE(run1.match(lines[4]).hasMatch()) << lines[4].toStdString();
    EXPECT_TRUE(
        QRegularExpression("^2 +10:20:05 +2:09:55 +2 +0 +OS was frozen\\. Зависла ОС\\. +-$")
            .match(lines[5])
            .hasMatch())
        << lines[5].toStdString();
    // The last run has no length and no reason, so dashes fill those columns.
    EXPECT_TRUE(QRegularExpression("^3 +12:30:00 +- +2 +0 +- +-$").match(lines[6]).hasMatch())
        << lines[6].toStdString();
    // Reading a journal neither starts a run nor takes the folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath("config.ini")));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath("vartek.lock")));

    // Also covers the form with an equals sign. Only 13.12.2024 was copied into the folder.
    r = runToEnd({"--dir", dir, "--journal=14.12.2024"}, quietEnvironment(home));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Журнала за 14.12.2024 нет")) << r.Err.toStdString();
}

TEST(ProgramOptionsTest, ServicePasswordFromStandardInputIsStoredSealed) {
    testsupport::TTempDir home;
    const QString dir = home.File("service"); // not there yet, as before a service's first run
    TResult r =
        runToEnd({"--dir", dir, "--set-service-password"}, quietEnvironment(home), "s3cret pass\n");
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("сохранён в защищённом виде")) << r.Out.toStdString();
    QFile config(QDir(dir).filePath("config.ini"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray stored = config.readAll();
    EXPECT_TRUE(stored.contains("ServicePass=sealed:")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("s3cret")) << stored.toStdString();
    // This folder lies under XDG_CONFIG_HOME, apart from the one given with --dir.
    EXPECT_TRUE(QFileInfo(home.File("xdg-config/vartek")).isDir());

    r = runToEnd({"--dir", dir, "--set-service-password"}, quietEnvironment(home), "");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Пароль не введён")) << r.Err.toStdString();
}

TEST(ProgramOptionsTest, OneProgramPerFolderAndNoStaleLockAfterAKill) {
    testsupport::TTempDir home;
    const QString dir = home.File("rig");
    TFeeder first(home, dir);
    // The second program must not start before the first has reported its folder, or the two would
    // race for it.
    ASSERT_TRUE(first.WaitFor(QString(kFolderLine) + QRegularExpression::escape(dir) +
                              " \\(задана параметром --dir\\)$"))
        << first.Out.toStdString();

    TResult second = runToEnd({"--dir", dir, "--headless"}, quietEnvironment(home));
    EXPECT_EQ(second.ExitCode, 1);
    EXPECT_TRUE(second.Err.contains(QStringLiteral("процесс %1").arg(first.Pid())))
        << second.Err.toStdString();
    EXPECT_TRUE(second.Out.isEmpty()) << second.Out.toStdString();
    // The same folder written another way is the same folder.
    second = runToEnd({"--dir", dir + "/../rig/"}, quietEnvironment(home));
    EXPECT_EQ(second.ExitCode, 1);

    // SIGKILL cannot be caught, so the first program gets no chance to clean up; the third must
    // start in the same folder all the same.
    first.Signal(SIGKILL);
    EXPECT_EQ(first.Finish(), -1);
    TFeeder third(home, dir);
    EXPECT_TRUE(third.WaitFor("WatchDog не подключен!$")) << third.Out.toStdString();
    third.Signal(SIGTERM);
    EXPECT_EQ(third.Finish(), 0);
}

TEST(ProgramOptionsTest, HeadlessWithAStaleDisplayFoldsTheHeartbeatLine) {
    testsupport::TTempDir home;
    // No X server answers on this display: a session left over from a login.
    TFeeder feeder(home, home.File("rig"), {"--headless"}, ":97");
    // Three heartbeats, each "WatchDog не подключен!": one line, then the
    // count when the program ends.
    ASSERT_TRUE(feeder.WaitFor("WatchDog не подключен!$")) << feeder.Out.toStdString();
    ::sleep(3);
    feeder.Signal(SIGTERM);
    EXPECT_EQ(feeder.Finish(), 0);
    // The text occurs once in the first heartbeat's line and once in the closing line with the
    // count; a third occurrence would mean that a repeat was printed.
    EXPECT_EQ(feeder.Out.count("WatchDog не подключен!"), 2) << feeder.Out.toStdString();
    // The count is matched as any number from 1 up, because how many heartbeats fit into the sleep
    // depends on timing.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d 0 WatchDog не подключен! \\(повторов: "
                                   "[1-9]\\d* с \\d\\d:\\d\\d:\\d\\d\\)$",
                                   QRegularExpression::MultilineOption)
                    .match(feeder.Out)
                    .hasMatch())
        << feeder.Out.toStdString();
}

TEST(ProgramOptionsTest, ACopyTheUserCannotWriteKeepsFilesInTheUsersDataFolder) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    testsupport::TTempDir home;
    // Each hex digit holds the rights of one class of users, so 0x7777 lets the other user pass
    // through the temporary folder, which root created.
    QFile::setPermissions(home.Path(), QFileDevice::Permissions(0x7777));
    const QString programDir = home.File("opt-vartek"); // root's, not the user's
    QDir().mkpath(programDir);
    const QString exe = QDir(programDir).filePath("vartek");
    ASSERT_TRUE(QFile::copy(VARTEK_EXECUTABLE, exe));
    const QString data = home.File("xdg-data");
    QDir().mkpath(data);
    // Only the data folder is handed over. The program's own folder stays root's, which forces the
    // choice this test is about.
    ASSERT_EQ(::chown(data.toLocal8Bit().constData(), 65534, 65534), 0);

    QProcess p;
    p.setProcessEnvironment(quietEnvironment(home));
    // No --dir is given, so the program picks the folder itself. setpriv replaces itself with the
    // program, so the process id stays the same and the later SIGTERM reaches the program
    // directly.
    p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
    QString out;
    const QString vartekData = data + "/vartek";
    const QRegularExpression first(QString(kFolderLine) + QRegularExpression::escape(vartekData) +
                                       " \\(папка данных пользователя\\)$",
                                   QRegularExpression::MultilineOption);
    for (int i = 0; i < 200 && !out.contains("WatchDog не подключен!"); ++i) {
        p.waitForReadyRead(100);
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    EXPECT_TRUE(first.match(out).hasMatch()) << out.toStdString();
    // The time takes 8 characters, then come a space, the digit 2 and another space: 11 in all, so
    // the text starts at index 11 only when this line opens the output.
    EXPECT_EQ(out.indexOf("Папка настроек"), 11) << "not the first line: " << out.toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(vartekData + "/config.ini"));
    EXPECT_FALSE(QFileInfo::exists(programDir + "/config.ini"));
}

} // namespace
