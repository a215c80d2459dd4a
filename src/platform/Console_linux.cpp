#include "platform/Console.h"

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

termios gSaved{};
volatile sig_atomic_t gEchoOff = 0;

// Gives the terminal its echo back, then dies of the signal as it would have.
void restoreAndDie(int aSignal) {
    if (gEchoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    ::signal(aSignal, SIG_DFL);
    ::raise(aSignal);
}

} // namespace

// The terminal a program is started from is its standard streams already.
void attachParentConsole() {}
void detachParentConsole() {}

bool standardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool readSecretLine(const std::string& prompt, std::string* line) {
    line->clear();
    const bool terminal = standardInputIsTerminal();
    struct sigaction restore {
    }, oldInt{}, oldTerm{}, oldHup{};
    const bool hooked = terminal && ::tcgetattr(STDIN_FILENO, &gSaved) == 0;
    if (hooked) {
        restore.sa_handler = restoreAndDie;
        sigemptyset(&restore.sa_mask);
        ::sigaction(SIGINT, &restore, &oldInt);
        ::sigaction(SIGTERM, &restore, &oldTerm);
        ::sigaction(SIGHUP, &restore, &oldHup);
        termios quiet = gSaved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        gEchoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    if (terminal) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
    }
    bool any = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        any = true;
        if (c == '\n')
            break;
        line->push_back(char(c));
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    if (gEchoOff) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
        gEchoOff = 0;
    }
    if (hooked) {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
        ::sigaction(SIGHUP, &oldHup, nullptr);
    }
    return any;
}

} // namespace platform
