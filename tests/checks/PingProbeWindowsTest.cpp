// The probe on Windows: each Windows report of the classifier's table printed
// by a stand-in ping.exe in the console's code page (CP866 for the Russian
// reports, CP437 for the English ones), converted and classified; Wine's own
// ping.exe against loopback; a probe given up or aimed at an option.
//
// The console's code page follows the locale Wine runs in: this test runs
// once under a Russian locale for the Russian reports and once under C for
// the rest (see CMakeLists.txt).
#include "checks/PingReports.h"
#include "checks/uPing64.h"
#include "support/PingStandin.h"
#include "support/UntilIdle.h"

#include <QDir>
#include <QElapsedTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

namespace {

using testsupport::TPingStandin;

const QString kConnected = QStringLiteral("Internet. Интернет подключён.");
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kMechanismError = QStringLiteral("Internet. Ошибка в работе механизма пинга.");

bool TryPing(TPing& aProbe) {
    EXPECT_TRUE(aProbe.Start());
    EXPECT_TRUE(testsupport::ProcessEventsUntilIdle(aProbe)) << "the probe did not end";
    return aProbe.IsPingOnPC();
}

std::vector<pingreports::TReportCase> WindowsReports() {
    std::vector<pingreports::TReportCase> lCases;
    for (const pingreports::TReportCase& lCase : pingreports::kReports)
        if (std::strncmp(lCase.Name, "Win", 3) == 0)
            lCases.push_back(lCase);
    return lCases;
}

unsigned CodePageOf(const pingreports::TReportCase& aCase) {
    return std::strncmp(aCase.Name, "WindowsRussian", 14) == 0 ? 866 : 437;
}

// Windows' ping ends with 0 when a reply came (a gateway's refusal counts).
int ExitCodeOf(const QString& aReport) {
    return aReport.contains(QStringLiteral("Ответ от ")) ||
                   aReport.contains(QStringLiteral("Reply from ")) ||
                   aReport.contains(QStringLiteral("Antwort von "))
               ? 0
               : 1;
}

// The fixture's bytes are the console's, not a re-encoding of UTF-8.
TEST(TPingWindowsReports, RussianReportsAreInCp866) {
    ASSERT_EQ(::GetOEMCP(), 866u) << "run under a Russian locale";
    EXPECT_EQ(testsupport::InCodePage(QStringLiteral("Обмен пакетами"), 866),
              QByteArray("\x8e\xa1\xac\xa5\xad\x20\xaf\xa0\xaa\xa5\xe2\xa0\xac\xa8"));
}

class TPingWindowsReport : public ::testing::TestWithParam<pingreports::TReportCase> {};

TEST_P(TPingWindowsReport, ConvertedFromTheConsoleCodePageAndClassified) {
    const pingreports::TReportCase& lCase = GetParam();
    ASSERT_EQ(::GetOEMCP(), CodePageOf(lCase)) << "run under the locale of the report's language";
    const QString lReport = QString::fromUtf8(lCase.Report);
    TPingStandin lStandin;
    lStandin.Script(
        {"print " + lStandin.Report(testsupport::InCodePage(lReport, CodePageOf(lCase))),
         QStringLiteral("exit %1").arg(ExitCodeOf(lReport))});
    platform::TPingOptions lOptions;
    lOptions.program = lStandin.Program().toStdString();

    const platform::TPingRun lRun = platform::runPing("198.51.100.7", {}, lOptions);
    ASSERT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_EQ(lRun.exitCode, ExitCodeOf(lReport));
    EXPECT_EQ(lRun.report, lCase.Report);
    EXPECT_EQ(ClassifyPingReport(QString::fromStdString(lRun.report)), lCase.Finding);

    TPing lProbe(QStringLiteral("198.51.100.7"), lOptions);
    const bool lConnected = IsConnected(lCase.Finding);
    EXPECT_EQ(TryPing(lProbe), lConnected);
    EXPECT_EQ(lProbe.PingLog(), lCase.Finding == TPingFinding::MechanismFailure ? kMechanismError
                                : lConnected                                    ? kConnected
                                                                                : kNotConnected);
}

INSTANTIATE_TEST_SUITE_P(Reports, TPingWindowsReport, ::testing::ValuesIn(WindowsReports()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Wine's ping.exe is the system's: found in the system folder, it answers for
// loopback with the English report (and ends with 0 whatever it got, so
// only the report decides).
TEST(TPingWindowsSystem, TheSystemPingAnswersForLoopback) {
    wchar_t lSystem[MAX_PATH];
    const UINT lLength = ::GetSystemDirectoryW(lSystem, MAX_PATH);
    ASSERT_GT(lLength, 0u);
    EXPECT_EQ(QString::fromStdString(platform::findPingProgram()).toLower(),
              (QDir::fromNativeSeparators(QString::fromWCharArray(lSystem, int(lLength))) +
               QStringLiteral("/ping.exe"))
                  .toLower());

    const platform::TPingRun lRun = platform::runPing("127.0.0.1", {});
    ASSERT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_EQ(ClassifyPingReport(QString::fromStdString(lRun.report)), TPingFinding::ReportPresent)
        << lRun.report;

    TPing lProbe(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(TryPing(lProbe));
    EXPECT_EQ(lProbe.PingLog(), kConnected);
}

// An address ping.exe would take for an option starts nothing, the probe
// cannot run (no verdict), and the red line says why.
TEST(TPingWindowsProbe, AnOptionForAnAddressStartsNothing) {
    TPingStandin lStandin;
    lStandin.Script({"note " + lStandin.NoteFile(), "exit 0"});
    platform::TPingOptions lOptions;
    lOptions.program = lStandin.Program().toStdString();
    for (const QString& lAddress : {QStringLiteral("-t"), QStringLiteral("/t 127.0.0.1"),
                                    QStringLiteral("127.0.0.1 -n 1000")}) {
        SCOPED_TRACE(lAddress.toStdString());
        TPing lProbe(lAddress, lOptions);
        EXPECT_FALSE(TryPing(lProbe));
        EXPECT_TRUE(lProbe.WasUnavailable());
        EXPECT_TRUE(lProbe.PingLog().startsWith(
            QStringLiteral("Internet. Проверка не выполнена: адрес «") + lAddress + "»"))
            << lProbe.PingLog().toStdString();
    }
    EXPECT_EQ(lStandin.Notes(), QStringList());
}

// No ping.exe where the program was told to find it: the probe cannot run.
TEST(TPingWindowsProbe, AMissingPingCannotRun) {
    testsupport::TTempDir lDir;
    platform::TPingOptions lOptions;
    lOptions.program = lDir.File(QStringLiteral("ping.exe")).toStdString();
    TPing lProbe(QStringLiteral("127.0.0.1"), lOptions);
    EXPECT_FALSE(TryPing(lProbe));
    EXPECT_TRUE(lProbe.WasUnavailable());
    EXPECT_TRUE(lProbe.PingLog().startsWith(QStringLiteral("Internet. Проверка не выполнена: ")))
        << lProbe.PingLog().toStdString();
}

// Given up (the program is closing): ping.exe is ended at once and the probe
// gives no verdict.
TEST(TPingWindowsProbe, CancelEndsPingAtOnce) {
    TPingStandin lStandin;
    lStandin.Script({"note " + lStandin.NoteFile(), "wait 60000"});
    platform::TPingOptions lOptions;
    lOptions.program = lStandin.Program().toStdString();
    TPing lProbe(QStringLiteral("198.51.100.7"), lOptions);
    ASSERT_TRUE(lProbe.Start());
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return lStandin.Notes().size() == 2; }));
    QElapsedTimer lClock;
    lClock.start();

    lProbe.Cancel();
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(lProbe));

    EXPECT_LT(lClock.elapsed(), 5000);
    EXPECT_TRUE(lProbe.WasCancelled());
    EXPECT_FALSE(lProbe.IsPingOnPC());
    HANDLE lPing = ::OpenProcess(SYNCHRONIZE, FALSE, lStandin.Notes().last().toULong());
    if (lPing) {
        EXPECT_EQ(::WaitForSingleObject(lPing, 0), WAIT_OBJECT_0) << "ping still runs";
        ::CloseHandle(lPing);
    }
}

} // namespace
