// Each report of the classifier's table printed by a stand-in ping program,
// through the probe: the verdict it must give.
#include "checks/PingReports.h"
#include "checks/uPing64.h"
#include "support/TestSupport.h"
#include "support/UntilIdle.h"

#include <gtest/gtest.h>

namespace {

using pingreports::TReportCase;

// One probe to its verdict; the test's thread processes events meanwhile,
// as the window's message loop does.
bool TryPing(TPing& aProbe) {
    EXPECT_TRUE(aProbe.Start());
    EXPECT_TRUE(testsupport::ProcessEventsUntilIdle(aProbe)) << "the probe did not end";
    return aProbe.IsPingOnPC();
}

const QString kConnected = QStringLiteral("Internet. Интернет подключён.");
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kMechanismError = QStringLiteral("Internet. Ошибка в работе механизма пинга.");

class TPingProbeTable : public ::testing::TestWithParam<TReportCase> {};

TEST_P(TPingProbeTable, ProbeGivesVerdict) {
    testsupport::TTempDir lDir;
    lDir.Write("report.txt", GetParam().Report);
    platform::TPingOptions lOptions;
    lOptions.program = lDir.WriteExecutable("ping", "#!/bin/sh\nexec cat '" +
                                                        lDir.File("report.txt").toUtf8() + "'\n")
                           .toStdString();
    TPing lProbe(QStringLiteral("198.51.100.7"), lOptions);

    const bool lConnected = GetParam().Finding == TPingFinding::ReportPresent;
    EXPECT_EQ(TryPing(lProbe), lConnected);
    EXPECT_EQ(lProbe.IsPingOnPC(), lConnected);
    const QString lVerdict = GetParam().Finding == TPingFinding::MechanismFailure ? kMechanismError
                             : lConnected                                         ? kConnected
                                                                                  : kNotConnected;
    EXPECT_EQ(lProbe.PingLog(), lVerdict);
}

INSTANTIATE_TEST_SUITE_P(Reports, TPingProbeTable, ::testing::ValuesIn(pingreports::kReports),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

} // namespace
