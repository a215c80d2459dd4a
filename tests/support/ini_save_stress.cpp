// Saves a file over and over until it is killed; the crash tests kill it at
// random instants and then check what is left on disk.
//
//   ini_save_stress ini <file> <keys>   every key of [SETTINGS] gets the same
//                                       counter, one Save per round
//   ini_save_stress journal <dir>       on the day file of cStressDate, run N
//                                       gets reason k, then miner line k
//                                       (two saves per round)
//
// It writes 'r' to stdout once it is about to start saving and 's' after
// every complete round, so that the killer can aim its shot at a chosen round
// however fast this machine (and this build) saves at the moment.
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
void signalRoundDone() {
    signal('s');
}

int stressIni(const QString& aFile, int aKeys) {
    TIniFile first(aFile);
    if (!first.Load())
        return 2;
    int counter = first.ReadInteger(testsupport::cStressSection, testsupport::StressKey(0), 0);
    signalReady();
    for (;; signalRoundDone()) {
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
    for (;; signalRoundDone()) {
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
