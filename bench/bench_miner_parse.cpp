// Throughput of the miner page parse against a plain scan of the same text
// for "GPUs:", on console pages of 1 MB and 10 MB, plus hostile GPU lines.
// Goals: the parse runs at a quarter of the scan's speed or better, and ten
// times the page takes at most eleven times as long. Every run starts with
// cold caches, as the once-a-minute check does.
#include "checks/MinerPage.h"
#include "checks/MinerPageHtml.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// A miner's console page of about aBytes characters, the last GPU line healthy,
// with neither "error" nor the browser's error text, so every test reads it all.
QString ConsolePage(qsizetype aBytes) {
    QString page;
    page.reserve(aBytes + 1024);
    for (int minute = 0; page.size() < aBytes; ++minute) {
        const QString time = QString::number(minute);
        page += "<font color=\"#ffffff\">2024.12.13:08:00:01.120: main Eth: New job #" + time +
                " from eu1.pool.example:4444; diff: 4000MH</FONT><br>\r\n"
                "<font color=\"#00ff00\">Eth speed: 60.059 MH/s, shares: 11/0/0, time: " +
                time +
                ":05</FONT><br>\r\n"
                "<font color=\"#00ff00\">GPUs: 1: 30.061 MH/s (6) 2: 29.998 MH/s (5)</FONT><br>\r\n"
                "<font color=\"#ffff00\">GPU1: 63C 51% 117W, GPU2: 61C 49% 115W</FONT><br>\r\n"
                "<font color=\"#00ff00\">Eth: Accepted shares 11 (0 stales), rejected shares 0 "
                "(0 stales)</FONT><br>\r\n";
    }
    return page;
}

// Pushes the page out of the processor's caches, so that a small page is
// not measured from cache and a large one from memory.
void EvictCaches() {
    static std::vector<char> junk(64 * 1024 * 1024);
    static char fill = 0;
    std::fill(junk.begin(), junk.end(), ++fill);
}

// The thread's processor time in milliseconds: the machine is shared, and
// wall time would charge the long runs with other programs' time slices.
double ThreadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Best time in milliseconds of aRuns runs, each starting with cold caches.
double BestMs(int aRuns, const std::function<void()>& aWork) {
    double best = 1e300;
    for (int i = 0; i < aRuns; ++i) {
        EvictCaches();
        const double start = ThreadMs();
        aWork();
        best = std::min(best, ThreadMs() - start);
    }
    return best;
}

int CountGpus(const QString& aPage) {
    int count = 0;
    for (qsizetype at = aPage.indexOf(u"GPUs:"); at >= 0; at = aPage.indexOf(u"GPUs:", at + 5))
        ++count;
    return count;
}

volatile int gSink = 0;

double ParseMs(const QString& aPage, int aRuns) {
    return BestMs(aRuns, [&] { gSink = gSink + ParseMinerPage(aPage, 0, 0).CardIndex; });
}

double ScanMs(const QString& aPage, int aRuns) {
    return BestMs(aRuns, [&] { gSink = gSink + CountGpus(aPage); });
}

void ConsolePages() {
    const qsizetype mb = 1024 * 1024;
    const QString small = ConsolePage(mb);
    const QString large = ConsolePage(10 * mb);
    const double parseSmall = ParseMs(small, 20);
    const double parseLarge = ParseMs(large, 5);
    const double scanSmall = ScanMs(small, 20);
    const double scanLarge = ScanMs(large, 5);
    const QByteArray served = "<html><body>" + large.toUtf8() + "</body></html>";
    const double body = BestMs(5, [&] { gSink = gSink + int(MinerPageBodyHtml(served)->size()); });

    std::printf("console page   1 MB: parse %8.2f ms (%7.1f MB/s), scan %8.2f ms (%7.1f MB/s)\n",
                parseSmall, 1000 / parseSmall, scanSmall, 1000 / scanSmall);
    std::printf("console page  10 MB: parse %8.2f ms (%7.1f MB/s), scan %8.2f ms (%7.1f MB/s)\n",
                parseLarge, 10000 / parseLarge, scanLarge, 10000 / scanLarge);
    std::printf("body extraction 10 MB: %8.2f ms (%7.1f MB/s)\n", body, 10000 / body);
    const double speed = std::min(scanSmall / parseSmall, scanLarge / parseLarge);
    const double growth = parseLarge / parseSmall;
    std::printf("parse speed / scan speed: %.2f (goal >= 0.25) %s\n", speed,
                speed >= 0.25 ? "ok" : "MISSED");
    std::printf("parse time 10 MB / 1 MB: %.2f (goal <= 11) %s\n", growth,
                growth <= 11 ? "ok" : "MISSED");
}

// GPU lines built to make a careless parse go quadratic; each is closed, so
// the whole line reaches the entry scan.
void HostileLines() {
    struct THostile {
        const char* Name;
        QString (*Make)(qsizetype);
    };
    const THostile hostile[] = {
        {"labels without dots",
         [](qsizetype n) { return "GPUs: " + QString("1: x ").repeated(n / 5) + "</FONT>"; }},
        {"one long zero run",
         [](qsizetype n) { return "GPUs: 1: " + QString(n, u'0') + ".:</FONT>"; }},
        {"no blanks",
         [](qsizetype n) { return "GPUs:" + QString("1:0").repeated(n / 3) + ".</FONT>"; }},
        {"blank runs", [](qsizetype n) { return "GPUs: 1:" + QString(n, u' ') + "7.:</FONT>"; }},
        {"open segments", [](qsizetype n) { return QString("GPUs:</FONT>").repeated(n / 12); }},
    };
    const qsizetype mb = 1024 * 1024;
    for (const THostile& h : hostile) {
        const double small = ParseMs(h.Make(mb), 9);
        const double large = ParseMs(h.Make(10 * mb), 5);
        std::printf("hostile %-20s 1 MB %8.2f ms, 10 MB %8.2f ms, ratio %.2f %s\n", h.Name, small,
                    large, large / small, large / small <= 11 ? "ok" : "MISSED");
    }
}

} // namespace

int main() {
    ConsolePages();
    HostileLines();
    return 0;
}
