// Running the ping program: how it is started, how its report is read and
// that every run is reaped and closes its pipes, whatever happens.
#include "platform/Ping.h"
#include "support/TestSupport.h"

#include <QDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TSteadyClock = std::chrono::steady_clock;

int OpenFdCount() {
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
}

// Sets an environment variable for one test.
class TEnvOverride {
  public:
    TEnvOverride(const char* aName, const QByteArray& aValue)
        : FName(aName), FHad(qEnvironmentVariableIsSet(aName)), FOld(qgetenv(aName)) {
        qputenv(aName, aValue);
    }
    ~TEnvOverride() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

  private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// Every run, however it ends, leaves no child behind and no descriptor open.
class TPingRunTest : public ::testing::Test {
  protected:
    void SetUp() override { FOpenFds = OpenFdCount(); }
    void TearDown() override {
        int lStatus = 0;
        EXPECT_EQ(::waitpid(-1, &lStatus, WNOHANG), -1) << "a child was left unreaped";
        EXPECT_EQ(OpenFdCount(), FOpenFds) << "a descriptor was left open";
    }

    // A ping of its own, run once unless aRequests says otherwise.
    platform::TPingOptions Script(const QByteArray& aBody, int aKillAfterSecs = 30,
                                  int aRequests = 1) const {
        platform::TPingOptions lOptions;
        lOptions.program = FDir.WriteExecutable("ping", "#!/bin/sh\n" + aBody + "\n").toStdString();
        lOptions.killAfterSecs = aKillAfterSecs;
        lOptions.count = aRequests;
        return lOptions;
    }

    testsupport::TTempDir FDir;
    int FOpenFds = 0;
};

// The address is one argument after "--", whatever it looks like, and the
// report comes untranslated.
TEST_F(TPingRunTest, AddressIsOneArgumentAfterTheOptions) {
    TEnvOverride lLocale("LC_ALL", "ru_RU.UTF-8");
    const platform::TPingOptions lOptions =
        Script("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo \"LC_ALL=$LC_ALL\"");
    for (const std::string lAddress :
         {"127.0.0.1", "-f", "--help", "127.0.0.1; touch pwned", "$(touch pwned)", "a b\tc", ""}) {
        SCOPED_TRACE(lAddress);
        const platform::TPingRun lRun = platform::runPing(lAddress, {}, lOptions);
        EXPECT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
        EXPECT_EQ(lRun.exitCode, 0);
        EXPECT_EQ(lRun.report, "[-c]\n[1]\n[-W]\n[4]\n[--]\n[" + lAddress + "]\nLC_ALL=C\n");
    }
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
}

// Each request is a run of its own, a second after the one before; the first
// that fails ends the probe, and the report holds every run's in order.
TEST_F(TPingRunTest, EachRequestIsARunOfItsOwnUntilOneFails) {
    const QByteArray lDir = FDir.Path().toUtf8();
    const struct {
        const char* Name;
        int FailingRun; // 0: none fails
        int Runs;
        int ExitCode;
    } lCases[] = {
        {"all answered", 0, 4, 0}, {"the third lost", 3, 3, 1}, {"the first lost", 1, 1, 1}};
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        QFile::remove(FDir.File("count"));
        QFile::remove(FDir.File("starts"));
        const auto lStart = TSteadyClock::now();
        const platform::TPingRun lRun = platform::runPing(
            "10.0.0.1", [] { return true; },
            Script("n=$(cat " + lDir + "/count 2>/dev/null || echo 0); n=$((n+1)); echo $n >" +
                       lDir + "/count\ndate +%s%N >>" + lDir + "/starts\necho \"run $n: $*\"\n" +
                       "[ $n -ne " + QByteArray::number(lCase.FailingRun) + " ]",
                   30, 4));
        EXPECT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
        EXPECT_EQ(lRun.exitCode, lCase.ExitCode);
        std::string lExpected;
        for (int i = 1; i <= lCase.Runs; ++i)
            lExpected += "run " + std::to_string(i) + ": -c 1 -W 4 -- 10.0.0.1\n";
        EXPECT_EQ(lRun.report, lExpected);
        // Starts a second apart, as the utility sends its requests.
        const QList<QByteArray> lStarts = FDir.Read("starts").trimmed().split('\n');
        ASSERT_EQ(lStarts.size(), lCase.Runs);
        for (int i = 1; i < lStarts.size(); ++i)
            EXPECT_GE(lStarts[i].toLongLong() - lStarts[i - 1].toLongLong(), 900'000'000LL);
        EXPECT_LT(TSteadyClock::now() - lStart, 10s);
    }
}

// The bound holds for the whole probe, not for each run: runs of 1.5 s each
// under a bound of 2 s end in the second run.
TEST_F(TPingRunTest, TheBoundHoldsForAllRunsTogether) {
    const auto lStart = TSteadyClock::now();
    const platform::TPingRun lRun =
        platform::runPing("127.0.0.1", {}, Script("echo run\nexec sleep 1.5", 2, 4));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Killed);
    EXPECT_EQ(lRun.report, "run\nrun\n");
    EXPECT_LT(TSteadyClock::now() - lStart, 5s);
}

TEST_F(TPingRunTest, ErrorOutputFollowsStandardOutput) {
    const platform::TPingRun lRun =
        platform::runPing("127.0.0.1", {},
                          Script("echo 'ping: connect: Network is unreachable' >&2\nsleep 0.2\n"
                                 "echo 'PING line'\nexit 2"));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Finished);
    EXPECT_EQ(lRun.exitCode, 2);
    EXPECT_EQ(lRun.report, "PING line\nping: connect: Network is unreachable\n");
}

// Megabytes on both pipes at once: neither pipe may fill up and stall the
// child, and what is kept is bounded but holds both ends of each stream.
TEST_F(TPingRunTest, FloodOnBothPipesIsDrainedAndCapped) {
    const platform::TPingRun lRun = platform::runPing(
        "127.0.0.1", {},
        Script("(echo ERR-HEAD; yes err-filler | head -n 400000; echo ERR-TAIL) >&2 &\n"
               "echo OUT-HEAD; yes out-filler | head -n 400000; echo OUT-TAIL\nwait"));
    ASSERT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_LE(lRun.report.size(), platform::kPingReportCap + 200);
    EXPECT_EQ(lRun.report.rfind("OUT-HEAD\n", 0), 0u);
    const std::size_t lOutTail = lRun.report.find("OUT-TAIL\n");
    const std::size_t lErrHead = lRun.report.find("ERR-HEAD\n");
    ASSERT_NE(lOutTail, std::string::npos);
    ASSERT_NE(lErrHead, std::string::npos);
    EXPECT_LT(lOutTail, lErrHead);
    EXPECT_TRUE(lRun.report.ends_with("ERR-TAIL\n"));
}

// A ping that hangs is killed at the bound, together with anything it
// started that still holds the pipes.
TEST_F(TPingRunTest, HangingPingIsKilledWithItsHelpers) {
    const auto lStart = TSteadyClock::now();
    const platform::TPingRun lRun =
        platform::runPing("127.0.0.1", {}, Script("sleep 60 &\necho $!\nexec sleep 60", 2));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Killed);
    EXPECT_FALSE(lRun.error.empty());
    EXPECT_LT(TSteadyClock::now() - lStart, 10s);

    const pid_t lHelper = std::atoi(lRun.report.c_str());
    ASSERT_GT(lHelper, 0) << lRun.report;
    // Killed helpers are reparented; until their new parent reaps them they
    // are zombies, which no longer hold anything.
    const QString lStat = QStringLiteral("/proc/%1/stat").arg(lHelper);
    for (int i = 0; i < 50 && QFile::exists(lStat); ++i) {
        QFile lFile(lStat);
        if (lFile.open(QIODevice::ReadOnly) && lFile.readAll().contains(") Z "))
            break;
        std::this_thread::sleep_for(20ms);
    }
    QFile lFile(lStat);
    if (lFile.open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(lFile.readAll().contains(") Z ")) << "helper still running";
    }
}

TEST_F(TPingRunTest, PingEndedBySignalIsAFailure) {
    const platform::TPingRun lRun =
        platform::runPing("127.0.0.1", {}, Script("echo 'PING line'\nkill -9 $$"));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Failed);
    EXPECT_NE(lRun.error.find("сигналом 9"), std::string::npos) << lRun.error;
}

// A program that is not there or cannot be run at all: ping cannot run
// here, which a reboot does not mend.
TEST_F(TPingRunTest, ProgramThatCannotStart) {
    FDir.Write("not-executable", "#!/bin/sh\necho PING\n");
    for (const QString& lProgram :
         {FDir.File("no-such-ping"), FDir.File("not-executable"), FDir.Path()}) {
        SCOPED_TRACE(lProgram.toStdString());
        platform::TPingOptions lOptions;
        lOptions.program = lProgram.toStdString();
        const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, lOptions);
        EXPECT_EQ(lRun.status, platform::TPingStatus::Unavailable);
        EXPECT_NE(lRun.error.find(lOptions.program), std::string::npos) << lRun.error;
        EXPECT_TRUE(lRun.report.empty());
    }
}

TEST_F(TPingRunTest, PumpRunsWhileWaiting) {
    std::vector<TSteadyClock::time_point> lPumps;
    const auto lStart = TSteadyClock::now();
    const platform::TPingRun lRun = platform::runPing(
        "127.0.0.1",
        [&lPumps] {
            lPumps.push_back(TSteadyClock::now());
            return true;
        },
        Script("sleep 1"));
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

// The caller's event loop may throw; the child is still killed and reaped
// (checked by the fixture).
TEST_F(TPingRunTest, ThrowingPumpStillReapsTheChild) {
    const auto lStart = TSteadyClock::now();
    EXPECT_THROW(
        platform::runPing(
            "127.0.0.1", []() -> bool { throw std::runtime_error("pump"); }, Script("sleep 60")),
        std::runtime_error);
    EXPECT_LT(TSteadyClock::now() - lStart, 5s);
}

// A caller that gives up the wait (the program is closing) does not wait for
// ping: it is killed at once and the run says it was cancelled.
TEST_F(TPingRunTest, GivingUpTheWaitKillsPingAtOnce) {
    const auto lStart = TSteadyClock::now();
    const platform::TPingRun lRun = platform::runPing(
        "127.0.0.1", [&lStart] { return TSteadyClock::now() - lStart < 300ms; },
        Script("echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\nexec sleep 60"));
    EXPECT_EQ(lRun.status, platform::TPingStatus::Cancelled);
    EXPECT_FALSE(lRun.error.empty());
    EXPECT_LT(TSteadyClock::now() - lStart, 5s);
}

TEST(TFindPingProgram, SearchesAbsolutePathEntriesThenSystemPlaces) {
    testsupport::TTempDir lEmpty;
    testsupport::TTempDir lWithPing;
    const QString lFake = lWithPing.WriteExecutable("ping", "#!/bin/sh\n");
    const QString lOldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(lWithPing.Path()));
    {
        TEnvOverride lPath("PATH",
                           ".:" + lEmpty.Path().toUtf8() + "::" + lWithPing.Path().toUtf8());
        EXPECT_EQ(platform::findPingProgram(), lFake.toStdString());
    }
    {
        // The working folder's ping is never taken, though PATH names it.
        TEnvOverride lPath("PATH", ".:" + lEmpty.Path().toUtf8());
        const std::string lFound = platform::findPingProgram();
        EXPECT_NE(lFound, lFake.toStdString());
        if (QFile::exists("/usr/bin/ping")) {
            EXPECT_EQ(lFound, "/usr/bin/ping");
        }
    }
    QDir::setCurrent(lOldCwd);
}

} // namespace
