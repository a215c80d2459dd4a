// Reports as the ping utilities print them, with the finding each one must
// give.
#include "checks/PingReport.h"
#include "checks/PingReports.h"

#include <gtest/gtest.h>

namespace {

using pingreports::kReports;
using pingreports::TReportCase;

// Holds no state of its own and only ties the row type to the tests. Both TEST_P bodies below use
// it, so each row added to kReports is run by both of them.
class TPingReportTable : public ::testing::TestWithParam<TReportCase> {};

// Checks the text matching alone, with no process started. When a row passes here and fails in
// ProbeGivesVerdict, the cause lies in starting the program, reading its output or turning the
// finding into a verdict.
TEST_P(TPingReportTable, ClassifiesReport) {
    // The conversion has to be from UTF-8: read as Latin-1, each Cyrillic letter would become two
    // wrong characters and the Russian phrases would no longer match.
    EXPECT_EQ(ClassifyPingReport(QString::fromUtf8(GetParam().Report)), GetParam().Finding);
}

// The lambda replaces the default numbering with the row's name, so a failure reads as
// Reports/TPingReportTable.ClassifiesReport/EmptyReport and one row can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Reports, TPingReportTable, ::testing::ValuesIn(kReports),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The report is classified whole: a long one keeps its header, and a failure
// anywhere in it still counts.
TEST(TPingReportLength, LongReportIsClassifiedWhole) {
    // Header and replies are kept apart from the statistics, so that the second half of the test
    // can add a line among the replies and reuse the same ending.
    QString lReport = QStringLiteral("PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n");
    // The numbers run from 1 to 200 without a gap, in agreement with the 200 received in the
    // statistics, so the report as built holds no sign of a loss.
    for (int i = 1; i <= 200; ++i)
        lReport +=
            QStringLiteral("64 bytes from 198.51.100.7: icmp_seq=%1 ttl=57 time=11.2 ms\n").arg(i);
    // Used unchanged in both checks. In the second one it still claims 0% loss, which leaves the
    // inserted line as the only sign of failure.
    QString lStatistics = QStringLiteral("\n--- 198.51.100.7 ping statistics ---\n"
                                         "200 packets transmitted, 200 received, 0% packet loss, "
                                         "time 199210ms\n");
    // Stops the test if the sample ever becomes short, since the checks below would then pass
    // without proving anything about length. The 55-byte header and 200 lines of 59 to 61 bytes
    // make 12147 bytes, well over the 8000 asked for.
    ASSERT_GT(lReport.toUtf8().size(), 4 * 2000);
    // The header is at the very start and the statistics are at the very end, so the text between
    // them must not push either out of view.
    EXPECT_EQ(ClassifyPingReport(lReport + lStatistics), TPingFinding::ReportPresent);

    QString lWithLoss = lReport;
    // The search finds the first reply, right behind the header, because the header's own "56(84)
    // bytes" does not match. The failure thus stands some 12000 characters before the end, where a
    // look at the last part of the report alone would miss it.
    lWithLoss.insert(lReport.indexOf(QLatin1String("64 bytes")), "no answer yet for icmp_seq=1\n");
    // One unanswered request outweighs 200 replies and statistics without loss.
    EXPECT_EQ(ClassifyPingReport(lWithLoss + lStatistics), TPingFinding::FailedRequest);
}

} // namespace
