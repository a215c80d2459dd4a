// The internet probe as the rig runs it, without a window: the real ping
// against loopback, a network namespace where nothing answers, and a
// stand-in ping that only records being started. No probe ever leaves the
// machine.
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "platform/Ping.h"
#include "stats/MetricsExposition.h"
#include "support/NetNamespace.h"
#include "support/PingSpy.h"
#include "support/RigFixture.h"
#include "support/UntilIdle.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>

using testsupport::Gated;
using testsupport::kPingAnswered;
using testsupport::kPingUnanswered;
using testsupport::TPingSpy;
using testsupport::TRigFixture;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
const QString kLostReason = QStringLiteral("Internet. Пропал доступ к Интернет.");
const QString kConnected = QStringLiteral("Интернет подключeн"); // Latin "e", as shown
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kNoAddress = QStringLiteral("Internet. Ошибка! IP Адрес не задан!");
const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kResumed = QStringLiteral("Пинг возобновлён.");
const QString kAbsent = QStringLiteral("<absent>");

QString journalKey(const TRigFixture& f, const QString& aKey) {
    TIniFile ini(f.Dir.File(LogFileName(f.Clock.Now().date())));
    ini.Load();
    return ini.ReadString(cLogSection, aKey, kAbsent);
}

// Reboot reason of the run the rig opened at start (the day's first).
QString journalReason(const TRigFixture& f) {
    return journalKey(f, QStringLiteral("RebootReson_1"));
}

// Started rig with the probe on and aimed at loopback, never at the default
// outside address.
TRig& startProbing(TRigFixture& f, const QString& aAddress = kLoopback) {
    TRig& rig = f.Start();
    rig.SetIsPingInternet(1);
    rig.SetPingIPAdr(aAddress);
    return rig;
}

// One tick of the probe's timer, followed until the probe it started (if
// any) has come back with its verdict.
void probeOnce(TRig& rig) {
    rig.tPingInetTimer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&rig] { return rig.Ping() == nullptr; }))
        << "the probe did not end";
}

TEST(InternetProbeTest, LoopbackAnswersSoTheInternetIsConnected) {
    TRigFixture f;
    TRig& rig = startProbing(f);
    rig.SetInetIsDown(true);

    probeOnce(rig);

    const QStringList lines = f.LogLines();
    EXPECT_EQ(lines.last(), kConnected) << lines.join('\n').toStdString();
    EXPECT_EQ(f.LogKind(lines.size() - 1), ekInfo);
    EXPECT_FALSE(rig.InetIsDown());
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_FALSE(lines.contains(kResumed)); // nothing to resume
    EXPECT_EQ(journalReason(f), kAbsent);
    EXPECT_EQ(rig.Ping(), nullptr);
}

// Journal, red line, then the pause that clears the log: each change of the
// log is seen with the journal as it stood at that moment.
TEST(InternetProbeTest, NoNetworkJournalsShowsRedAndPausesOnce) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    TRigFixture f;
    TRig& rig = startProbing(f);
    ASSERT_EQ(journalKey(f, QStringLiteral("StartCount")), "1");
    ASSERT_EQ(journalReason(f), kAbsent);

    struct TSnapshot {
        bool Cleared; // the log was emptied; otherwise Line was said
        QString Line;
        QString Journal;
    };
    QList<TSnapshot> seen;
    QObject::connect(
        &rig, &TRig::LogLine, &rig,
        [&](const QString& aLine, int) {
            seen.append({false, aLine, journalReason(f)});
        },
        Qt::DirectConnection);
    QObject::connect(
        &rig, &TRig::LogCleared, &rig,
        [&] {
            seen.append({true, {}, journalReason(f)});
        },
        Qt::DirectConnection);

    probeOnce(rig);

    EXPECT_TRUE(rig.InetIsDown());
    EXPECT_FALSE(rig.TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), kLostReason);
    EXPECT_EQ(f.LogLines(), QStringList({kPaused}));
    qsizetype red = 0;
    while (red < seen.size() && seen[red].Line != kNotConnected)
        ++red;
    ASSERT_LT(red, seen.size()) << "the red line was never shown";
    EXPECT_EQ(seen[red].Journal, kLostReason) << "journalled only after the red line";
    qsizetype cleared = red;
    while (cleared < seen.size() && !seen[cleared].Cleared)
        ++cleared;
    EXPECT_LT(cleared, seen.size()) << "the log was not cleared after the red line";

    probeOnce(rig);

    EXPECT_TRUE(rig.InetIsDown());
    EXPECT_FALSE(rig.TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), kLostReason);
    EXPECT_EQ(f.LogLines(), QStringList({kPaused, kNotConnected}));
    EXPECT_EQ(f.LogKind(1), ekError);
}

TEST(InternetProbeTest, SuccessResumesAPausedHeartbeatOnlyWhenNoOtherCheckFails) {
    struct TCase {
        const char* Name;
        bool ClaymoreIsDown;
        bool GPUIsDown;
        bool HeartbeatAfter;
    };
    const TCase cases[] = {
        {"no other check failing", false, false, true},
        {"miner down", true, false, false},
        {"GPU down", false, true, false},
        {"both down", true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRigFixture f;
        TRig& rig = startProbing(f);
        rig.SetInetIsDown(true);
        rig.SetClaymoreIsDown(c.ClaymoreIsDown);
        rig.SetGPUIsDown(c.GPUIsDown);
        rig.TogglePause(); // the owner's pause button

        probeOnce(rig);

        QStringList expected = {kPaused, kConnected};
        if (c.HeartbeatAfter)
            expected << kResumed;
        EXPECT_EQ(f.LogLines(), expected);
        EXPECT_EQ(f.LogKind(1), ekInfo);
        EXPECT_EQ(rig.TPingWD.Enabled(), c.HeartbeatAfter);
        EXPECT_FALSE(rig.InetIsDown());
        EXPECT_EQ(rig.ClaymoreIsDown(), c.ClaymoreIsDown);
        EXPECT_EQ(rig.GPUIsDown(), c.GPUIsDown);
    }
}

// The stand-in ping proves whether a process was started; the last row shows
// that it is the one the probe would start. Without an address, or with one
// ping must not be given, the probe cannot run: one red line, no verdict,
// the rig fed and nothing journalled, since a reboot mends no setting.
TEST(InternetProbeTest, SwitchedOffOrWithoutAddressNoPingIsStarted) {
    const QString kRefused = QStringLiteral(
        "Internet. Проверка не выполнена: адрес «-t» не передан ping: адрес не может начинаться "
        "с «-» или «/» и содержать пробелы, кавычки или управляющие символы.");
    struct TCase {
        const char* Name;
        int IsPingInternet;
        QString Address;
        int Starts;
        QString Journal;
        QString RedLine; // empty: the log is left as it was
        bool Pauses;     // false with a red line: the probe cannot run
    };
    const TCase cases[] = {
        {"switch 2 is not on", 2, kLoopback, 0, kAbsent, "", false},
        {"switch 0", 0, kLoopback, 0, kAbsent, "", false},
        {"empty address", 1, "", 0, kAbsent, kNoAddress, false},
        {"blank address", 1, "  ", 0, kAbsent, kNoAddress, false},
        {"an address ping would take for an option", 1, "-t", 0, kAbsent, kRefused, false},
        {"an address: the stand-in runs", 1, kLoopback, 2, kLostReason, kNotConnected, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A request that gets no reply: each probe stops at its first run.
        TPingSpy spy("exit 1");
        TRigFixture f;
        TRig& rig = startProbing(f, c.Address);
        rig.SetIsPingInternet(c.IsPingInternet);
        const QStringList before = f.LogLines();

        probeOnce(rig);
        probeOnce(rig);

        EXPECT_EQ(spy.Starts(), c.Starts);
        EXPECT_EQ(journalReason(f), c.Journal);
        const bool cannotRun = !c.RedLine.isEmpty() && !c.Pauses;
        EXPECT_EQ(rig.HealthGate().CannotRun(THealthCheck::Internet), cannotRun);
        EXPECT_EQ(MetricsExposition(rig.MetricsSnapshot())
                      .contains(R"(vartek_check_error{check="internet"} 1)"),
                  cannotRun);
        if (c.RedLine.isEmpty()) {
            EXPECT_EQ(f.LogLines(), before);
            EXPECT_TRUE(rig.TPingWD.Enabled());
            EXPECT_FALSE(rig.InetIsDown());
        } else if (cannotRun) {
            // Said once for the streak, in red; the heartbeat goes on.
            EXPECT_EQ(f.LogLines(), before + QStringList{c.RedLine});
            EXPECT_EQ(f.LogKind(before.size()), ekError);
            EXPECT_TRUE(rig.TPingWD.Enabled());
            EXPECT_FALSE(rig.InetIsDown());
        } else {
            // The first probe paused and cleared the log, the second only added its line.
            EXPECT_EQ(f.LogLines(), QStringList({kPaused, c.RedLine}));
            EXPECT_EQ(f.LogKind(1), ekError);
            EXPECT_FALSE(rig.TPingWD.Enabled());
            EXPECT_TRUE(rig.InetIsDown());
        }
    }
}

// A probe that cannot run neither pauses a fed rig nor resumes one that
// another check or the owner stopped; said again an hour on while it lasts,
// and in blue once the probe runs again.
TEST(InternetProbeTest, AProbeThatCannotRunGivesNoVerdictUntilItRuns) {
    TRigFixture f;
    TRig& rig = startProbing(f, QStringLiteral("/t"));
    rig.TogglePause();
    ASSERT_FALSE(rig.TPingWD.Enabled());

    probeOnce(rig);
    probeOnce(rig);
    EXPECT_FALSE(rig.TPingWD.Enabled()) << "a probe that cannot run resumed the heartbeat";
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("адрес «/t» не передан ping")).size(), 1);
    f.Clock.AdvanceSecs(59 * 60);
    probeOnce(rig);
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("адрес «/t» не передан ping")).size(), 1);
    f.Clock.AdvanceSecs(60);
    probeOnce(rig);
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("адрес «/t» не передан ping")).size(), 2);
    EXPECT_EQ(journalReason(f), kAbsent);

    rig.SetPingIPAdr(kLoopback);
    probeOnce(rig);
    EXPECT_EQ(f.LogLines().mid(f.LogLines().size() - 3),
              QStringList({kConnected, kResumed, "Internet: проверка снова выполняется."}));
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_FALSE(rig.HealthGate().CannotRun(THealthCheck::Internet));
    EXPECT_TRUE(MetricsExposition(rig.MetricsSnapshot())
                    .contains(R"(vartek_check_error{check="internet"} 0)"));
}

// No ping program at all: every place the probe looks holds none (the
// test's mount namespace puts /dev/null over the system's ping, inside a
// network namespace of its own). Red line, rig fed, no internet reason.
TEST(InternetProbeTest, WithoutAPingProgramTheRigIsFedAndNothingJournalled) {
    VARTEK_RUN_WITHOUT_PING();
    ASSERT_EQ(platform::findPingProgram(), "");
    TRigFixture f;
    TRig& rig = startProbing(f);
    const QStringList before = f.LogLines();

    probeOnce(rig);
    probeOnce(rig);

    EXPECT_EQ(f.LogLines(),
              before + QStringList{"Internet. Проверка не выполнена: программа ping не найдена."});
    EXPECT_EQ(f.LogKind(before.size()), ekError);
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_FALSE(rig.InetIsDown());
    EXPECT_EQ(journalReason(f), kAbsent);
    EXPECT_TRUE(MetricsExposition(rig.MetricsSnapshot())
                    .contains(R"(vartek_check_error{check="internet"} 1)"));
}

TEST(InternetProbeTest, ATickDuringAProbeStartsNoSecondProbe) {
    TRigFixture f;
    TRig& rig = startProbing(f);
    TPing* busy = nullptr;
    QTimer::singleShot(0, &rig, [&] {
        busy = rig.Ping();
        rig.tPingInetTimer();
    });

    probeOnce(rig);

    EXPECT_NE(busy, nullptr) << "the tick did not come while the probe ran";
    EXPECT_EQ(f.LogLines().count(kConnected), 1);
    EXPECT_EQ(rig.Ping(), nullptr);
    EXPECT_TRUE(rig.TPingWD.Enabled());
}

// Closing while ping waits (the user, or SIGTERM at shutdown) ends ping at
// once and records nothing: the program's end says nothing of the internet.
TEST(InternetProbeTest, ClosingDuringAProbeEndsPingAtOnceAndRecordsNothing) {
    TPingSpy spy("echo $$ > \"$(dirname \"$0\")/pid\"\n"
                 "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'\nexec sleep 60");
    TRigFixture f;
    TRig& rig = startProbing(f);
    const QByteArray journal = f.Dir.Read(LogFileName(f.Clock.Now().date()));
    const QStringList log = f.LogLines();
    QTimer::singleShot(300, &rig, [&rig] { rig.Close(); });
    QElapsedTimer clock;
    clock.start();

    probeOnce(rig);

    EXPECT_LT(clock.elapsed(), 5000) << "the exit waited for ping";
    EXPECT_EQ(spy.Starts(), 1);
    QFile pidFile(spy.Dir() + QStringLiteral("/pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t ping = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(ping, 0);
    EXPECT_NE(::kill(ping, 0), 0) << "ping still runs";
    // The close itself is all the journal gained.
    EXPECT_EQ(f.Dir.Read(LogFileName(f.Clock.Now().date())), journal + "ClosedByOwner_1=8:00:00\n");
    EXPECT_EQ(f.LogLines(), log);
    EXPECT_FALSE(rig.InetIsDown());
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_EQ(rig.Ping(), nullptr);
}

// Ticks that come while a probe is under way start nothing; the first tick
// after it starts the next probe.
TEST(InternetProbeTest, NoSecondProbeStartsWhileOneRuns) {
    TPingSpy spy(Gated(kPingUnanswered));
    TRigFixture f;
    TRig& rig = startProbing(f);

    rig.tPingInetTimer();
    TPing* const probe = rig.Ping();
    ASSERT_TRUE(spy.WaitForPing());
    rig.tPingInetTimer();
    rig.tPingInetTimer();
    EXPECT_EQ(rig.Ping(), probe);
    spy.LetPingAnswer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&rig] { return rig.Ping() == nullptr; }));

    EXPECT_EQ(spy.Starts(), 1);
    EXPECT_EQ(journalReason(f), kLostReason);
    EXPECT_EQ(f.LogLines(), QStringList({kPaused}));

    probeOnce(rig);
    EXPECT_EQ(spy.Starts(), 2);
    EXPECT_EQ(f.LogLines(), QStringList({kPaused, kNotConnected}));
}

// The check switched off (its box unticked) while ping waits: the probe's
// failure belongs to no check any more and is dropped, as is a success that
// would resume the heartbeat.
TEST(InternetProbeTest, UntickingTheBoxWhilePingRunsDropsTheFinding) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "unanswered");
        TPingSpy spy(Gated(answered ? kPingAnswered : kPingUnanswered));
        TRigFixture f;
        TRig& rig = startProbing(f);
        ASSERT_EQ(rig.IsPingInternet(), 1);
        if (answered)
            rig.TogglePause();
        const QStringList log = f.LogLines();

        rig.tPingInetTimer();
        ASSERT_NE(rig.Ping(), nullptr);
        ASSERT_TRUE(spy.WaitForPing());
        rig.SetIsPingInternet(0);
        ASSERT_EQ(rig.IsPingInternet(), 0);
        spy.LetPingAnswer();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&rig] { return rig.Ping() == nullptr; }));

        EXPECT_EQ(f.LogLines(), log);
        EXPECT_EQ(journalReason(f), kAbsent);
        EXPECT_FALSE(rig.InetIsDown());
        EXPECT_EQ(rig.TPingWD.Enabled(), !answered);
    }
}

} // namespace
