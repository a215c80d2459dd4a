// Time of the miner API readers: each protocol's recorded healthy answer,
// a 64-GPU answer, and the hostile answers a reader must turn down (the
// largest one it still reads, one just too large, one nested past the
// bound), beside Qt's JSON parse of the same bytes alone. The check reads
// one answer a minute: the figures show what that costs the checks' thread.
#include "checks/MinerApi.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// CPU time of the calling thread, not wall time, so waiting and other processes' work stay out of
// the figures. The value means something only as a difference between two calls on the same
// thread.
double ThreadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Best time in microseconds of one call, over aRuns rounds of aCalls calls.
double BestUs(int aRuns, int aCalls, const std::function<void()>& aWork) {
    // Larger than any real timing, so the first round always replaces it.
    double best = 1e300;
    for (int i = 0; i < aRuns; ++i) {
        const double start = ThreadMs();
        for (int c = 0; c < aCalls; ++c)
            aWork();
        // Milliseconds times 1000 gives microseconds: a round of 200 calls that took 3 ms counts
        // as 15 us per call.
        best = std::min(best, (ThreadMs() - start) * 1000 / aCalls);
    }
    return best;
}

// A file that cannot be opened gives an empty array instead of stopping the run; its row then
// shows 0 B.
QByteArray Fixture(const char* aPath) {
    QFile file(QStringLiteral(VARTEK_MINER_API_DATA "/") + QString::fromUtf8(aPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Being volatile, it forces each timed result to be used, so the compiler cannot drop the work
// being measured.
volatile size_t gSink = 0;

void Row(const char* aName, TMinerApi aApi, const QByteArray& aFirst, const QByteArray& aSecond,
         int aCalls) {
    const double read = BestUs(5, aCalls, [&] {
        gSink = gSink + ReadMinerAnswer(aApi, aFirst, aSecond).Stats.Gpus.size();
    });
    // fromJson returns a null document when it rejects the input, so hostile answers are timed
    // here without special handling.
    const double parse = BestUs(
        5, aCalls, [&] { gSink = gSink + size_t(QJsonDocument::fromJson(aFirst).isNull()); });
    // One more call, outside the timing, to get the GPU count and the verdict for the row. The
    // shortened Detail text is a temporary that lives until printf returns, so its pointer stays
    // valid.
    const TMinerReadResult result = ReadMinerAnswer(aApi, aFirst, aSecond);
    std::printf("%-34s %9lld B %5zu GPUs %12.1f us %12.1f us  %s\n", aName,
                static_cast<long long>(aFirst.size() + aSecond.size()), result.Stats.Gpus.size(),
                read, parse, result.Ok() ? "read" : qPrintable(result.Detail.left(40)));
}

// The comma goes before every entry but the first, which keeps the array valid JSON. Bus numbers
// run from 1 to 64, one above gpu_id.
QByteArray ManyGpus() {
    QByteArray gpus;
    for (int i = 0; i < 64; ++i)
        gpus += (i ? "," : "") + QByteArray("{\"gpu_id\":") + QByteArray::number(i) +
                ",\"hashrate\":61850000,\"temperature\":57,\"fan_speed\":62,\"power\":118,"
                "\"pci_bus\":" +
                QByteArray::number(i + 1) +
                ",\"shares\":{\"accepted_count\":64,\"rejected_count\":1,\"invalid_count\":0}}";
    return "{\"name\":\"t-rex\",\"version\":\"0.26.8\",\"uptime\":7260,\"algorithm\":\"etchash\","
           "\"gpus\":[" +
           gpus + "]}";
}

} // namespace

int main() {
    std::printf("%-34s %11s %10s %15s %15s\n", "answer", "size", "", "read", "Qt parse alone");
    struct TRecorded {
        const char* Name;
        TMinerApi Api;
        const char* File;
        // Null when the protocol's answer comes in one part; Row then gets an empty array.
        const char* Second;
    };
    const TRecorded recorded[] = {
        {"claymore 11.8 (8 GPUs)", TMinerApi::Claymore, "claymore/11.8-eth_getstat1_healthy.json",
         nullptr},
        {"ccminer summary+threads", TMinerApi::Ccminer, "ccminer/nevermore-0.2.3_summary.txt",
         "ccminer/threads_3x1080ti.txt"},
        {"sgminer TeamRedMiner", TMinerApi::Sgminer,
         "sgminer/teamredminer_summary+devs_objects_built-from-hiveos-h-stats.json", nullptr},
        {"lolminer 1.48", TMinerApi::Lolminer, "lolminer/1.48_healthy.json", nullptr},
        {"lolminer 1.46 (mended)", TMinerApi::Lolminer,
         "lolminer/1.46_dual_worker-unquoted_built-from-issue-1311.json", nullptr},
        {"trex 0.19.1 (8 GPUs)", TMinerApi::Trex, "trex/0.19.1_healthy.json", nullptr},
        {"gminer 1.34 (8 GPUs)", TMinerApi::Gminer, "gminer/1.34_healthy.json", nullptr},
        {"xmrig summary+backends", TMinerApi::Xmrig, "xmrig/5.5.3_summary.json",
         "xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json"},
        {"srbminer 0.1.8", TMinerApi::Srbminer, "srbminer/0.1.8_healthy.json", nullptr},
        {"bzminer", TMinerApi::Bzminer,
         "bzminer/status_built-from-ug-miner-parser_no-public-sample.json", nullptr},
        {"rigel", TMinerApi::Rigel,
         "rigel/stat_dual_built-from-monitor-types_no-public-sample.json", nullptr},
        {"nbminer 10.0", TMinerApi::Nbminer, "nbminer/10.0_dual_healthy.json", nullptr},
        {"miniz", TMinerApi::Miniz, "miniz/1.2_two-gpus_second-copied.json", nullptr},
    };
    for (const TRecorded& r : recorded)
        Row(r.Name, r.Api, Fixture(r.File), r.Second ? Fixture(r.Second) : QByteArray(), 200);
    Row("trex, 64 GPUs", TMinerApi::Trex, ManyGpus(), {}, 50);
    // The text around the name takes 21 bytes, so the whole answer is 43 bytes below
    // kMinerAnswerMaxBytes. A longer wrapper must still fit in the 64 bytes set aside.
    const QByteArray largest =
        "{\"gpus\":[],\"name\":\"" + QByteArray(kMinerAnswerMaxBytes - 64, 'x') + "\"}";
    Row("trex, a name of 4 MB", TMinerApi::Trex, largest, {}, 3);
    Row("trex, 1 byte too large", TMinerApi::Trex, QByteArray(kMinerAnswerMaxBytes + 1, ' '), {},
        3);
    // The brackets balance and together do not exceed kMinerAnswerMaxBytes, so this answer tests
    // the nesting bound and not the size limit.
    const QByteArray deep =
        QByteArray(kMinerAnswerMaxBytes / 2, '[') + QByteArray(kMinerAnswerMaxBytes / 2, ']');
    Row("trex, 4 MB of nesting", TMinerApi::Trex, deep, {}, 3);
    return 0;
}
