#pragma once
// The program's entry, shared by its two builds: the command line, the
// actions that end at once, the folder's claim and the world the rig is
// given; then the rig without a window (a QCoreApplication, no platform
// plugin, no fonts), or the window the desktop build adds where a display
// answers.
#include "rig/ProgramStart.h"
#include "rig/RigEnvironment.h"

#include <cstdio>
#include <functional>
#include <string>

class QCoreApplication;

// What a run of the program is given once its folder is claimed.
struct TProgramRun {
    int& Argc;
    char** Argv;
    TRigEnvironment Env;
    TDataFolder Folder;
    QStringList ClaimErrors; // red lines for the event log
    int TerminationFd = -1;  // readable when the process is asked to end
};

// Builds the application and the window, runs them and returns the exit
// code. Where the toolkit finds no display after all, it runs the rig
// without a window in that application (RunRigWithoutWindow), saying
// aDisplayReason first.
using TWindowRun = std::function<int(TProgramRun& aRun, const std::string& aDisplayReason)>;

// The whole program. Without aWindow (the headless build) every run is
// windowless; with it, --headless and a start where no display answers are.
int RunProgram(int argc, char** argv, const TWindowRun& aWindow);

// Runs the rig without a window in aApp until it is asked to end: the
// event log on standard output, a request to end through the close path.
int RunRigWithoutWindow(QCoreApplication& aApp, TProgramRun& aRun,
                        const std::string& aDisplayReason);

// Prints text on a stream at once.
void PrintText(std::FILE* aStream, const QString& aText);
