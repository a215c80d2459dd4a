#include "support/NetNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

namespace testsupport {
namespace {

const char* const kMarker = "VARTEK_IN_NET_NAMESPACE";
const char* const kNoPingMarker = "VARTEK_WITHOUT_PING";
// Every place a system keeps ping, covered by /dev/null, which is no
// program; then the test.
const char* const kHidePing =
    "for p in /usr/local/sbin/ping /usr/local/bin/ping /usr/sbin/ping /usr/bin/ping /sbin/ping "
    "/bin/ping; do if [ -e \"$p\" ]; then mount --bind /dev/null \"$p\" || exit 125; fi; done; "
    "exec \"$@\"";

struct TProcessOutcome {
    bool Started = false;
    int ExitCode = -1;
    QString Output;
};

TProcessOutcome RunProcess(const QStringList& aCommand, const QProcessEnvironment& aEnv,
                           int aTimeoutMs) {
    QProcess lProcess;
    lProcess.setProcessChannelMode(QProcess::MergedChannels);
    lProcess.setProcessEnvironment(aEnv);
    lProcess.start(aCommand.first(), aCommand.mid(1));
    TProcessOutcome lOutcome;
    if (!lProcess.waitForStarted()) {
        lOutcome.Output = aCommand.first() + ": " + lProcess.errorString();
        return lOutcome;
    }
    lOutcome.Started = true;
    if (!lProcess.waitForFinished(aTimeoutMs)) {
        lProcess.kill();
        lProcess.waitForFinished();
        lOutcome.Output = QString::fromLocal8Bit(lProcess.readAll()) +
                          QStringLiteral("\n[killed after %1 ms]").arg(aTimeoutMs);
        return lOutcome;
    }
    lOutcome.Output = QString::fromLocal8Bit(lProcess.readAll());
    lOutcome.ExitCode = lProcess.exitStatus() == QProcess::NormalExit ? lProcess.exitCode() : -1;
    return lOutcome;
}

// The first way of making a network namespace that works here, found once;
// empty when none does (the reasons are kept for the skip message).
const std::optional<QStringList>& UnshareCommand(QString& aWhyNot) {
    static QString lWhyNot;
    static const std::optional<QStringList> lCommand = []() -> std::optional<QStringList> {
        const QList<QStringList> lCandidates = {
            {"unshare", "--net", "--"},
            {"unshare", "--user", "--map-root-user", "--net", "--"},
        };
        for (const QStringList& lCandidate : lCandidates) {
            const TProcessOutcome lProbe = RunProcess(
                lCandidate + QStringList{"true"}, QProcessEnvironment::systemEnvironment(), 10000);
            if (lProbe.Started && lProbe.ExitCode == 0)
                return lCandidate;
            lWhyNot += lCandidate.join(' ') + " true: " + lProbe.Output.trimmed() + "\n";
        }
        return std::nullopt;
    }();
    aWhyNot = lWhyNot;
    return lCommand;
}

} // namespace

bool InNetNamespace() {
    return qEnvironmentVariable(kMarker) == QLatin1String("1");
}

TNetNamespaceRun RunInNetNamespace(const QString& aFilter, int aTimeoutMs) {
    TNetNamespaceRun lRun;
    QString lWhyNot;
    const std::optional<QStringList>& lUnshare = UnshareCommand(lWhyNot);
    if (!lUnshare) {
        lRun.Output = lWhyNot;
        return lRun;
    }
    QProcessEnvironment lEnv = QProcessEnvironment::systemEnvironment();
    lEnv.insert(kMarker, "1");
    const QStringList lCommand = *lUnshare + QStringList{QCoreApplication::applicationFilePath(),
                                                         "--gtest_filter=" + aFilter};
    const TProcessOutcome lOutcome = RunProcess(lCommand, lEnv, aTimeoutMs);
    lRun.Ran = lOutcome.Started;
    lRun.ExitCode = lOutcome.ExitCode;
    lRun.Output = lOutcome.Output;
    // A filter that matches nothing must not pass for a test that passed.
    if (lRun.Output.contains(QLatin1String("Running 0 tests"))) {
        lRun.ExitCode = -1;
        lRun.Output += QStringLiteral("\n[no test matched %1]").arg(aFilter);
    }
    return lRun;
}

bool WithoutPing() {
    return qEnvironmentVariable(kNoPingMarker) == QLatin1String("1");
}

TNetNamespaceRun RunCurrentTestWithoutPing(int aTimeoutMs) {
    TNetNamespaceRun lRun;
    const ::testing::TestInfo* lTest = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString lFilter =
        QString::fromUtf8(lTest->test_suite_name()) + '.' + QString::fromUtf8(lTest->name());
    const QStringList lUnshare = {"unshare", "--mount", "--net", "--"};
    const TProcessOutcome lProbe =
        RunProcess(lUnshare + QStringList{"sh", "-c", kHidePing, "sh", "true"},
                   QProcessEnvironment::systemEnvironment(), 10000);
    if (!lProbe.Started || lProbe.ExitCode != 0) {
        lRun.Output = lUnshare.join(' ') + ": " + lProbe.Output.trimmed();
        return lRun;
    }
    QProcessEnvironment lEnv = QProcessEnvironment::systemEnvironment();
    lEnv.insert(kNoPingMarker, "1");
    const TProcessOutcome lOutcome = RunProcess(
        lUnshare + QStringList{"sh", "-c", kHidePing, "sh", QCoreApplication::applicationFilePath(),
                               "--gtest_filter=" + lFilter},
        lEnv, aTimeoutMs);
    lRun.Ran = lOutcome.Started;
    lRun.ExitCode = lOutcome.ExitCode;
    lRun.Output = lOutcome.Output;
    if (lRun.Output.contains(QLatin1String("Running 0 tests"))) {
        lRun.ExitCode = -1;
        lRun.Output += QStringLiteral("\n[no test matched %1]").arg(lFilter);
    }
    return lRun;
}

TNetNamespaceRun RunCurrentTestInNetNamespace(int aTimeoutMs) {
    const ::testing::TestInfo* lTest = ::testing::UnitTest::GetInstance()->current_test_info();
    return RunInNetNamespace(QString::fromUtf8(lTest->test_suite_name()) + '.' +
                                 QString::fromUtf8(lTest->name()),
                             aTimeoutMs);
}

} // namespace testsupport
