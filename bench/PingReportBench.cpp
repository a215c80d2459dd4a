// Cost of classifying a ping report: a usual four-request report and one as
// long as the probe ever keeps.
#include "checks/PingReport.h"
#include "platform/Ping.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

QString UsualReport() {
    QString lReport = QStringLiteral("PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n");
    for (int i = 1; i <= 4; ++i)
        lReport +=
            QStringLiteral("64 bytes from 198.51.100.7: icmp_seq=%1 ttl=57 time=11.2 ms\n").arg(i);
    return lReport + QStringLiteral("\n--- 198.51.100.7 ping statistics ---\n"
                                    "4 packets transmitted, 4 received, 0% packet loss, "
                                    "time 3004ms\n");
}

// Grows the usual report from the front, so its statistics block stays at the very end of the
// text.
QString LongestReport() {
    QString lReport = UsualReport();
    // Stops at the first length that reaches the cap, so the text may overshoot by less than one
    // filler line, and the header added below comes on top of that.
    while (static_cast<std::size_t>(lReport.size()) < platform::kPingReportCap)
        lReport.prepend(
            QStringLiteral("64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=1 ms\n"));
    return QStringLiteral("PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n") + lReport;
}

// The caller builds the report beforehand, so only classification is timed. aRounds must be above
// zero because the mean divides by it.
void Measure(const char* aName, const QString& aReport, int aRounds) {
    QElapsedTimer lTimer;
    lTimer.start();
    int lConnected = 0;
    // Counting the verdicts uses each result, and the printed total shows how the report was
    // classified.
    for (int i = 0; i < aRounds; ++i)
        lConnected += IsConnected(ClassifyPingReport(aReport)) ? 1 : 0;
    // Nanoseconds to mean microseconds: 40,000,000 ns over 20000 rounds gives 2 us.
    const double lMicros = static_cast<double>(lTimer.nsecsElapsed()) / 1000.0 / aRounds;
    std::printf("%-10s %7lld chars  %10.2f us per report  (%d connected)\n", aName,
                static_cast<long long>(aReport.size()), lMicros, lConnected);
}

} // namespace

int main() {
    Measure("usual", UsualReport(), 20000);
    Measure("longest", LongestReport(), 500);
    return 0;
}
