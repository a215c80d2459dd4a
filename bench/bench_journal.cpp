// Cost of the journal call the heartbeat makes every second (code 6 with
// nothing to withdraw) against the cost of only reading the day file, for
// day files of 1, 100 and 1000 runs. The call should stay within 3 times the
// read and grow linearly with the file. A last row has three runs under a
// StartCount edited by hand to near the cap: it should cost about what the
// one-run file does, not 86,399 entries' worth.
#include "BenchDayFile.h"
#include "core/IniFile.h"
#include "journal/Journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

const QDate cDay(2024, 12, 13);

// Mean time of one call in microseconds over a batch of at least 20 ms.
double batchMicros(const std::function<void()>& aCall) {
    QElapsedTimer t;
    t.start();
    long calls = 0;
    do {
        aCall();
        ++calls;
    } while (t.nsecsElapsed() < 20'000'000);
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / static_cast<double>(calls);
}

// Times two calls in alternating batches and keeps the best batch of each,
// so that other work on the machine weighs on both alike and counts least.
std::pair<double, double> bestMicros(const std::function<void()>& aFirst,
                                     const std::function<void()>& aSecond) {
    aFirst(); // warm the file cache
    aSecond();
    double first = 1e300;
    double second = 1e300;
    for (int batch = 0; batch < 15; ++batch) {
        first = std::min(first, batchMicros(aFirst));
        second = std::min(second, batchMicros(aSecond));
    }
    return {first, second};
}

} // namespace

int main() {
    std::printf("%6s %12s %14s %8s %16s\n", "runs", "read, us", "MakeLog 6, us", "ratio",
                "MakeLog per run");
    for (const int runs : {1, 100, 1000}) {
        QTemporaryDir dir;
        WriteBenchDayFile(dir.path(), cDay, runs);
        const QString path = QDir(dir.path()).filePath(LogFileName(cDay));
        const QDateTime now(cDay, QTime(23, 0, 0));
        const auto [read, makeLog] = bestMicros(
            [&] {
                TIniFile ini(path);
                ini.Load();
            },
            [&] {
                if (MakeLog(dir.path(), now, loClearUsbReson, QString()).LogsList.size() !=
                    static_cast<size_t>(runs))
                    std::abort();
            });
        std::printf("%6d %12.1f %14.1f %8.2f %16.2f\n", runs, read, makeLog, makeLog / read,
                    makeLog / runs);
    }

    QTemporaryDir dir;
    WriteBenchDayFile(dir.path(), cDay, 3);
    const QString path = QDir(dir.path()).filePath(LogFileName(cDay));
    TIniFile edited(path);
    edited.Load();
    edited.WriteInteger(cLogSection, QStringLiteral("StartCount"), 86399);
    edited.Save();
    const QDateTime now(cDay, QTime(23, 0, 0));
    const auto [read, makeLog] = bestMicros(
        [&] {
            TIniFile ini(path);
            ini.Load();
        },
        [&] {
            if (MakeLog(dir.path(), now, loClearUsbReson, QString()).LogsList.size() != 3)
                std::abort();
        });
    std::printf("%6s %12.1f %14.1f %8.2f %16.2f   (StartCount=86399)\n", "3", read, makeLog,
                makeLog / read, makeLog / 3);
    return 0;
}
