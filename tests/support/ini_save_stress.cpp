// Saves a file over and over until it is killed; the crash tests kill it at
// random instants and then check what is left on disk.
//
//   ini_save_stress ini <file> <keys>   every key of [SETTINGS] gets the same
//                                       counter, one Save per round
//   ini_save_stress journal <dir>       on the day file of cStressDate, run N
//                                       gets reason k, then miner line k
//                                       (two saves per round)
//
// It writes one byte to stdout once it is about to start saving, so that the
// killer can time its shot from there rather than from the process start,
// and one more when its first round is complete, so that the killer learns
// how long a round takes on this machine (and in this build).
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "support/SaveCrashHarness.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void signal(char aWhat) {
    if (::write(STDOUT_FILENO, &aWhat, 1) != 1)
        std::exit(3);
}
void signalReady() {
    signal('r');
}
void signalRoundDone(bool& aSent) {
    if (!aSent)
        signal('s');
    aSent = true;
}

int stressIni(const QString& aFile, int aKeys) {
    TIniFile first(aFile);
    if (!first.Load())
        return 2;
    int counter = first.ReadInteger(testsupport::cStressSection, testsupport::StressKey(0), 0);
    signalReady();
    for (bool sent = false;; signalRoundDone(sent)) {
        ++counter;
        TIniFile ini(aFile);
        ini.Load();
        for (int k = 0; k < aKeys; ++k)
            ini.WriteInteger(testsupport::cStressSection, testsupport::StressKey(k), counter);
        if (!ini.Save())
            return 2;
    }
}

int stressJournal(const QString& aDir) {
    const QDateTime now(testsupport::cStressDate, QTime(12, 0, 0));
    // Go on from the line on file: a kill between the two saves left the
    // reason one ahead, and the first round then completes the pair. An
    // unknown code only reads the journal.
    const TMakeLogResult current = MakeLog(aDir, now, -1, QString());
    if (current.LogsList.empty())
        return 2;
    int counter =
        std::max(0, testsupport::StressCounterOf(current.LogsList.back().LogLastMinerLine));
    signalReady();
    for (bool sent = false;; signalRoundDone(sent)) {
        ++counter;
        if (MakeLog(aDir, now, loRebootReson, testsupport::StressReson(counter)).SaveFailed)
            return 2;
        if (MakeLog(aDir, now, loLastMinerLine, testsupport::StressMinerLine(counter)).SaveFailed)
            return 2;
    }
}

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("ini") && argc == 4)
        return stressIni(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (mode == QLatin1String("journal") && argc == 3)
        return stressJournal(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: ini_save_stress ini <file> <keys> | journal <dir>\n");
    return 64;
}
