/* Asks a running program to end the ways Windows asks it, and says on
 * standard output what the program answered:
 *   end_request log-off PID   the end of a log-off session to every top-level
 *                             window of process PID: WM_QUERYENDSESSION, then
 *                             WM_ENDSESSION (TRUE, ENDSESSION_LOGOFF); then, as
 *                             the session does, ends the process if it is
 *                             still there (exit code 99)
 *   end_request ctrl-c PID    Ctrl+C typed into the console of process PID
 *   end_request console COMMAND [ARGS...]
 *                             a command prompt's part: runs COMMAND in a
 *                             console of this program's own, outlasts the
 *                             Ctrl+C that ends it, and ends with its exit code;
 *                             ending this program ends COMMAND too
 * log-off and ctrl-c end with 0 when the request was made (log-off: and the
 * process ended by itself), 1 on a usage error, 2 when the process cannot be
 * opened, 3 when there is nothing to ask (no window, no console), 4 when it
 * refused or did not answer, 5 when it had to be ended. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Windows gives a window five seconds to answer before it calls it hung;
 * ours wait longer so that a slow Wine is not taken for a refusal. */
#define ANSWER_MS 20000
#define MAX_WINDOWS 64
#define TERMINATED_EXIT 99

struct windows {
    DWORD process;
    HWND list[MAX_WINDOWS];
    /* Taken while the windows are there, for the report. */
    char classes[MAX_WINDOWS][64];
    int count;
};

static BOOL CALLBACK collect(HWND window, LPARAM found) {
    struct windows* windows = (struct windows*)found;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != windows->process || windows->count == MAX_WINDOWS)
        return TRUE;
    if (!GetClassNameA(window, windows->classes[windows->count], sizeof windows->classes[0]))
        strcpy(windows->classes[windows->count], "?");
    windows->list[windows->count++] = window;
    return TRUE;
}

static void say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
}

static BOOL hasEnded(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

static int logOff(DWORD pid) {
    struct windows windows = {pid, {0}, {{0}}, 0};
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    int i;
    if (!process) {
        say("cannot open process %lu: error %lu\n", pid, GetLastError());
        return 2;
    }
    EnumWindows(collect, (LPARAM)&windows);
    say("%d top-level windows\n", windows.count);
    if (windows.count == 0)
        return 3;
    for (i = 0; i < windows.count; ++i) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(windows.list[i], WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                 SMTO_NORMAL, ANSWER_MS, &answer)) {
            say("WM_QUERYENDSESSION to %s: no answer (error %lu)\n", windows.classes[i],
                GetLastError());
            return 4;
        }
        say("WM_QUERYENDSESSION to %s: %s\n", windows.classes[i], answer ? "TRUE" : "FALSE");
        if (!answer)
            return 4;
    }
    if (hasEnded(process)) {
        say("the process ended when asked whether the session may end\n");
        return 4;
    }
    for (i = 0; i < windows.count && !hasEnded(process); ++i) {
        DWORD_PTR answer = 0;
        const LRESULT returned =
            SendMessageTimeoutW(windows.list[i], WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                SMTO_NORMAL, ANSWER_MS, &answer);
        const DWORD error = GetLastError();
        if (returned)
            say("WM_ENDSESSION to %s: returned\n", windows.classes[i]);
        else if (WaitForSingleObject(process, 1000) == WAIT_OBJECT_0)
            say("WM_ENDSESSION to %s: held until the process ended\n", windows.classes[i]);
        else
            say("WM_ENDSESSION to %s: no answer (error %lu)\n", windows.classes[i], error);
    }
    if (hasEnded(process))
        return 0;
    /* Once its windows have answered, the session ends the process. */
    TerminateProcess(process, TERMINATED_EXIT);
    WaitForSingleObject(process, ANSWER_MS);
    say("the process was still running: ended with %d, as the session does\n", TERMINATED_EXIT);
    return 5;
}

static int ctrlC(DWORD pid) {
    INPUT_RECORD keys[2];
    DWORD written = 0;
    HANDLE input;
    int i;
    FreeConsole();
    if (!AttachConsole(pid)) {
        say("process %lu has no console to attach to: error %lu\n", pid, GetLastError());
        return 3;
    }
    /* Typed, as an owner presses it: the console sends CTRL_C_EVENT to every
     * process on it. GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) would on
     * Windows, but Wine's reaches only the caller's own process group. This
     * program is on that console too; the keystroke is for the others. */
    SetConsoleCtrlHandler(NULL, TRUE);
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        NULL, OPEN_EXISTING, 0, NULL);
    if (input == INVALID_HANDLE_VALUE) {
        say("cannot open the console's input: error %lu\n", GetLastError());
        return 4;
    }
    memset(keys, 0, sizeof keys);
    for (i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = 'C';
        keys[i].Event.KeyEvent.wVirtualScanCode = (WORD)MapVirtualKeyW('C', MAPVK_VK_TO_VSC);
        keys[i].Event.KeyEvent.uChar.UnicodeChar = 'C' - '@';
        keys[i].Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    if (!WriteConsoleInputW(input, keys, 2, &written) || written != 2) {
        say("cannot type into the console: error %lu\n", GetLastError());
        return 4;
    }
    say("Ctrl+C typed into the console of process %lu\n", pid);
    return 0;
}

/* As a command prompt does, this program outlasts the Ctrl+C that ends its
 * command. */
static BOOL WINAPI outlastCtrlC(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

static void appendQuoted(char* commandLine, size_t size, const char* argument) {
    strncat(commandLine, "\"", size - strlen(commandLine) - 1);
    strncat(commandLine, argument, size - strlen(commandLine) - 1);
    strncat(commandLine, "\" ", size - strlen(commandLine) - 1);
}

static int console(int argc, char** argv) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    static char commandLine[32768];
    STARTUPINFOA startup;
    PROCESS_INFORMATION child;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    HANDLE job = CreateJobObjectW(NULL, NULL);
    DWORD code = 0;
    int i;
    for (i = 0; i < argc; ++i)
        appendQuoted(commandLine, sizeof commandLine, argv[i]);
    /* Wine gives a console program started without a terminal a console
     * that is not one: a console of its own instead. The command's output
     * stays where this program's goes. */
    FreeConsole();
    if (!AllocConsole()) {
        fprintf(stderr, "end_request: no console: error %lu\n", GetLastError());
        return 1;
    }
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
    /* A handler, not SetConsoleCtrlHandler(NULL, TRUE): the command would
     * inherit that and ignore Ctrl+C as well. */
    SetConsoleCtrlHandler(outlastCtrlC, TRUE);
    memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        fprintf(stderr, "end_request: no job for the command: error %lu\n", GetLastError());
        return 1;
    }
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup,
                        &child)) {
        fprintf(stderr, "end_request: cannot start %s: error %lu\n", argv[0], GetLastError());
        return 1;
    }
    AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &code);
    return (int)code;
}

int main(int argc, char** argv) {
    if (argc > 2 && strcmp(argv[1], "log-off") == 0)
        return logOff(strtoul(argv[2], NULL, 10));
    if (argc > 2 && strcmp(argv[1], "ctrl-c") == 0)
        return ctrlC(strtoul(argv[2], NULL, 10));
    if (argc > 2 && strcmp(argv[1], "console") == 0)
        return console(argc - 2, argv + 2);
    fprintf(stderr, "usage: end_request log-off PID | ctrl-c PID | console COMMAND [ARGS...]\n");
    return 1;
}
