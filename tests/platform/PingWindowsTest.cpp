// Running ping.exe: the address as its only argument and never as an
// option, one pipe for its output, the bound and the cancel, and where the
// program is taken from. A stand-in ping.exe plays Windows' own.
#include "platform/Ping.h"
#include "support/PingStandin.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace {

using namespace std::chrono_literals;
using testsupport::TPingStandin;
using TSteadyClock = std::chrono::steady_clock;

platform::TPingOptions OptionsFor(const TPingStandin& aStandin, int aKillAfterSecs = 30) {
    platform::TPingOptions lOptions;
    lOptions.program = aStandin.Program().toStdString();
    lOptions.killAfterSecs = aKillAfterSecs;
    return lOptions;
}

std::vector<std::wstring> SplitCommandLine(const QString& aCommandLine) {
    int lCount = 0;
    wchar_t** lArgs = ::CommandLineToArgvW(aCommandLine.toStdWString().c_str(), &lCount);
    std::vector<std::wstring> lSplit(lArgs, lArgs + lCount);
    ::LocalFree(lArgs);
    return lSplit;
}

// Whether the process is still there; a process id the stand-in noted.
bool ProcessRuns(const QString& aPid) {
    HANDLE lProcess = ::OpenProcess(SYNCHRONIZE, FALSE, aPid.toULong());
    if (!lProcess)
        return false;
    const bool lRuns = ::WaitForSingleObject(lProcess, 0) == WAIT_TIMEOUT;
    ::CloseHandle(lProcess);
    return lRuns;
}

// The program's path may hold blanks and the address other letters: the
// utility sees exactly two arguments, its path and the address.
TEST(TPingWindowsRun, TheAddressIsTheOnlyArgument) {
    TPingStandin lStandin(QStringLiteral("Program Files (x86)/vartek"));
    lStandin.Script({"note " + lStandin.NoteFile(), "exit 0"});
    const std::string lAddresses[] = {"127.0.0.1", "ya.example", "::1", "fe80::1%12", "пример.рф"};
    for (const std::string& lAddress : lAddresses) {
        SCOPED_TRACE(lAddress);
        const platform::TPingRun lRun = platform::runPing(lAddress, {}, OptionsFor(lStandin));
        EXPECT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
        EXPECT_EQ(lRun.exitCode, 0);
    }
    const QStringList lNotes = lStandin.Notes();
    ASSERT_EQ(lNotes.size(), 2 * int(std::size(lAddresses)));
    for (std::size_t i = 0; i < std::size(lAddresses); ++i) {
        const std::vector<std::wstring> lArgs = SplitCommandLine(lNotes[int(2 * i)]);
        ASSERT_EQ(lArgs.size(), 2u) << lNotes[int(2 * i)].toStdString();
        EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdWString(lArgs[0])),
                  lStandin.Program());
        EXPECT_EQ(QString::fromStdWString(lArgs[1]), QString::fromStdString(lAddresses[i]));
    }
}

// What ping.exe would read as an option ("-t" pings for ever) or what would
// split or end the argument is refused before anything starts.
TEST(TPingWindowsRun, AnAddressThatCouldReadAsAnOptionIsRefused) {
    TPingStandin lStandin;
    lStandin.Script({"note " + lStandin.NoteFile(), "exit 0"});
    for (const std::string& lAddress :
         std::vector<std::string>{"-t", "/t", "-n 100 127.0.0.1", "127.0.0.1 -t", "\"127.0.0.1",
                                  "127.0.0.1\" -t", "127.0.0.1\t-t", "127.0.0.1\r\n",
                                  std::string("127.0.0.1\0-t", 12), "a\x7f", "\xff\xfe", ""}) {
        SCOPED_TRACE(lAddress);
        const platform::TPingRun lRun = platform::runPing(lAddress, {}, OptionsFor(lStandin));
        EXPECT_EQ(lRun.status, platform::TPingStatus::Unavailable);
        EXPECT_NE(lRun.error.find("адрес"), std::string::npos) << lRun.error;
        EXPECT_EQ(lRun.report, "");
    }
    EXPECT_EQ(lStandin.Notes(), QStringList());
}

// Not there, or no program Windows can run: ping cannot run here.
TEST(TPingWindowsRun, AProgramThatCannotStartIsUnavailable) {
    testsupport::TTempDir lDir;
    lDir.Write(QStringLiteral("not-a-program.exe"), "MZ but nothing else");
    for (const QString& lProgram : {lDir.File(QStringLiteral("no-such-ping.exe")),
                                    lDir.File(QStringLiteral("not-a-program.exe")), lDir.Path()}) {
        SCOPED_TRACE(lProgram.toStdString());
        platform::TPingOptions lOptions;
        lOptions.program = lProgram.toStdString();
        const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, lOptions);
        EXPECT_EQ(lRun.status, platform::TPingStatus::Unavailable) << lRun.error;
        EXPECT_NE(lRun.error.find(lOptions.program), std::string::npos) << lRun.error;
        EXPECT_EQ(lRun.report, "");
    }
}

// Windows' ping ends with 0 when a reply came and 1 otherwise; a crash's
// status is no answer of ping's.
TEST(TPingWindowsRun, TheExitCodeIsReportedAndACrashIsAFailure) {
    TPingStandin lStandin;
    const struct {
        const char* Code;
        platform::TPingStatus Status;
        int ExitCode;
    } lCases[] = {{"0", platform::TPingStatus::Finished, 0},
                  {"1", platform::TPingStatus::Finished, 1},
                  {"2", platform::TPingStatus::Finished, 2},
                  {"-1073741819", platform::TPingStatus::Failed, -1}}; // 0xC0000005
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Code);
        lStandin.Script({QStringLiteral("exit ") + lCase.Code});
        const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, OptionsFor(lStandin));
        EXPECT_EQ(lRun.status, lCase.Status) << lRun.error;
        EXPECT_EQ(lRun.exitCode, lCase.ExitCode);
        if (lCase.Status == platform::TPingStatus::Failed) {
            EXPECT_NE(lRun.error.find("0xC0000005"), std::string::npos) << lRun.error;
        }
    }
}

TEST(TPingWindowsRun, ErrorOutputComesThroughTheSamePipe) {
    TPingStandin lStandin;
    lStandin.Script({"print " + lStandin.Report("Pinging 127.0.0.1 with 32 bytes of data:\r\n"),
                     "stderr PING: transmit failed. General failure.", "exit 1"});
    const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, OptionsFor(lStandin));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_EQ(lRun.report, "Pinging 127.0.0.1 with 32 bytes of data:\r\n"
                           "PING: transmit failed. General failure.\r\n");
}

// Megabytes of output: the pipe never fills up and stalls the child, and
// what is kept is bounded but holds both ends.
TEST(TPingWindowsRun, AFloodIsDrainedAndCapped) {
    TPingStandin lStandin;
    lStandin.Script({"flood 3000000", "exit 0"});
    const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, OptionsFor(lStandin));
    ASSERT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_LE(lRun.report.size(), platform::kPingReportCap + 200);
    EXPECT_EQ(lRun.report.rfind("FLOOD-HEAD\r\n", 0), 0u);
    EXPECT_TRUE(lRun.report.ends_with("FLOOD-TAIL\r\n"));
}

// A ping that hangs is killed at the bound; one given up by its caller (the
// program is closing), or whose caller's loop throws, at once. Each is given
// up only once it runs and has printed its header.
TEST(TPingWindowsRun, AHangingPingIsKilledAtTheBoundAndAGivenUpOneAtOnce) {
    TPingStandin lStandin;
    lStandin.Script({"print " + lStandin.Report("Pinging 127.0.0.1 with 32 bytes of data:\r\n"),
                     "note " + lStandin.NoteFile(), "wait 60000"});
    const auto lRunning = [&lStandin](qsizetype aRuns) {
        return lStandin.Notes().size() >= 2 * aRuns;
    };
    const struct {
        const char* Name;
        int KillAfterSecs;
        bool GiveUp;
        platform::TPingStatus Status;
        std::chrono::seconds Within;
    } lCases[] = {
        {"the bound", 2, false, platform::TPingStatus::Killed, 10s},
        {"given up", 30, true, platform::TPingStatus::Cancelled, 5s},
    };
    qsizetype lRuns = 0;
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        ++lRuns;
        const auto lStart = TSteadyClock::now();
        const platform::TPingRun lRun = platform::runPing(
            "127.0.0.1", [&] { return !lCase.GiveUp || !lRunning(lRuns); },
            OptionsFor(lStandin, lCase.KillAfterSecs));
        EXPECT_EQ(lRun.status, lCase.Status);
        EXPECT_FALSE(lRun.error.empty());
        EXPECT_EQ(lRun.report, "Pinging 127.0.0.1 with 32 bytes of data:\r\n");
        EXPECT_LT(TSteadyClock::now() - lStart, lCase.Within);
        ASSERT_TRUE(lRunning(lRuns));
        EXPECT_FALSE(ProcessRuns(lStandin.Notes().last())) << "ping still runs";
    }

    ++lRuns;
    const auto lStart = TSteadyClock::now();
    EXPECT_THROW(platform::runPing(
                     "127.0.0.1",
                     [&]() -> bool {
                         if (lRunning(lRuns))
                             throw std::runtime_error("pump");
                         return true;
                     },
                     OptionsFor(lStandin)),
                 std::runtime_error);
    EXPECT_LT(TSteadyClock::now() - lStart, 5s);
    ASSERT_TRUE(lRunning(lRuns));
    EXPECT_FALSE(ProcessRuns(lStandin.Notes().last())) << "ping still runs";
}

TEST(TPingWindowsRun, ThePumpRunsWhileWaiting) {
    TPingStandin lStandin;
    lStandin.Script({"wait 1000", "exit 0"});
    std::vector<TSteadyClock::time_point> lPumps;
    const auto lStart = TSteadyClock::now();
    const platform::TPingRun lRun = platform::runPing(
        "127.0.0.1",
        [&lPumps] {
            lPumps.push_back(TSteadyClock::now());
            return true;
        },
        OptionsFor(lStandin));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Finished);
    // Slices are 100 ms; a loaded machine may stretch one, so the bound is
    // loose: what must never happen is a wait without pumping.
    ASSERT_GE(lPumps.size(), 5u);
    auto lLast = lStart;
    for (const auto& lPump : lPumps) {
        EXPECT_LT(lPump - lLast, 2000ms);
        lLast = lPump;
    }
}

// Only the pipe's write end goes to ping: a handle of this process that
// other children may inherit does not.
TEST(TPingWindowsRun, PingInheritsNoOtherHandle) {
    SECURITY_ATTRIBUTES lInheritable{sizeof lInheritable, nullptr, TRUE};
    HANDLE lEvent = ::CreateEventW(&lInheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(lEvent, nullptr);
    TPingStandin lStandin;
    lStandin.Script({QStringLiteral("inherited %1").arg(quintptr(lEvent), 0, 16), "exit 0"});
    const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, OptionsFor(lStandin));
    ::CloseHandle(lEvent);
    EXPECT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_EQ(lRun.report, "not inherited\r\n");
}

// No ping.exe lies beside this test: the system folder's is taken, though
// the current folder and PATH offer another.
TEST(TPingWindowsFind, TheSystemFolderNeverTheCurrentFolderOrPath) {
    wchar_t lSystem[MAX_PATH];
    const UINT lLength = ::GetSystemDirectoryW(lSystem, MAX_PATH);
    ASSERT_GT(lLength, 0u);
    const QString lExpected =
        QDir::fromNativeSeparators(QString::fromWCharArray(lSystem, int(lLength))) +
        QStringLiteral("/ping.exe");
    ASSERT_TRUE(QFile::exists(lExpected));

    TPingStandin lOffered;
    const QString lOfferedFolder = QFileInfo(lOffered.Program()).absolutePath();
    const QString lOldCwd = QDir::currentPath();
    const QByteArray lOldPath = qgetenv("PATH");
    ASSERT_TRUE(QDir::setCurrent(lOfferedFolder));
    qputenv("PATH", QDir::toNativeSeparators(lOfferedFolder).toUtf8() + ';' + lOldPath);

    const std::string lFound = platform::findPingProgram();

    qputenv("PATH", lOldPath);
    QDir::setCurrent(lOldCwd);
    EXPECT_EQ(QString::fromStdString(lFound).toLower(), lExpected.toLower());
}

} // namespace
