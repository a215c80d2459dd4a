// The real program, headless, on a rig with an emulated watchdog, posting its
// statistics to services that never let an answer end: one that never ends
// its headers, one that sends header lines without end, one that streams a
// chunked body forever (all as fast as loopback goes), and one that says
// nothing at all. For each, over the run it prints the heartbeat's gaps as
// the watchdog received them, the program's resident memory, threads and
// open sockets (sampled every second), the bytes the service sent, and how
// long the program took to end on SIGTERM. Goals: gaps of one tick, memory
// under 100 MB and flat, threads and sockets back to their level between
// ticks, SIGTERM within a second.
//
//   bench_stats_hostile [seconds per service, default 180] [tick ms, default 10000] [program]
//
// The tick is the statistics post's period (VARTEK_TEST_STATS_MS); 60000 is a
// rig's. Another build of the program can be measured the same way (one that
// does not know VARTEK_TEST_STATS_MS ticks every minute). Nothing leaves the
// machine: the services listen on 127.0.0.1.
#include "support/HostileHttpServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using TMode = testsupport::THostileHttpServer::TMode;

struct TSample {
    long RssKb = 0;
    int Threads = 0;
    int Sockets = 0;
};

long StatusValue(const QString& aStatus, const char* aKey) {
    for (const QString& line : aStatus.split(u'\n'))
        if (line.startsWith(QLatin1String(aKey) + u':'))
            return line.mid(int(qstrlen(aKey)) + 1).trimmed().split(u' ').value(0).toLong();
    return -1;
}

TSample Sample(qint64 aPid) {
    TSample s;
    QFile status(QStringLiteral("/proc/%1/status").arg(aPid));
    if (!status.open(QIODevice::ReadOnly))
        return s;
    const QString text = QString::fromLatin1(status.readAll());
    s.RssKb = StatusValue(text, "VmRSS");
    s.Threads = int(StatusValue(text, "Threads"));
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(aPid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files)) {
        char target[64] = {};
        if (::readlink(fds.filePath(fd).toLocal8Bit().constData(), target, sizeof target - 1) > 0 &&
            qstrncmp(target, "socket:", 7) == 0)
            ++s.Sockets;
    }
    return s;
}

// The program: the rig tool's one child.
qint64 ProgramPid(qint64 aRigPid) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(aRigPid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
}

QString gProgram = QStringLiteral(VARTEK_EXECUTABLE);

void Run(const char* aName, TMode aMode, int aSeconds, int aTickMs) {
    testsupport::THostileHttpServer server(aMode);
    testsupport::TTempDir dir;
    dir.Write("config.ini", QStringLiteral("[SETTINGS]\nIsSetInStartUp=0\n[EXPORT_WD_INFO]\n"
                                           "ServiceName=%1\nIsSendToServer=1\n")
                                .arg(server.Address())
                                .toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
    env.insert("VARTEK_TEST_STATS_MS", QString::number(aTickMs));
    QProcess rig;
    rig.setProcessEnvironment(env);
    rig.setStandardOutputFile(dir.File("out.txt"));
    rig.start(VARTEK_EMULATED_RIG, {"--requests", dir.File("requests.txt"), "--", gProgram,
                                    "--headless", "--dir", dir.Path()});
    if (!rig.waitForStarted()) {
        std::printf("%-22s the rig tool did not start\n", aName);
        return;
    }
    qint64 pid = -1;
    for (int i = 0; i < 50 && pid <= 0; ++i) {
        QThread::msleep(100);
        pid = ProgramPid(rig.processId());
    }
    std::vector<TSample> samples;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(aSeconds) * 1000 && rig.state() == QProcess::Running) {
        QThread::msleep(1000);
        samples.push_back(Sample(pid));
    }
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(rig.processId()), SIGTERM);
    const bool ended = rig.waitForFinished(30000);
    const qint64 endMs = ending.elapsed();

    const QList<qint64> beats = testsupport::RigHeartbeatTimes(dir.Read("requests.txt"));
    qint64 longest = 0;
    int over1500 = 0;
    for (int i = 1; i < beats.size(); ++i) {
        const qint64 gap = beats[i] - beats[i - 1];
        longest = std::max(longest, gap);
        over1500 += gap > 1500;
    }
    // From the tenth second on: Qt's lazily loaded parts have settled.
    const size_t from = std::min<size_t>(10, samples.empty() ? 0 : samples.size() - 1);
    long rssMax = 0;
    int threadsMin = 1 << 30, threadsMax = 0, socketsMin = 1 << 30, socketsMax = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        rssMax = std::max(rssMax, samples[i].RssKb);
        threadsMin = std::min(threadsMin, samples[i].Threads);
        threadsMax = std::max(threadsMax, samples[i].Threads);
        socketsMin = std::min(socketsMin, samples[i].Sockets);
        socketsMax = std::max(socketsMax, samples[i].Sockets);
    }
    const TSample first = samples.empty() ? TSample{} : samples[from];
    const TSample last = samples.empty() ? TSample{} : samples.back();
    const QByteArray out = dir.Read("out.txt");
    std::printf(
        "%-22s %6lld %7lld %5d %7.1f %7.1f %7.1f %3d-%-3d %3d %3d-%-3d %3d %8.1f %6lld %s %d\n",
        aName, static_cast<long long>(beats.size()), static_cast<long long>(longest), over1500,
        first.RssKb / 1024.0, rssMax / 1024.0, last.RssKb / 1024.0, threadsMin, threadsMax,
        last.Threads, socketsMin, socketsMax, last.Sockets, server.BytesSent() / 1048576.0,
        static_cast<long long>(endMs), ended && rig.exitCode() == 0 ? "yes" : "NO",
        int(out.count("Статистика не отправляется")));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const int tickMs = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (argc > 3)
        gProgram = QString::fromLocal8Bit(argv[3]);
    std::printf("%s: %d s per service, a statistics tick every %d ms (two posts a tick)\n",
                qPrintable(gProgram), seconds, tickMs);
    std::printf("%-22s %6s %7s %5s %7s %7s %7s %7s %3s %7s %3s %8s %6s %s %s\n", "service", "beats",
                "gap ms", ">1.5s", "RSS MB", "max", "end", "threads", "end", "sockets", "end",
                "sent MB", "TERM ms", "clean", "lines");
    Run("headers never end", TMode::EndlessHeader, seconds, tickMs);
    Run("header lines, no end", TMode::EndlessHeaderLines, seconds, tickMs);
    Run("chunked body forever", TMode::EndlessChunked, seconds, tickMs);
    Run("silent", TMode::Silent, seconds, tickMs);
    return 0;
}
