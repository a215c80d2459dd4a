// What one heartbeat tick costs the program while the rig is healthy and
// every check is off: the rig's TPingWDTimer in the real window (the command
// to an emulated watchdog, its green line in the event log and the journal
// call after it) run over and over, and the journal call and the log line alone,
// for a quiet day (3 runs) and a bad one (100 runs).
//
// Prints CPU time per tick of the window's thread (the program's own work,
// system calls included) and of the whole process (which also pays the
// emulation's thread answering the ioctls). The best of several blocks
// counts, which keeps other load on the machine out of the figures.
//
// Runs itself under umockdev-wrapper when started without it.
#include "BenchDayFile.h"
#include "app/MainUSB.h"
#include "core/Clock.h"
#include "device/EmulatedWatchdog.h"
#include "journal/Journal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::TEmulatedWatchdog;

namespace {

constexpr int kBlocks = 7;
constexpr int kTicks = 200;
const QDateTime kNow(QDate(2024, 12, 13), QTime(14, 0, 0));

class TFixedClock final : public TClock {
  public:
    QDateTime Now() const override { return kNow; }
};

double Seconds(clockid_t aClock) {
    timespec lNow{};
    clock_gettime(aClock, &lNow);
    return static_cast<double>(lNow.tv_sec) + lNow.tv_nsec / 1e9;
}

struct TCost {
    double ThreadMicros = 1e30;
    double ProcessMicros = 1e30;
};

template <typename F> TCost Best(F aCall) {
    TCost lBest;
    for (int b = 0; b < kBlocks; ++b) {
        const double lThread = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double lProcess = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int i = 0; i < kTicks; ++i)
            aCall();
        lBest.ThreadMicros = std::min(lBest.ThreadMicros,
                                      (Seconds(CLOCK_THREAD_CPUTIME_ID) - lThread) * 1e6 / kTicks);
        lBest.ProcessMicros = std::min(
            lBest.ProcessMicros, (Seconds(CLOCK_PROCESS_CPUTIME_ID) - lProcess) * 1e6 / kTicks);
    }
    return lBest;
}

void Run(int aEarlierRuns) {
    QTemporaryDir lDir;
    QFile lConfig(QDir(lDir.path()).filePath("config.ini"));
    lConfig.open(QIODevice::WriteOnly);
    lConfig.write("[SETTINGS]\nIsPingInternet=0\nIsPingClaymore=0\nIsSendToServer=0\n"
                  "IsGPUMonitoringAMD=0\nIsGPUMonitoringNVIDIA=0\nIsCheckGPUDegrices=0\n"
                  "IsSetInStartUp=0\nIsCollapsToTray=0\n");
    lConfig.close();
    WriteBenchDayFile(lDir.path(), kNow.date(), aEarlierRuns);

    const TFixedClock lClock;
    TRigEnvironment lEnv;
    lEnv.ProgramDir = lDir.path();
    lEnv.ExecutablePath = QDir(lDir.path()).filePath("vartek");
    lEnv.Clock = &lClock;
    lEnv.LiveTimers = false;
    lEnv.TrayCanAppear = false;
    TfrmMainUSB lWindow(lEnv);
    lWindow.FormCreate();
    for (int i = 0; i < kTicks; ++i) // the log box fills to its limit, caches settle
        lWindow.Rig().TPingWDTimer();
    // As on a rig, where the day file was last written long before: a file
    // written a moment ago is read again until its times have settled.
    std::this_thread::sleep_for(std::chrono::nanoseconds(cDayFileSettleNs) +
                                std::chrono::seconds(1));
    if (lWindow.Rig().LogsList().size() != static_cast<size_t>(aEarlierRuns + 1)) {
        std::fprintf(stderr, "journal holds %zu runs\n", lWindow.Rig().LogsList().size());
        std::exit(1);
    }

    const TCost lTick = Best([&] { lWindow.Rig().TPingWDTimer(); });
    const TCost lJournal = Best([&] { lWindow.Rig().MakeLog(loClearUsbReson, QString()); });
    const TCost lLogLine = Best([&] {
        lWindow.Rig().AddMessage(QStringLiteral("Успешно передали пакет устройству WatchDog"),
                                 ekDevice);
    });
    std::printf("%3d runs in the day file  %9.1f %9.1f   %9.1f   %9.1f\n", aEarlierRuns + 1,
                lTick.ThreadMicros, lTick.ProcessMicros, lJournal.ThreadMicros,
                lLogLine.ThreadMicros);
}

} // namespace

int main(int argc, char** argv) {
    TEmulatedWatchdog::RestartUnderWrapper(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir lHome;
    qputenv("XDG_CONFIG_HOME", lHome.filePath("xdg").toUtf8()); // no shortcut in the real home
    QApplication lApp(argc, argv);
    TEmulatedWatchdog lBus;
    lBus.AddDevice();
    std::printf("CPU per call, us, best of %d blocks of %d calls; checks off\n", kBlocks, kTicks);
    std::printf("%26s %19s   %9s   %9s\n", "", "heartbeat tick", "journal", "log line");
    std::printf("%26s %9s %9s   %9s   %9s\n", "", "thread", "process", "thread", "thread");
    Run(2);
    Run(99);
    return 0;
}
