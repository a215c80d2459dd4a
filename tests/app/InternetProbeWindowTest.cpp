// The internet probe as the window runs it: the real ping against loopback,
// a network namespace where nothing answers, and a stand-in ping that only
// records being started. No probe ever leaves the machine.
#include "app/EventLog.h"
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "platform/Ping.h"
#include "stats/MetricsExposition.h"
#include "support/NetNamespace.h"
#include "support/UntilIdle.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>

using testsupport::TWindowFixture;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
const QString kLostReason = QStringLiteral("Internet. Пропал доступ к Интернет.");
const QString kConnected = QStringLiteral("Интернет подключeн"); // Latin "e", as shown
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kNoAddress = QStringLiteral("Internet. Ошибка! IP Адрес не задан!");
const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kResumed = QStringLiteral("Пинг возобновлён.");
const QString kAbsent = QStringLiteral("<absent>");

QString journalKey(const TWindowFixture& f, const QString& aKey) {
    TIniFile ini(f.Dir.File(LogFileName(f.Clock.Now().date())));
    ini.Load();
    return ini.ReadString(cLogSection, aKey, kAbsent);
}

// Reboot reason of the run the window opened at start (the day's first).
QString journalReason(const TWindowFixture& f) {
    return journalKey(f, QStringLiteral("RebootReson_1"));
}

// Started window with the probe on and aimed at loopback, never at the
// default outside address.
TfrmMainUSB& startProbing(TWindowFixture& f, const QString& aAddress = kLoopback) {
    TfrmMainUSB& w = f.Start();
    w.Rig().SetIsPingInternet(1);
    w.Rig().SetPingIPAdr(aAddress);
    return w;
}

// One tick of the probe's timer, followed until the probe it started (if
// any) has come back with its verdict.
void probeOnce(TfrmMainUSB& w) {
    w.Rig().tPingInetTimer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&w] { return w.Rig().Ping() == nullptr; }))
        << "the probe did not end";
}

// A "ping" first in PATH that notes every start, then runs aThen (by
// default it prints nothing and ends).
class TPingSpy {
  public:
    explicit TPingSpy(const QByteArray& aThen = {}) : FOldPath(qgetenv("PATH")) {
        FDir.WriteExecutable(QStringLiteral("ping"),
                             "#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts\"\n" + aThen +
                                 "\n");
        qputenv("PATH", FDir.Path().toUtf8() + ':' + FOldPath);
    }
    QString Dir() const { return FDir.Path(); }
    ~TPingSpy() { qputenv("PATH", FOldPath); }
    int Starts() const {
        return FDir.Exists(QStringLiteral("starts"))
                   ? FDir.Read(QStringLiteral("starts")).count("started")
                   : 0;
    }
    // For a spy made with Gated(): its pid once it runs, and its answer.
    bool WaitForPing() const {
        return testsupport::ProcessEventsUntil([this] { return FDir.Read("pid").endsWith('\n'); });
    }
    pid_t Pid() const { return pid_t(FDir.Read("pid").trimmed().toInt()); }
    void LetPingAnswer() const { FDir.Write("go", ""); }

  private:
    testsupport::TTempDir FDir;
    QByteArray FOldPath;
};

// What a gated spy does: it notes its pid and waits, report header printed,
// until the test lets it answer with aAnswer.
QByteArray Gated(const QByteArray& aAnswer) {
    return "d=\"$(dirname \"$0\")\"\necho $$ > \"$d/pid\"\n"
           "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'\n"
           "until [ -e \"$d/go\" ]; do sleep 0.02; done\n" +
           aAnswer;
}
const QByteArray kAnswered = "echo '1 packets transmitted, 1 received'";
const QByteArray kUnanswered = "echo '1 packets transmitted, 0 received'\nexit 1";

TEST(InternetProbeWindowTest, LoopbackAnswersSoTheInternetIsConnected) {
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);
    w.Rig().SetInetIsDown(true);

    probeOnce(w);

    const QStringList lines = f.LogLines();
    EXPECT_EQ(lines.last(), kConnected) << lines.join('\n').toStdString();
    EXPECT_EQ(f.LogLineColor(lines.size() - 1), EventKindColor(2));
    EXPECT_FALSE(w.Rig().InetIsDown());
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_FALSE(lines.contains(kResumed)); // nothing to resume
    EXPECT_EQ(journalReason(f), kAbsent);
    EXPECT_EQ(w.Rig().Ping(), nullptr);
}

// Journal, red line, then the pause that clears the log: each change of the
// log is seen with the journal as it stood at that moment.
TEST(InternetProbeWindowTest, NoNetworkJournalsShowsRedAndPausesOnce) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);
    ASSERT_EQ(journalKey(f, QStringLiteral("StartCount")), "1");
    ASSERT_EQ(journalReason(f), kAbsent);

    struct TSnapshot {
        QString Text;
        QString Journal;
    };
    QList<TSnapshot> seen;
    QObject::connect(w.Memo_log, &QTextEdit::textChanged, [&] {
        seen.append({w.Memo_log->toPlainText(), journalReason(f)});
    });

    probeOnce(w);

    EXPECT_TRUE(w.Rig().InetIsDown());
    EXPECT_FALSE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), kLostReason);
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused}));
    qsizetype red = 0;
    while (red < seen.size() && !seen[red].Text.endsWith(kNotConnected))
        ++red;
    ASSERT_LT(red, seen.size()) << "the red line was never shown";
    EXPECT_EQ(seen[red].Journal, kLostReason) << "journalled only after the red line";
    qsizetype cleared = red;
    while (cleared < seen.size() && !seen[cleared].Text.isEmpty())
        ++cleared;
    EXPECT_LT(cleared, seen.size()) << "the log was not cleared after the red line";

    probeOnce(w);

    EXPECT_TRUE(w.Rig().InetIsDown());
    EXPECT_FALSE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(journalReason(f), kLostReason);
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused, kNotConnected}));
    EXPECT_EQ(f.LogLineColor(2), EventKindColor(0));
}

TEST(InternetProbeWindowTest, SuccessResumesAPausedHeartbeatOnlyWhenNoOtherCheckFails) {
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
        TWindowFixture f;
        TfrmMainUSB& w = startProbing(f);
        w.Rig().SetInetIsDown(true);
        w.Rig().SetClaymoreIsDown(c.ClaymoreIsDown);
        w.Rig().SetGPUIsDown(c.GPUIsDown);
        w.bPingPauseClick(); // the owner's pause button

        probeOnce(w);

        QStringList expected = {"", kPaused, kConnected};
        if (c.HeartbeatAfter)
            expected << kResumed;
        EXPECT_EQ(f.LogLines(), expected);
        EXPECT_EQ(f.LogLineColor(2), EventKindColor(2));
        EXPECT_EQ(w.Rig().TPingWD.Enabled(), c.HeartbeatAfter);
        EXPECT_FALSE(w.Rig().InetIsDown());
        EXPECT_EQ(w.Rig().ClaymoreIsDown(), c.ClaymoreIsDown);
        EXPECT_EQ(w.Rig().GPUIsDown(), c.GPUIsDown);
    }
}

// The stand-in ping proves whether a process was started; the last row shows
// that it is the one the probe would start. Without an address, or with one
// ping must not be given, the probe cannot run: one red line, no verdict,
// the rig fed and nothing journalled, since a reboot mends no setting.
TEST(InternetProbeWindowTest, SwitchedOffOrWithoutAddressNoPingIsStarted) {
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
        TWindowFixture f;
        TfrmMainUSB& w = startProbing(f, c.Address);
        w.Rig().SetIsPingInternet(c.IsPingInternet);
        const QStringList before = f.LogLines();

        probeOnce(w);
        probeOnce(w);

        EXPECT_EQ(spy.Starts(), c.Starts);
        EXPECT_EQ(journalReason(f), c.Journal);
        const bool cannotRun = !c.RedLine.isEmpty() && !c.Pauses;
        EXPECT_EQ(w.Rig().HealthGate().CannotRun(THealthCheck::Internet), cannotRun);
        EXPECT_EQ(MetricsExposition(w.Rig().MetricsSnapshot())
                      .contains(R"(vartek_check_error{check="internet"} 1)"),
                  cannotRun);
        if (c.RedLine.isEmpty()) {
            EXPECT_EQ(f.LogLines(), before);
            EXPECT_TRUE(w.Rig().TPingWD.Enabled());
            EXPECT_FALSE(w.Rig().InetIsDown());
        } else if (cannotRun) {
            // Said once for the streak, in red; the heartbeat goes on.
            EXPECT_EQ(f.LogLines(), before + QStringList{c.RedLine});
            EXPECT_EQ(f.LogLineColor(int(before.size())), EventKindColor(0));
            EXPECT_TRUE(w.Rig().TPingWD.Enabled());
            EXPECT_FALSE(w.Rig().InetIsDown());
        } else {
            // The first probe paused and cleared the log, the second only added its line.
            EXPECT_EQ(f.LogLines(), QStringList({"", kPaused, c.RedLine}));
            EXPECT_EQ(f.LogLineColor(2), EventKindColor(0));
            EXPECT_FALSE(w.Rig().TPingWD.Enabled());
            EXPECT_TRUE(w.Rig().InetIsDown());
        }
    }
}

// A probe that cannot run neither pauses a fed rig nor resumes one that
// another check or the owner stopped; said again an hour on while it lasts,
// and in blue once the probe runs again.
TEST(InternetProbeWindowTest, AProbeThatCannotRunGivesNoVerdictUntilItRuns) {
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f, QStringLiteral("/t"));
    w.bPingPauseClick();
    ASSERT_FALSE(w.Rig().TPingWD.Enabled());

    probeOnce(w);
    probeOnce(w);
    EXPECT_FALSE(w.Rig().TPingWD.Enabled()) << "a probe that cannot run resumed the heartbeat";
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("адрес «/t» не передан ping")).size(), 1);
    f.Clock.AdvanceSecs(59 * 60);
    probeOnce(w);
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("адрес «/t» не передан ping")).size(), 1);
    f.Clock.AdvanceSecs(60);
    probeOnce(w);
    EXPECT_EQ(f.LogLines().filter(QStringLiteral("адрес «/t» не передан ping")).size(), 2);
    EXPECT_EQ(journalReason(f), kAbsent);

    w.Rig().SetPingIPAdr(kLoopback);
    probeOnce(w);
    EXPECT_EQ(f.LogLines().mid(f.LogLines().size() - 3),
              QStringList({kConnected, kResumed, "Internet: проверка снова выполняется."}));
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_FALSE(w.Rig().HealthGate().CannotRun(THealthCheck::Internet));
    EXPECT_TRUE(MetricsExposition(w.Rig().MetricsSnapshot())
                    .contains(R"(vartek_check_error{check="internet"} 0)"));
}

// No ping program at all: every place the probe looks holds none (the
// test's mount namespace puts /dev/null over the system's ping, inside a
// network namespace of its own). Red line, rig fed, no internet reason.
TEST(InternetProbeWindowTest, WithoutAPingProgramTheRigIsFedAndNothingJournalled) {
    VARTEK_RUN_WITHOUT_PING();
    ASSERT_EQ(platform::findPingProgram(), "");
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);
    const QStringList before = f.LogLines();

    probeOnce(w);
    probeOnce(w);

    EXPECT_EQ(f.LogLines(),
              before + QStringList{"Internet. Проверка не выполнена: программа ping не найдена."});
    EXPECT_EQ(f.LogLineColor(int(before.size())), EventKindColor(0));
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_FALSE(w.Rig().InetIsDown());
    EXPECT_EQ(journalReason(f), kAbsent);
    EXPECT_TRUE(MetricsExposition(w.Rig().MetricsSnapshot())
                    .contains(R"(vartek_check_error{check="internet"} 1)"));
}

TEST(InternetProbeWindowTest, ATickDuringAProbeStartsNoSecondProbe) {
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);
    TPing* busy = nullptr;
    QTimer::singleShot(0, &w, [&] {
        busy = w.Rig().Ping();
        w.Rig().tPingInetTimer();
    });

    probeOnce(w);

    EXPECT_NE(busy, nullptr) << "the tick did not come while the probe ran";
    EXPECT_EQ(f.LogLines().count(kConnected), 1);
    EXPECT_EQ(w.Rig().Ping(), nullptr);
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
}

// Closing while ping waits (the user, or SIGTERM at shutdown) ends ping at
// once and records nothing: the program's end says nothing of the internet.
TEST(InternetProbeWindowTest, ClosingDuringAProbeEndsPingAtOnceAndRecordsNothing) {
    TPingSpy spy("echo $$ > \"$(dirname \"$0\")/pid\"\n"
                 "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'\nexec sleep 60");
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);
    const QByteArray journal = f.Dir.Read(LogFileName(f.Clock.Now().date()));
    const QStringList log = f.LogLines();
    QTimer::singleShot(300, &w, [&w] { w.close(); });
    QElapsedTimer clock;
    clock.start();

    probeOnce(w);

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
    EXPECT_FALSE(w.Rig().InetIsDown());
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(w.Rig().Ping(), nullptr);
}

// The window's thread is never inside the probe: the tick returns at once
// and a click made while ping waits for its reply is handled then, from the
// message loop, not once ping is over.
TEST(InternetProbeWindowTest, AClickIsHandledWhilePingRuns) {
    TPingSpy spy(Gated(kAnswered));
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);

    w.Rig().tPingInetTimer();
    TPing* const probe = w.Rig().Ping();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(spy.WaitForPing());

    bool pingRanAtTheClick = false;
    TPing* probeAtTheClick = nullptr;
    QObject::connect(w.bPingPause, &QPushButton::clicked, [&] {
        pingRanAtTheClick = ::kill(spy.Pid(), 0) == 0;
        probeAtTheClick = w.Rig().Ping();
    });
    QTimer::singleShot(0, w.bPingPause, &QPushButton::click);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !w.Rig().TPingWD.Enabled(); }));

    EXPECT_TRUE(pingRanAtTheClick);
    EXPECT_EQ(probeAtTheClick, probe);
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused}));

    // The probe goes on and its success resumes the paused heartbeat.
    spy.LetPingAnswer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&w] { return w.Rig().Ping() == nullptr; }));
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused, kConnected, kResumed}));
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(spy.Starts(), 4);
}

// Ticks that come while a probe is under way start nothing; the first tick
// after it starts the next probe.
TEST(InternetProbeWindowTest, NoSecondProbeStartsWhileOneRuns) {
    TPingSpy spy(Gated(kUnanswered));
    TWindowFixture f;
    TfrmMainUSB& w = startProbing(f);

    w.Rig().tPingInetTimer();
    TPing* const probe = w.Rig().Ping();
    ASSERT_TRUE(spy.WaitForPing());
    w.Rig().tPingInetTimer();
    w.Rig().tPingInetTimer();
    EXPECT_EQ(w.Rig().Ping(), probe);
    spy.LetPingAnswer();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&w] { return w.Rig().Ping() == nullptr; }));

    EXPECT_EQ(spy.Starts(), 1);
    EXPECT_EQ(journalReason(f), kLostReason);
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused}));

    probeOnce(w);
    EXPECT_EQ(spy.Starts(), 2);
    EXPECT_EQ(f.LogLines(), QStringList({"", kPaused, kNotConnected}));
}

// The box unticked while ping waits: the probe's failure belongs to no check
// any more and is dropped, as is a success that would resume the heartbeat.
TEST(InternetProbeWindowTest, UntickingTheBoxWhilePingRunsDropsTheFinding) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "unanswered");
        TPingSpy spy(Gated(answered ? kAnswered : kUnanswered));
        TWindowFixture f;
        TfrmMainUSB& w = startProbing(f);
        w.cbPingInternet->setChecked(true);
        ASSERT_EQ(w.Rig().IsPingInternet(), 1);
        if (answered)
            w.bPingPauseClick();
        const QStringList log = f.LogLines();

        w.Rig().tPingInetTimer();
        ASSERT_NE(w.Rig().Ping(), nullptr);
        ASSERT_TRUE(spy.WaitForPing());
        w.cbPingInternet->setChecked(false);
        ASSERT_EQ(w.Rig().IsPingInternet(), 0);
        spy.LetPingAnswer();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&w] { return w.Rig().Ping() == nullptr; }));

        EXPECT_EQ(f.LogLines(), log);
        EXPECT_EQ(journalReason(f), kAbsent);
        EXPECT_FALSE(w.Rig().InetIsDown());
        EXPECT_EQ(w.Rig().TPingWD.Enabled(), !answered);
    }
}

} // namespace
