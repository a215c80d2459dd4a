// The internet probe as the rig runs it on Windows: the ping.exe it finds by
// itself is the stand-in beside this test, which prints a recorded report in
// the console's code page (CP866: this test runs under a Russian locale).
#include "checks/PingReports.h"
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "support/PingStandin.h"
#include "support/RigFixture.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QDir>
#include <cstring>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

using testsupport::TPingStandin;
using testsupport::TRigFixture;

namespace {

const QString kLostReason = QStringLiteral("Internet. Пропал доступ к Интернет.");
const QString kConnected = QStringLiteral("Интернет подключeн"); // Latin "e", as shown
const QString kNotConnected = QStringLiteral("Internet. Интернет не подключён!");
const QString kPaused = QStringLiteral("Пинг приостановлен!");
const QString kAbsent = QStringLiteral("<absent>");

QString journalReason(const TRigFixture& f) {
    TIniFile ini(f.Dir.File(LogFileName(f.Clock.Now().date())));
    ini.Load();
    return ini.ReadString(cLogSection, QStringLiteral("RebootReson_1"), kAbsent);
}

TEST(InternetProbeWindowsTest, TheReportOfTheStandInBesideTheProgramDecides) {
    struct TCase {
        const char* Report;
        int ExitCode;
        bool Connected;
    };
    const TCase cases[] = {
        {"WindowsRussianSuccess", 0, true},
        {"WindowsRussianAllTimeouts", 1, false},
        {"WindowsRussianGatewaySaysUnreachable", 0, false},
        {"WindowsEnglishSuccess", 0, true},
        {"WindowsEnglishGatewaySaysUnreachable", 0, false},
    };
    ASSERT_EQ(::GetOEMCP(), 866u) << "run under a Russian locale";
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ping.exe");
    ASSERT_TRUE(QFile::exists(beside)) << "the stand-in is not beside the test";
    const TPingStandin standin(TPingStandin::TInPlace{beside});
    TPingStandin files; // for its reports and notes
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Report);
        QFile::remove(files.NoteFile());
        standin.Script({"note " + files.NoteFile(),
                        "print " + files.Report(testsupport::InCodePage(
                                       QString::fromUtf8(pingreports::Named(c.Report)), 866)),
                        QStringLiteral("exit %1").arg(c.ExitCode)});
        TRigFixture f;
        TRig& rig = f.Start();
        rig.SetIsPingInternet(1);
        rig.SetPingIPAdr(QStringLiteral("127.0.0.1"));

        rig.tPingInetTimer();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&rig] { return rig.Ping() == nullptr; }))
            << "the probe did not end";

        // The program found the stand-in by itself and gave it the address alone.
        const QStringList notes = files.Notes();
        ASSERT_EQ(notes.size(), 2);
        int argc = 0;
        wchar_t** argv = ::CommandLineToArgvW(notes[0].toStdWString().c_str(), &argc);
        ASSERT_EQ(argc, 2) << notes[0].toStdString();
        EXPECT_EQ(QDir::fromNativeSeparators(QString::fromWCharArray(argv[0])).toLower(),
                  beside.toLower());
        EXPECT_EQ(QString::fromWCharArray(argv[1]), QStringLiteral("127.0.0.1"));
        ::LocalFree(argv);

        const QStringList lines = f.LogLines();
        if (c.Connected) {
            EXPECT_EQ(lines.last(), kConnected) << lines.join('\n').toStdString();
            EXPECT_EQ(f.LogKind(lines.size() - 1), ekInfo);
            EXPECT_TRUE(rig.TPingWD.Enabled());
            EXPECT_FALSE(rig.InetIsDown());
            EXPECT_EQ(journalReason(f), kAbsent);
        } else {
            EXPECT_EQ(lines, QStringList({kPaused}));
            EXPECT_FALSE(rig.TPingWD.Enabled());
            EXPECT_TRUE(rig.InetIsDown());
            EXPECT_EQ(journalReason(f), kLostReason);

            // The next failed probe finds the heartbeat paused and adds its red line.
            rig.tPingInetTimer();
            ASSERT_TRUE(testsupport::ProcessEventsUntil([&rig] { return rig.Ping() == nullptr; }));
            EXPECT_EQ(f.LogLines(), QStringList({kPaused, kNotConnected}));
            EXPECT_EQ(f.LogKind(1), ekError);
        }
    }
}

} // namespace
