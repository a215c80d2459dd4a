#pragma once
// Runs the owner's restart command in a test and lets the event loop go
// until its outcome comes.
#include "checks/RestartCommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>

namespace testsupport {

// The outcome of aArgs run in aDir; none when it did not come within aMs.
inline std::optional<TRestartCommandOutcome> RunCommand(TRestartCommand& aCommand,
                                                        const QStringList& aArgs,
                                                        const QString& aDir, int aMs = 60000) {
    std::optional<TRestartCommandOutcome> lOutcome;
    EXPECT_TRUE(aCommand.Start(aArgs, aDir,
                               [&](const TRestartCommandOutcome& aDone) { lOutcome = aDone; }));
    QElapsedTimer lWaited;
    lWaited.start();
    while (!lOutcome && lWaited.elapsed() < aMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return lOutcome;
}

} // namespace testsupport
