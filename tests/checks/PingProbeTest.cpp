// The probe end to end with the real ping: loopback answers, a network
// namespace without a network does not, and a broken mechanism is told apart;
// and each report of the classifier's table through a stand-in ping.
#include "checks/PingReports.h"
#include "checks/uPing64.h"
#include "support/DelayedEchoLink.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

// One probe to its verdict; the test's thread processes events meanwhile,
// as the window's message loop does.
bool TryPing(TPing& aProbe) {
    EXPECT_TRUE(aProbe.Start());
    EXPECT_TRUE(testsupport::ProcessEventsUntilIdle(aProbe)) << "the probe did not end";
    return aProbe.IsPingOnPC();
}

const QString kConnected = QStringLiteral("Internet. Интернет подключён.");
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kNoAddress = QStringLiteral("Internet. Ошибка! IP Адрес не задан!");
const QString kMechanismError = QStringLiteral("Internet. Ошибка в работе механизма пинга.");
const QString kCannotRun = QStringLiteral("Internet. Проверка не выполнена: ");

TEST(TPingLoopback, LoopbackIsConnectedWhileTimersKeepFiring) {
    int lTicks = 0;
    QTimer lTimer;
    QObject::connect(&lTimer, &QTimer::timeout, [&lTicks] { ++lTicks; });
    lTimer.start(20);

    TPing lProbe(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(lProbe.PingLog().isEmpty());
    EXPECT_FALSE(lProbe.IsPingOnPC());

    EXPECT_TRUE(TryPing(lProbe));
    EXPECT_TRUE(lProbe.IsPingOnPC());
    EXPECT_EQ(lProbe.PingLog(), kConnected);
    EXPECT_EQ(lProbe.IPAdress(), QStringLiteral("127.0.0.1"));
    // Four echo requests a second apart: the timer had three seconds to fire.
    EXPECT_GE(lTicks, 10);
}

TEST(TPingNoNetwork, LoopbackDownIsNotConnected) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    TPing lProbe(QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(TryPing(lProbe));
    EXPECT_FALSE(lProbe.IsPingOnPC());
    EXPECT_EQ(lProbe.PingLog(), kNotConnected);
}

// The Windows utility waits 4 s for each reply, and so must the probe: a slow
// link that answers is connected, even when only its last reply is slow
// (iputils run with -c 4 would give that one twice the slowest reply so far);
// one that never answers fails once a request has waited its 4 s, and no
// further request is sent.
TEST(TPingDelayedLink, SlowRepliesPassAndMissingRepliesFail) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    const struct {
        const char* Name;
        std::vector<int> DelaysMs;
        bool Connected;
        int Requests;
        int AtLeastMs;
    } lCases[] = {
        {"replies after 1.5 s", {1500}, true, 4, 3000},
        {"replies after 3.5 s", {3500}, true, 4, 3000},
        {"the fourth reply after 2 s", {100, 100, 100, 2000}, true, 4, 3000},
        {"no replies", {-1}, false, 1, 3500},
        {"the fourth lost", {100, 100, 100, -1}, false, 4, 6500},
    };
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        testsupport::TDelayedEchoLink lLink(lCase.DelaysMs);
        if (!lLink.IsUp())
            GTEST_SKIP() << "no TUN device here: " << lLink.Error().toStdString();
        TPing lProbe(lLink.PeerAddress());
        QElapsedTimer lClock;
        lClock.start();

        EXPECT_EQ(TryPing(lProbe), lCase.Connected);

        EXPECT_EQ(lProbe.PingLog(), lCase.Connected ? kConnected : kNotConnected);
        EXPECT_EQ(lLink.Requests(), lCase.Requests);
        EXPECT_GE(lClock.elapsed(), lCase.AtLeastMs) << "a request did not wait its turn";
    }
}

// Without the right to open an ICMP socket the utility cannot send at all:
// a fault of the mechanism, not a lost internet. A copy of ping carries no
// file capabilities, and this namespace allows no unprivileged ICMP sockets.
TEST(TPingNoNetwork, NoSocketPermissionIsAMechanismError) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    QFile lGroupRange(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!lGroupRange.open(QIODevice::WriteOnly) || lGroupRange.write("1 0\n") < 0)
        GTEST_SKIP() << "cannot forbid ICMP datagram sockets here";
    lGroupRange.close();
    const QString lSetpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (lSetpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    testsupport::TTempDir lDir;
    const QString lCopy = lDir.File(QStringLiteral("ping"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(platform::findPingProgram()), lCopy));
    platform::TPingOptions lOptions;
    lOptions.program =
        lDir.WriteExecutable(QStringLiteral("ping-without-raw-sockets"),
                             "#!/bin/sh\nexec '" + lSetpriv.toUtf8() +
                                 "' --bounding-set=-net_raw -- '" + lCopy.toUtf8() + "' \"$@\"\n")
            .toStdString();
    const platform::TPingRun lRun = platform::runPing("127.0.0.1", {}, lOptions);
    ASSERT_NE(lRun.report.find("Operation not permitted"), std::string::npos) << lRun.report;

    TPing lProbe(QStringLiteral("127.0.0.1"), lOptions);
    EXPECT_FALSE(TryPing(lProbe));
    EXPECT_EQ(lProbe.PingLog(), kMechanismError);
}

// Run without a network so that no name lookup can leave the machine.
TEST(TPingNoNetwork, OptionLikeAddressIsLookedUpAsAName) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    QElapsedTimer lClock;
    lClock.start();
    const platform::TPingRun lRun = platform::runPing("-f", {});
    EXPECT_EQ(lRun.status, platform::TPingStatus::Finished) << lRun.error;
    EXPECT_EQ(lRun.report.rfind("ping: -f: ", 0), 0u) << lRun.report;
    EXPECT_EQ(lRun.report.find("usage"), std::string::npos) << lRun.report;
    EXPECT_LT(lClock.elapsed(), 5000);

    // So the probe never gives ping such an address: it would report the
    // internet lost for a typo, and a reboot mends no typo.
    TPing lProbe(QStringLiteral("-f"));
    EXPECT_FALSE(TryPing(lProbe));
    EXPECT_TRUE(lProbe.WasUnavailable());
    EXPECT_TRUE(lProbe.PingLog().startsWith(kCannotRun + "адрес «-f» не передан ping"))
        << lProbe.PingLog().toStdString();
}

class TPingMechanism : public ::testing::Test {
  protected:
    platform::TPingOptions Program(const QString& aPath) const {
        platform::TPingOptions lOptions;
        lOptions.program = aPath.toStdString();
        lOptions.killAfterSecs = 1;
        lOptions.count = 1; // one run tells how a run is read
        return lOptions;
    }
    // Each stand-in gets a file of its own: cases may be set up before any runs.
    platform::TPingOptions Script(const QByteArray& aBody) {
        const QString lName = QStringLiteral("ping%1").arg(++FScripts);
        return Program(FDir.WriteExecutable(lName, "#!/bin/sh\n" + aBody + "\n"));
    }

    testsupport::TTempDir FDir;
    int FScripts = 0;
};

TEST_F(TPingMechanism, EmptyAddressStartsNothing) {
    const platform::TPingOptions lMarker = Script("touch '" + FDir.File("started").toUtf8() + "'");
    for (const QString& lAddress : {QString(), QStringLiteral("  "), QStringLiteral("\t\r\n")}) {
        TPing lProbe(lAddress, lMarker);
        EXPECT_FALSE(TryPing(lProbe));
        EXPECT_FALSE(lProbe.IsPingOnPC());
        EXPECT_TRUE(lProbe.WasUnavailable());
        EXPECT_EQ(lProbe.PingLog(), kNoAddress);
    }
    EXPECT_FALSE(FDir.Exists("started"));
}

// What ping would take for an option, or a name no host can have, is
// refused on both systems alike before anything starts: the probe cannot
// run until the owner mends the address.
TEST_F(TPingMechanism, AnAddressPingMustNotBeGivenStartsNothing) {
    const platform::TPingOptions lMarker = Script("touch '" + FDir.File("started").toUtf8() + "'");
    for (const QString& lAddress :
         {QStringLiteral("-t"), QStringLiteral("/t"), QStringLiteral("-n 100 127.0.0.1"),
          QStringLiteral("127.0.0.1 -t"), QStringLiteral("\"127.0.0.1"),
          QStringLiteral("127.0.0.1\t-t"), QStringLiteral("a\x7f")}) {
        SCOPED_TRACE(lAddress.toStdString());
        TPing lProbe(lAddress, lMarker);
        EXPECT_FALSE(TryPing(lProbe));
        EXPECT_FALSE(lProbe.IsPingOnPC());
        EXPECT_TRUE(lProbe.WasUnavailable());
        EXPECT_TRUE(lProbe.PingLog().startsWith(kCannotRun + "адрес «" + lAddress + "»"))
            << lProbe.PingLog().toStdString();
    }
    EXPECT_FALSE(FDir.Exists("started"));
    // A name or an address of any other form is ping's to judge.
    for (const QString& lAddress : {QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                                    QStringLiteral("rig-01.local"), QStringLiteral("пример.рф")}) {
        TPing lProbe(lAddress, lMarker);
        TryPing(lProbe);
        EXPECT_FALSE(lProbe.WasUnavailable()) << lAddress.toStdString();
    }
    EXPECT_TRUE(FDir.Exists("started"));
}

TEST_F(TPingMechanism, BlanksAroundTheAddressAreDropped) {
    TPing lProbe(QStringLiteral(" 198.51.100.7\r\n"),
                 Script("[ \"$6\" = 198.51.100.7 ] && "
                        "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'"));
    EXPECT_TRUE(TryPing(lProbe));
    EXPECT_EQ(lProbe.IPAdress(), QStringLiteral(" 198.51.100.7\r\n"));
}

TEST_F(TPingMechanism, BrokenPingIsAMechanismError) {
    FDir.Write("not-executable", "#!/bin/sh\necho 'PING 127.0.0.1 (127.0.0.1)'\n");
    // A ping that cannot run at all says why: the probe gives no verdict.
    const struct {
        const char* Name;
        platform::TPingOptions Options;
        bool Started;
    } lCases[] = {
        {"missing", Program(FDir.File("no-such-ping")), false},
        {"not executable", Program(FDir.File("not-executable")), false},
        {"a folder", Program(FDir.Path()), false},
        {"never ends",
         Script("echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\nexec sleep 60"), true},
        {"killed by a signal",
         Script("echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\nkill -9 $$"), true},
    };
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        TPing lProbe(QStringLiteral("127.0.0.1"), lCase.Options);
        EXPECT_FALSE(TryPing(lProbe));
        EXPECT_FALSE(lProbe.IsPingOnPC());
        EXPECT_EQ(lProbe.WasUnavailable(), !lCase.Started);
        if (lCase.Started) {
            EXPECT_EQ(lProbe.PingLog(), kMechanismError);
        } else {
            EXPECT_TRUE(lProbe.PingLog().startsWith(kCannotRun)) << lProbe.PingLog().toStdString();
            EXPECT_TRUE(lProbe.PingLog().contains(QString::fromStdString(lCase.Options.program)));
        }
    }
}

// A report longer than what is kept of it: both its header and its closing
// statistics still decide.
TEST_F(TPingMechanism, VeryLongReportKeepsHeaderAndStatistics) {
    const QByteArray lBody =
        "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'\n"
        "yes '64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.2 ms' | head -n 100000\n"
        "echo '--- 198.51.100.7 ping statistics ---'\n"
        "echo 'SENT packets transmitted, 100000 received, time 1ms'";
    TPing lClean(QStringLiteral("198.51.100.7"),
                 Script(QByteArray(lBody).replace("SENT", "100000")));
    EXPECT_TRUE(TryPing(lClean));
    TPing lLossy(QStringLiteral("198.51.100.7"),
                 Script(QByteArray(lBody).replace("SENT", "100001")));
    EXPECT_FALSE(TryPing(lLossy));
    EXPECT_EQ(lLossy.PingLog(), kNotConnected);
}

// The probe as a caller on an event loop sees it: Start returns while ping
// runs, the verdict comes back later on the caller's thread, and a probe
// can be given up at any time. The stand-ins say when they run and wait for
// the test to let them answer.
class TPingUnderWay : public ::testing::Test {
  protected:
    // A stand-in that notes its pid, prints a report header and then waits
    // for the file "go" before it ends with aEnd.
    platform::TPingOptions Gated(const QByteArray& aEnd) const {
        const QByteArray lDir = FDir.Path().toUtf8();
        platform::TPingOptions lOptions;
        lOptions.program =
            FDir.WriteExecutable("ping",
                                 "#!/bin/sh\necho $$ > '" + lDir +
                                     "/pid'\n"
                                     "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of "
                                     "data.'\nuntil [ -e '" +
                                     lDir + "/go' ]; do sleep 0.02; done\n" + aEnd + "\n")
                .toStdString();
        lOptions.count = 1;
        return lOptions;
    }
    bool WaitForPing() const {
        return testsupport::ProcessEventsUntil([this] { return FDir.Read("pid").endsWith('\n'); });
    }
    pid_t PingPid() const { return pid_t(FDir.Read("pid").trimmed().toInt()); }
    void LetPingAnswer() const { FDir.Write("go", ""); }

    testsupport::TTempDir FDir;
};

TEST_F(TPingUnderWay, StartReturnsWhilePingRunsAndTheVerdictComesOnTheCallersThread) {
    TPing lProbe(QStringLiteral("198.51.100.7"), Gated("echo '1 packets transmitted, 1 received'"));
    int lCalls = 0;
    QThread* lCalledOn = nullptr;
    ASSERT_TRUE(lProbe.Start([&] {
        ++lCalls;
        lCalledOn = QThread::currentThread();
    }));
    EXPECT_TRUE(lProbe.Busy());

    ASSERT_TRUE(WaitForPing());
    EXPECT_EQ(::kill(PingPid(), 0), 0) << "ping is not running";
    EXPECT_TRUE(lProbe.Busy());
    EXPECT_EQ(lCalls, 0);
    EXPECT_TRUE(lProbe.PingLog().isEmpty());

    LetPingAnswer();
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(lProbe));
    EXPECT_EQ(lCalls, 1);
    EXPECT_EQ(lCalledOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(lProbe.IsPingOnPC());
    EXPECT_EQ(lProbe.PingLog(), kConnected);
    EXPECT_FALSE(lProbe.WasCancelled());
}

TEST_F(TPingUnderWay, ASecondStartWhileOneRunsStartsNothing) {
    TPing lProbe(QStringLiteral("198.51.100.7"), Gated("echo '1 packets transmitted, 1 received'"));
    int lCalls = 0;
    ASSERT_TRUE(lProbe.Start([&] { ++lCalls; }));
    ASSERT_TRUE(WaitForPing());
    EXPECT_FALSE(lProbe.Start([&] { lCalls += 100; }));
    LetPingAnswer();
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(lProbe));
    EXPECT_EQ(lCalls, 1);
    EXPECT_TRUE(lProbe.IsPingOnPC());

    // Once it is over, the probe can run again.
    QFile::remove(FDir.File("pid"));
    ASSERT_TRUE(lProbe.Start([&] { ++lCalls; }));
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(lProbe));
    EXPECT_EQ(lCalls, 2);
    EXPECT_TRUE(lProbe.IsPingOnPC());
}

// The verdict of a missing address needs no ping: it is in when Start returns.
TEST_F(TPingUnderWay, WithoutAnAddressTheVerdictIsInAtOnce) {
    TPing lProbe(QStringLiteral(" "), Gated(""));
    int lCalls = 0;
    ASSERT_TRUE(lProbe.Start([&] { ++lCalls; }));
    EXPECT_EQ(lCalls, 1);
    EXPECT_FALSE(lProbe.Busy());
    EXPECT_EQ(lProbe.PingLog(), kNoAddress);
    EXPECT_FALSE(FDir.Exists("pid"));
}

// Given up (the program is closing): ping is killed at once, reaped, and
// the probe ends with no verdict at all.
TEST_F(TPingUnderWay, CancelKillsPingAtOnceAndGivesNoVerdict) {
    TPing lProbe(QStringLiteral("198.51.100.7"), Gated(""));
    int lCalls = 0;
    ASSERT_TRUE(lProbe.Start([&] { ++lCalls; }));
    ASSERT_TRUE(WaitForPing());
    const pid_t lPing = PingPid();
    ASSERT_GT(lPing, 0);
    QElapsedTimer lClock;
    lClock.start();

    lProbe.Cancel();
    EXPECT_EQ(lCalls, 0) << "the verdict comes from the event loop, not from Cancel";
    ASSERT_TRUE(testsupport::ProcessEventsUntilIdle(lProbe));

    EXPECT_LT(lClock.elapsed(), 5000);
    EXPECT_EQ(lCalls, 1);
    EXPECT_TRUE(lProbe.WasCancelled());
    EXPECT_FALSE(lProbe.IsPingOnPC());
    EXPECT_TRUE(lProbe.PingLog().isEmpty());
    EXPECT_NE(::kill(lPing, 0), 0) << "ping still runs or was left unreaped";
}

// A probe that goes while ping runs (the window destroyed) takes ping with it.
TEST_F(TPingUnderWay, DestroyingABusyProbeKillsPing) {
    auto lProbe =
        std::make_unique<TPing>(QStringLiteral("198.51.100.7"), Gated("echo never answered"));
    int lCalls = 0;
    ASSERT_TRUE(lProbe->Start([&] { ++lCalls; }));
    ASSERT_TRUE(WaitForPing());
    const pid_t lPing = PingPid();
    QElapsedTimer lClock;
    lClock.start();

    lProbe.reset();

    EXPECT_LT(lClock.elapsed(), 5000);
    EXPECT_NE(::kill(lPing, 0), 0) << "ping still runs or was left unreaped";
    // The worker is gone: whatever it could have posted is in the queue now.
    QCoreApplication::processEvents();
    EXPECT_EQ(lCalls, 0);
}

// Each report of the classifier's table printed by a stand-in ping program,
// through the probe: the verdict it must give.
class TPingProbeTable : public ::testing::TestWithParam<pingreports::TReportCase> {};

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
