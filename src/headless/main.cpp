// The headless build's entry: the program without its window, linked
// without Qt Gui or Widgets, for rigs without a desktop and for the service.
#include "rig/ProgramEntry.h"

int main(int argc, char** argv) {
    return RunProgram(argc, argv, {});
}
