// The rig's reboot journal in a temporary program folder against a clock the
// test sets, without a window: the runs it keeps, a journal that cannot be
// written said once in red until a write goes through, and the pause toggle
// with what it leaves in the journal.
#include "rig/Rig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <gtest/gtest.h>

namespace {

struct TJournalRig {
    explicit TJournalRig(const QString& aDir) {
        TAppEnvironment env;
        env.ProgramDir = aDir;
        env.Clock = &Clock;
        Rig = std::make_unique<TRig>(env);
        QObject::connect(Rig.get(), &TRig::LogLine, Rig.get(),
                         [this](const QString& aMsg, int aKind) {
                             Lines.append({aMsg, aKind});
                         });
        const auto mark = [this](const char* aWhat) {
            return [this, aWhat] { Lines.append({QString::fromLatin1(aWhat), -1}); };
        };
        QObject::connect(Rig.get(), &TRig::LogCleared, Rig.get(), mark("<cleared>"));
        QObject::connect(Rig.get(), &TRig::HeartbeatPaused, Rig.get(), mark("<paused>"));
        QObject::connect(Rig.get(), &TRig::HeartbeatResumed, Rig.get(), mark("<resumed>"));
    }
    testsupport::TManualClock Clock;
    std::unique_ptr<TRig> Rig;
    QList<QPair<QString, int>> Lines;
};

TEST(RigJournalTest, EachStartOpensARunAndTheListFollowsTheDayFile) {
    testsupport::TTempDir dir;
    {
        TJournalRig r(dir.Path());
        r.Rig->MakeLog(loNewRun, QString());
        r.Rig->MakeLog(loRebootReson, QStringLiteral("Internet. Пропал доступ к Интернет."));
        EXPECT_EQ(r.Rig->StartsCount(), 1);
        ASSERT_EQ(r.Rig->LogsList().size(), 1u);
        EXPECT_EQ(r.Rig->LogsList()[0].LogRebootReson, "Internet. Пропал доступ к Интернет.");
        EXPECT_TRUE(r.Lines.isEmpty());
    }
    TJournalRig next(dir.Path());
    next.Clock.AdvanceSecs(3600);
    next.Rig->MakeLog(loNewRun, QString());
    // Each call gives the count as it read it: the new run shows from the
    // next one on (the heartbeat's code 6 every second).
    EXPECT_EQ(next.Rig->StartsCount(), 1);
    next.Rig->MakeLog(loClearUsbReson, QString());
    EXPECT_EQ(next.Rig->StartsCount(), 2);
    ASSERT_EQ(next.Rig->LogsList().size(), 2u);
    EXPECT_EQ(next.Rig->LogsList()[0].LogRebootReson, "Internet. Пропал доступ к Интернет.");
    EXPECT_TRUE(dir.Exists(QStringLiteral("13.12.2024.ini")));
}

TEST(RigJournalTest, AJournalThatCannotBeWrittenIsSaidOnceUntilAWriteGoesThrough) {
    testsupport::TTempDir dir;
    const QString gone = dir.File(QStringLiteral("gone")); // nobody can create files there
    TJournalRig r(gone);
    r.Rig->MakeLog(loNewRun, QString());
    r.Rig->MakeLog(loRebootReson, QStringLiteral("Internet. Пропал доступ к Интернет."));
    r.Rig->tCheckLogFileTimer();
    ASSERT_EQ(r.Lines.size(), 1);
    EXPECT_TRUE(r.Lines[0].first.startsWith("Не удалось записать журнал перезагрузок ("));
    EXPECT_EQ(r.Lines[0].second, ekError);

    // The folder comes: the next write ends the streak, a later failure is
    // said again.
    ASSERT_TRUE(QDir().mkpath(gone));
    r.Rig->MakeLog(loNewRun, QString());
    EXPECT_EQ(r.Lines.size(), 1);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    r.Rig->MakeLog(loNewRun, QString());
    EXPECT_EQ(r.Lines.size(), 2);
}

// A pause empties the log before it says so; a resume withdraws the reason
// the run recorded (no reboot came of it) and says so below what is there.
TEST(RigJournalTest, ThePauseToggleSaysEachWayAndAResumeWithdrawsTheReason) {
    testsupport::TTempDir dir;
    TJournalRig r(dir.Path());
    r.Rig->MakeLog(loNewRun, QString());
    r.Rig->MakeLog(loRebootReson, QStringLiteral("Internet. Пропал доступ к Интернет."));
    using TLine = QPair<QString, int>;
    r.Rig->PauseHeartbeat();
    EXPECT_FALSE(r.Rig->HeartbeatOn());
    EXPECT_EQ(r.Rig->PausedSinceSeconds(), r.Clock.Now().toSecsSinceEpoch());
    r.Clock.AdvanceSecs(90);
    r.Rig->ResumeHeartbeat();
    EXPECT_TRUE(r.Rig->HeartbeatOn());
    EXPECT_EQ(r.Rig->PausedSinceSeconds(), 0);
    EXPECT_EQ(r.Lines, (QList<TLine>{{"<cleared>", -1},
                                     {"Пинг приостановлен!", ekInfo},
                                     {"<paused>", -1},
                                     {"Пинг возобновлён.", ekInfo},
                                     {"<resumed>", -1}}));
    ASSERT_EQ(r.Rig->LogsList().size(), 1u);
    EXPECT_EQ(r.Rig->LogsList()[0].LogRebootReson, "");
    EXPECT_TRUE(QString::fromUtf8(dir.Read(QStringLiteral("13.12.2024.ini")))
                    .contains("Internet. Пропал доступ к Интернет."));
}

} // namespace
