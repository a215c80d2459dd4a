// The emulated rig tool as colleagues' tests start it: the child sees the
// emulated watchdogs, its exit status comes back, and bad options are
// refused.
#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun run(const QStringList& aArguments) {
    QProcess p;
    p.start(QStringLiteral(VARTEK_EMULATED_RIG), aArguments);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(EmulatedRigTest, TheChildSeesTheWatchdogsAndItsStatusComesBack) {
    const struct {
        const char* Watchdogs; // null: the default
        int Nodes;
    } cases[] = {{nullptr, 1}, {"3", 3}, {"0", 0}};
    for (const auto& c : cases) {
        QStringList args;
        if (c.Watchdogs)
            args << "--watchdogs" << c.Watchdogs;
        args << "--"
             << "sh"
             << "-c"
             << "ls /dev/bus/usb/*/ 2>/dev/null | wc -l; exit 7";
        const TRun r = run(args);
        EXPECT_EQ(r.ExitCode, 7) << r.Err.toStdString();
        EXPECT_EQ(r.Out.trimmed().toInt(), c.Nodes) << r.Out.toStdString();
    }
}

TEST(EmulatedRigTest, BadUsageIsRefused) {
    for (const QStringList& args :
         {QStringList{}, QStringList{"--watchdogs", "x", "--", "true"},
          QStringList{"--bogus", "--", "true"}, QStringList{"--amdgpu", "17", "--", "true"}}) {
        const TRun r = run(args);
        EXPECT_EQ(r.ExitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains("usage: vartek_emulated_rig")) << r.Err.toStdString();
    }
    EXPECT_EQ(run({"--", "/nonexistent/program"}).ExitCode, 127);
}

} // namespace
