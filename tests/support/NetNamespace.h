#pragma once
// Running a test where the network is gone: this test binary is started again
// inside a fresh network namespace, whose only interface, loopback, is down.
// Nothing there answers a ping and no traffic leaves the machine.
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

struct TNetNamespaceRun {
    bool Ran = false;  // false: no namespace could be made here; Output says why
    int ExitCode = -1; // the rerun binary's exit code; 0 only if a test ran and all passed
    QString Output;    // its standard output and error
};

// True inside a binary started by RunInNetNamespace.
bool InNetNamespace();

// Reruns this binary with --gtest_filter=aFilter inside a new network
// namespace (`unshare --net`, or with a user namespace when not privileged)
// and waits for it, killing it after aTimeoutMs.
TNetNamespaceRun RunInNetNamespace(const QString& aFilter, int aTimeoutMs = 120000);

// The test now running, rerun inside a new network namespace.
TNetNamespaceRun RunCurrentTestInNetNamespace(int aTimeoutMs = 120000);

// True inside a binary started by RunCurrentTestWithoutPing.
bool WithoutPing();
// The test now running, rerun inside a new network namespace and a mount
// namespace where /dev/null lies over every system ping program, so that
// the machine has none.
TNetNamespaceRun RunCurrentTestWithoutPing(int aTimeoutMs = 120000);

} // namespace testsupport

// First statement of a test body that must run without a network. Outside a
// namespace it reruns this test inside one and passes, fails or skips with it
// (or skips when namespaces are not permitted here); inside, the body goes on.
#define VARTEK_RUN_IN_NET_NAMESPACE()                                                              \
    if (!::testsupport::InNetNamespace()) {                                                        \
        const ::testsupport::TNetNamespaceRun lNetNsRun =                                          \
            ::testsupport::RunCurrentTestInNetNamespace();                                         \
        if (!lNetNsRun.Ran)                                                                        \
            GTEST_SKIP() << "network namespaces not available: "                                   \
                         << lNetNsRun.Output.toStdString();                                        \
        if (lNetNsRun.ExitCode == 0 && lNetNsRun.Output.contains(QLatin1String("[  SKIPPED ]")))   \
            GTEST_SKIP() << "skipped inside the network namespace:\n"                              \
                         << lNetNsRun.Output.toStdString();                                        \
        EXPECT_EQ(lNetNsRun.ExitCode, 0) << "the test failed inside a network namespace:\n"        \
                                         << lNetNsRun.Output.toStdString();                        \
        return;                                                                                    \
    }

// First statement of a test body that must run on a machine without ping
// (and without a network). Otherwise as VARTEK_RUN_IN_NET_NAMESPACE.
#define VARTEK_RUN_WITHOUT_PING()                                                                  \
    if (!::testsupport::WithoutPing()) {                                                           \
        const ::testsupport::TNetNamespaceRun lNoPingRun =                                         \
            ::testsupport::RunCurrentTestWithoutPing();                                            \
        if (!lNoPingRun.Ran)                                                                       \
            GTEST_SKIP() << "mount namespaces not available: " << lNoPingRun.Output.toStdString(); \
        if (lNoPingRun.ExitCode == 0 && lNoPingRun.Output.contains(QLatin1String("[  SKIPPED ]"))) \
            GTEST_SKIP() << "skipped without ping:\n" << lNoPingRun.Output.toStdString();          \
        EXPECT_EQ(lNoPingRun.ExitCode, 0) << "the test failed without ping:\n"                     \
                                          << lNoPingRun.Output.toStdString();                      \
        return;                                                                                    \
    }
