// The probe end to end with the real ping: loopback answers, a network
// namespace without a network does not, and a broken mechanism is told apart.
#include "checks/uPing64.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kConnected = QStringLiteral("Internet. Интернет подключён.");
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kNoAddress = QStringLiteral("Internet. Ошибка! IP Адрес не задан!");
const QString kMechanismError = QStringLiteral("Internet. Ошибка в работе механизма пинга.");

TEST(TPingLoopback, LoopbackIsConnectedWhileTimersKeepFiring) {
    int lTicks = 0;
    QTimer lTimer;
    QObject::connect(&lTimer, &QTimer::timeout, [&lTicks] { ++lTicks; });
    lTimer.start(20);

    TPing lProbe(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(lProbe.PingLog().isEmpty());
    EXPECT_FALSE(lProbe.IsPingOnPC());

    EXPECT_TRUE(lProbe.TryPing());
    EXPECT_TRUE(lProbe.IsPingOnPC());
    EXPECT_EQ(lProbe.PingLog(), kConnected);
    EXPECT_EQ(lProbe.IPAdress(), QStringLiteral("127.0.0.1"));
    // Four echo requests a second apart: the timer had three seconds to fire.
    EXPECT_GE(lTicks, 10);
}

TEST(TPingNoNetwork, LoopbackDownIsNotConnected) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    TPing lProbe(QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(lProbe.TryPing());
    EXPECT_FALSE(lProbe.IsPingOnPC());
    EXPECT_EQ(lProbe.PingLog(), kNotConnected);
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

    TPing lProbe(QStringLiteral("-f"));
    EXPECT_FALSE(lProbe.TryPing());
    EXPECT_EQ(lProbe.PingLog(), kNotConnected);
}

class TPingMechanism : public ::testing::Test {
  protected:
    platform::TPingOptions Program(const QString& aPath) const {
        platform::TPingOptions lOptions;
        lOptions.program = aPath.toStdString();
        lOptions.deadlineSecs = 1;
        lOptions.killAfterSecs = 1;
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
        EXPECT_FALSE(lProbe.TryPing());
        EXPECT_FALSE(lProbe.IsPingOnPC());
        EXPECT_EQ(lProbe.PingLog(), kNoAddress);
    }
    EXPECT_FALSE(FDir.Exists("started"));
}

TEST_F(TPingMechanism, BlanksAroundTheAddressAreDropped) {
    TPing lProbe(QStringLiteral(" 198.51.100.7\r\n"),
                 Script("[ \"$7\" = 198.51.100.7 ] && "
                        "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'"));
    EXPECT_TRUE(lProbe.TryPing());
    EXPECT_EQ(lProbe.IPAdress(), QStringLiteral(" 198.51.100.7\r\n"));
}

TEST_F(TPingMechanism, BrokenPingIsAMechanismError) {
    FDir.Write("not-executable", "#!/bin/sh\necho 'PING 127.0.0.1 (127.0.0.1)'\n");
    const struct {
        const char* Name;
        platform::TPingOptions Options;
    } lCases[] = {
        {"missing", Program(FDir.File("no-such-ping"))},
        {"not executable", Program(FDir.File("not-executable"))},
        {"a folder", Program(FDir.Path())},
        {"never ends", Script("echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\n"
                              "exec sleep 60")},
        {"killed by a signal", Script("echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\n"
                                      "kill -9 $$")},
    };
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        TPing lProbe(QStringLiteral("127.0.0.1"), lCase.Options);
        EXPECT_FALSE(lProbe.TryPing());
        EXPECT_FALSE(lProbe.IsPingOnPC());
        EXPECT_EQ(lProbe.PingLog(), kMechanismError);
    }
}

// A report longer than what is kept of it: both its header and its closing
// statistics still decide.
TEST_F(TPingMechanism, VeryLongReportKeepsHeaderAndStatistics) {
    const QByteArray lBody =
        "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'\n"
        "yes '64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.2 ms' | head -n 100000\n"
        "echo '--- 198.51.100.7 ping statistics ---'\n"
        "echo '100001 packets transmitted, 100000 received, LOSS packet loss, time 1ms'";
    TPing lClean(QStringLiteral("198.51.100.7"), Script(QByteArray(lBody).replace("LOSS", "0%")));
    EXPECT_TRUE(lClean.TryPing());
    TPing lLossy(QStringLiteral("198.51.100.7"),
                 Script(QByteArray(lBody).replace("LOSS", "0.000999990%")));
    EXPECT_FALSE(lLossy.TryPing());
    EXPECT_EQ(lLossy.PingLog(), kNotConnected);
}

} // namespace
