#include "support/SaveCrashHarness.h"

#include "support/StressProcess.h"

#include <chrono>
#include <random>
#include <thread>

namespace testsupport {
namespace {

using TClock = std::chrono::steady_clock;

// Lets the helper complete `aRounds` rounds, then kills it after a random
// part of the round it measured last (or of `aRoundUs`, the last round seen
// in an earlier run, when it is to die in its first). Returns the fault.
QString runOnce(TStressProcess& aProcess, int aRounds, long& aRoundUs, std::mt19937& aRandom) {
    QString fault = aProcess.WaitByte('r');
    auto since = TClock::now();
    for (int round = 0; fault.isEmpty() && round < aRounds; ++round) {
        fault = aProcess.WaitByte('s');
        const auto now = TClock::now();
        aRoundUs = std::chrono::duration_cast<std::chrono::microseconds>(now - since).count();
        since = now;
    }
    if (fault.isEmpty())
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, aRoundUs)(aRandom)));
    const QString killed = aProcess.Kill();
    return fault.isEmpty() ? killed : fault + QStringLiteral("; ") + killed;
}

} // namespace

QString IniSaveStressProgram() {
    return QStringLiteral(VARTEK_INI_SAVE_STRESS);
}

QString KillDuringSaves(const QStringList& aArgs, int aRuns,
                        const std::function<QString()>& aCheck) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Until a round has been seen, a shot in the first round may come at
    // any time within 20 ms.
    long roundUs = 20000;
    for (int run = 0; run < aRuns; ++run) {
        const auto where = [&](const QString& aWhat) {
            return QStringLiteral("run %1 (seed %2): %3").arg(run).arg(seed).arg(aWhat);
        };
        TStressProcess process(IniSaveStressProgram(), aArgs);
        if (const QString error = process.StartError(); !error.isEmpty())
            return where(QStringLiteral("cannot start the helper: ") + error);
        const int rounds = std::uniform_int_distribution<int>(0, 2)(random);
        QString fault = runOnce(process, rounds, roundUs, random);
        if (fault.isEmpty())
            fault = aCheck();
        if (!fault.isEmpty())
            return where(fault);
    }
    return {};
}

} // namespace testsupport
