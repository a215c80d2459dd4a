#include "platform/Console.h"
#include "platform/WideText_windows.h"

#include <cstdio>
#include <io.h>

namespace platform {
namespace {

HANDLE gInput = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
volatile LONG gEchoOff = 0;
bool gAttached = false;

// The console keeps its mode after the program ends: Ctrl+C while the
// password is typed must give the echo back.
BOOL WINAPI restoreEcho(DWORD) {
    if (::InterlockedExchange(&gEchoOff, 0))
        ::SetConsoleMode(gInput, gSavedMode);
    return FALSE;
}

bool readConsoleLine(HANDLE aInput, std::string* aLine) {
    std::wstring lTyped;
    bool lAny = false;
    for (;;) {
        wchar_t lChar = 0;
        DWORD lRead = 0;
        if (!::ReadConsoleW(aInput, &lChar, 1, &lRead, nullptr) || lRead == 0)
            break;
        lAny = true;
        if (lChar == L'\n')
            break;
        lTyped.push_back(lChar);
    }
    if (!lTyped.empty() && lTyped.back() == L'\r')
        lTyped.pop_back();
    *aLine = narrow(lTyped);
    return lAny;
}

bool isStandardHandleValid(DWORD aWhich) {
    const HANDLE lHandle = ::GetStdHandle(aWhich);
    if (lHandle == nullptr || lHandle == INVALID_HANDLE_VALUE)
        return false;
    ::SetLastError(NO_ERROR);
    return ::GetFileType(lHandle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

// The runtime set its streams up from the empty handles of a windowed
// program; both it and GetStdHandle must now name the console.
void reopenOnConsole(DWORD aWhich, const char* aDevice, const char* aMode, std::FILE* aStream) {
    if (!std::freopen(aDevice, aMode, aStream))
        return;
    const intptr_t lHandle = ::_get_osfhandle(::_fileno(aStream));
    if (lHandle != -1)
        ::SetStdHandle(aWhich, HANDLE(lHandle));
}

} // namespace

void attachParentConsole() {
    const bool lInput = isStandardHandleValid(STD_INPUT_HANDLE);
    const bool lOutput = isStandardHandleValid(STD_OUTPUT_HANDLE);
    const bool lError = isStandardHandleValid(STD_ERROR_HANDLE);
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    gAttached = true;
    if (!lInput)
        reopenOnConsole(STD_INPUT_HANDLE, "CONIN$", "r", stdin);
    if (!lOutput)
        reopenOnConsole(STD_OUTPUT_HANDLE, "CONOUT$", "w", stdout);
    if (!lError)
        reopenOnConsole(STD_ERROR_HANDLE, "CONOUT$", "w", stderr);
}

void detachParentConsole() {
    if (gAttached && ::FreeConsole())
        gAttached = false;
}

bool standardInputIsTerminal() {
    DWORD lMode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &lMode) != 0;
}

bool readSecretLine(const std::string& prompt, std::string* line) {
    line->clear();
    if (!standardInputIsTerminal()) {
        bool lAny = false;
        for (int c; (c = std::fgetc(stdin)) != EOF;) {
            lAny = true;
            if (c == '\n')
                break;
            line->push_back(char(c));
        }
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
        return lAny;
    }
    gInput = ::GetStdHandle(STD_INPUT_HANDLE);
    ::GetConsoleMode(gInput, &gSavedMode);
    ::SetConsoleCtrlHandler(restoreEcho, TRUE);
    if (::SetConsoleMode(gInput, gSavedMode & ~DWORD(ENABLE_ECHO_INPUT)))
        ::InterlockedExchange(&gEchoOff, 1);
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    const bool lAny = readConsoleLine(gInput, line);
    restoreEcho(CTRL_C_EVENT);
    ::SetConsoleCtrlHandler(restoreEcho, FALSE);
    // The typed line end was not echoed either.
    std::fputs("\n", stderr);
    return lAny;
}

} // namespace platform
