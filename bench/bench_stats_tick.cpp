// The rig thread's share of a statistics tick: building the three field
// lists with their JSON texts and form bodies, for journals of 2, 100 and
// 1000 runs and 1 or 12 adapters; and the cost of handing one request to
// its worker (the post itself runs on a thread of its own). A
// tick should stay well below a millisecond for a normal day.
#include "stats/StatsRequest.h"
#include "stats/ThreadSendInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <cstdio>
#include <functional>

namespace {

// Best mean of five batches of at least 20 ms, in microseconds.
double bestMicros(const std::function<void()>& aCall) {
    double best = 1e300;
    for (int batch = 0; batch < 5; ++batch) {
        QElapsedTimer t;
        t.start();
        long calls = 0;
        do {
            aCall();
            ++calls;
        } while (t.nsecsElapsed() < 20'000'000);
        best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1000.0 / calls);
    }
    return best;
}

TLogsColl journal(int aRuns) {
    TLogsColl logs;
    for (int n = 1; n <= aRuns; ++n)
        logs.push_back(
            {n, QStringLiteral("2024-12-13 10:20:05"), QStringLiteral("2:20:05"),
             QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU1. Code -3."),
             QStringLiteral("1: 30.061 MH/s (6) 2: 0.000 MH/s (0)")});
    return logs;
}

TVideoDevicesColl adapters(int aCount) {
    TVideoDevicesColl list;
    for (int i = 0; i < aCount; ++i) {
        TVideoDeviceItem gpu;
        gpu.Product = cProductNVIDIA;
        gpu.ModelName = QStringLiteral("GeForce RTX 3070");
        list.Items.push_back(gpu);
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TStatsIdentity id{QStringLiteral("farm"), QStringLiteral("secret"),
                            QStringLiteral("0123456789abcdef0123456789abcdef")};
    std::printf("%-28s %12s\n", "tick (build and encode)", "microseconds");
    for (const auto& [runs, gpus] : {std::pair{2, 1}, {100, 12}, {1000, 12}}) {
        const TLogsColl logs = journal(runs);
        const TVideoDevicesColl list = adapters(gpus);
        const double us = bestMicros([&] {
            volatile qsizetype sink = FormBody(StatusPostData(id, 3)).size() +
                                      FormBody(LogsPostData(id, logs)).size() +
                                      FormBody(GpusPostData(id, list, 90, 50)).size();
            (void)sink;
        });
        char label[64];
        std::snprintf(label, sizeof label, "%d runs, %d adapters", runs, gpus);
        std::printf("%-28s %12.1f\n", label, us);
    }

    // Handing a request over: a worker whose post starts a thread of its own,
    // towards a port that refuses, then swept.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString service = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    TThreadsCollection table;
    const QStringList postData = StatusPostData(id, 3);
    QElapsedTimer t;
    constexpr int kRequests = 200;
    qint64 startNs = 0;
    for (int i = 0; i < kRequests; ++i) {
        t.start();
        StartSendInfo(table, nullptr, service, stOnlineStatus, postData);
        startNs += t.nsecsElapsed();
        while (!table.empty() && !std::all_of(table.begin(), table.end(), [](const auto& e) {
            return !e.ThSendInfo || e.NeedFreeMem;
        }))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        SweepThreadCollection(table);
    }
    std::printf("%-28s %12.1f\n", "start one request", startNs / 1000.0 / kRequests);
    std::printf("%-28s %12zu\n", "table entries after 200", table.size());
    return 0;
}
