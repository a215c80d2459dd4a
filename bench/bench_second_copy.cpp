// The real program, headless, on a rig with an emulated watchdog, while other
// copies start beside it: its heartbeat's gaps as the watchdog received them,
// phase by phase. With the whole machine busy (one busy loop per core) second
// copies are started back to back on the first one's folder (each is refused
// by the folder lock and exits), then programs on folders of their own on the
// same watchdog (each runs a second and a half, asking every heartbeat who
// holds the watchdog, and is ended by SIGTERM). Both kinds get the first
// copy's environment, so they see the same emulated watchdog. Goal: the
// first copy's gaps in the phases with copies no longer than under the same
// load without them, and never near 3 s.
//
//   bench_second_copy [seconds per phase, default 30] [busy loops, default one per core]
//
// Nothing leaves the machine; the busy loops are /bin/sh loops ended with
// each phase.
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

qint64 MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The program: the rig tool's one child.
qint64 ProgramPid(qint64 aRigPid) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(aRigPid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
}

// The environment the rig tool gave the program (umockdev's preload and
// testbed among it).
QProcessEnvironment EnvironmentOf(qint64 aPid) {
    QProcessEnvironment env;
    QFile file(QStringLiteral("/proc/%1/environ").arg(aPid));
    if (!file.open(QIODevice::ReadOnly))
        return env;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        const qsizetype eq = entry.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(entry.left(eq)),
                       QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    return env;
}

class TBusyLoops {
  public:
    explicit TBusyLoops(int aCount) {
        for (int i = 0; i < aCount; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start("/bin/sh", {"-c", "while :; do :; done"});
            p->waitForStarted();
            FLoops.push_back(std::move(p));
        }
    }
    ~TBusyLoops() {
        for (auto& p : FLoops) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

  private:
    std::vector<std::unique_ptr<QProcess>> FLoops;
};

struct TPhase {
    const char* Name;
    qint64 From = 0;
    qint64 To = 0;
    int Copies = 0;
    int AsExpected = 0; // refused, or told who feeds the watchdog
};

void Report(const TPhase& aPhase, const QList<qint64>& aBeats) {
    qint64 longest = 0;
    int beats = 0, over1500 = 0, over3000 = 0;
    for (int i = 1; i < aBeats.size(); ++i) {
        if (aBeats[i] < aPhase.From || aBeats[i - 1] > aPhase.To)
            continue;
        const qint64 gap = aBeats[i] - aBeats[i - 1];
        ++beats;
        longest = std::max(longest, gap);
        over1500 += gap > 1500;
        over3000 += gap >= 3000;
    }
    std::printf("%-28s %6d %7lld %6d %6d %7d %7d\n", aPhase.Name, beats,
                static_cast<long long>(longest), over1500, over3000, aPhase.Copies,
                aPhase.AsExpected);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int loops = argc > 2 ? std::atoi(argv[2]) : int(std::thread::hardware_concurrency());
    testsupport::TTempDir dir;
    dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", dir.File("xdg"));
    QProcess rig;
    rig.setProcessEnvironment(env);
    rig.setStandardOutputFile(dir.File("out.txt"));
    rig.start(VARTEK_EMULATED_RIG, {"--requests", dir.File("requests.txt"), "--", VARTEK_EXECUTABLE,
                                    "--headless", "--dir", dir.Path()});
    if (!rig.waitForStarted()) {
        std::printf("the rig tool did not start\n");
        return 1;
    }
    qint64 pid = -1;
    for (int i = 0; i < 50 && pid <= 0; ++i) {
        QThread::msleep(100);
        pid = ProgramPid(rig.processId());
    }
    QThread::msleep(3000); // past the start-up
    const QProcessEnvironment programEnv = EnvironmentOf(pid);
    std::printf("%s, %d s per phase, %d busy loops\n", VARTEK_EXECUTABLE, seconds, loops);
    std::printf("%-28s %6s %7s %6s %6s %7s %7s\n", "phase", "beats", "gap ms", ">1.5s", ">=3s",
                "copies", "as said");

    std::vector<TPhase> phases = {
        {"quiet"}, {"busy"}, {"busy, copies on its folder"}, {"busy, copies on other folders"}};
    for (std::size_t k = 0; k < phases.size(); ++k) {
        TPhase& phase = phases[k];
        std::unique_ptr<TBusyLoops> busy;
        if (k > 0)
            busy = std::make_unique<TBusyLoops>(loops);
        phase.From = MonotonicMs();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(seconds) * 1000) {
            if (k < 2) {
                QThread::msleep(100);
                continue;
            }
            QProcess copy;
            copy.setProcessEnvironment(programEnv);
            copy.setProcessChannelMode(QProcess::MergedChannels);
            if (k == 2) {
                copy.start(VARTEK_EXECUTABLE, {"--headless", "--dir", dir.Path()});
                copy.waitForFinished(30000);
                phase.AsExpected +=
                    copy.exitCode() == 1 && copy.readAll().contains("уже работает другая копия");
            } else {
                testsupport::TTempDir other;
                other.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
                copy.start(VARTEK_EXECUTABLE, {"--headless", "--dir", other.Path()});
                copy.waitForStarted();
                QThread::msleep(1500);
                ::kill(static_cast<pid_t>(copy.processId()), SIGTERM);
                copy.waitForFinished(30000);
                phase.AsExpected += copy.readAll().contains("уже кормит другая программа");
            }
            ++phase.Copies;
        }
        phase.To = MonotonicMs();
    }
    ::kill(static_cast<pid_t>(rig.processId()), SIGTERM);
    rig.waitForFinished(30000);
    const QList<qint64> beats = testsupport::RigHeartbeatTimes(dir.Read("requests.txt"));
    for (const TPhase& phase : phases)
        Report(phase, beats);
    return 0;
}
