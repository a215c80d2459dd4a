/* Script and call log shared by the stand-in vendor libraries. C, and no
 * state of its own: everything lives in files named by environment
 * variables, so it survives the program unloading and reloading the
 * library (and reaches a program run as a child process).
 *
 * A script is text, one directive per line, '#' starts a comment line. It
 * is read again at every call, so a test changes the rig while the program
 * runs (a card dropping off the bus: its line goes):
 *   <global> <value>                 e.g. "init 3", "delay_ms 200"
 *   <kind> key=value key=value ...   e.g. "device bus=0000:01:00.0 temp=64"
 * Devices (adapters) are numbered by the order of their lines. A value
 * "err" makes the call that reads it fail with the library's "not
 * supported" code; "err:<n>" fails it with status n. The key name=
 * takes the rest of its line.
 *
 * Globals both stand-ins know:
 *   delay_ms <n>      every per-device query sleeps n ms first
 *   block <name>      every per-device query first waits on the named POSIX
 *                     semaphore <name> (sem_open, e.g. "/vartek-gpu-1"):
 *                     one sem_post lets one query through
 *
 * The call log gets one line per call: the exported name the program
 * called, then its arguments; "load" and "unload" when the library is
 * mapped and unmapped.
 *
 * Windows: the same, with Windows' means (a named semaphore of the
 * session, e.g. "Local\vartek-gpu-1", for "block"). Where the environment
 * names no script or log, they are files beside the DLL, named after it:
 * nvml.dll reads "nvml.dll.script" and logs to "nvml.dll.calls". A stand-in
 * dropped beside a program together with its script thus works for it. */
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define EXPORT __declspec(dllexport)
#else
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>
#define EXPORT __attribute__((visibility("default")))
#endif

#define SD_TEXT_MAX 65536
#define SD_LINE_MAX 1024
#define SD_PATH_MAX 1024

#ifdef _WIN32
/* The environment's path, else this DLL's own path with aSuffix. */
static int sd_path(const char* aEnv, const char* aSuffix, char* aPath) {
    const DWORD lLength = GetEnvironmentVariableA(aEnv, aPath, SD_PATH_MAX);
    if (lLength > 0 && lLength < SD_PATH_MAX)
        return 1;
    HMODULE lSelf = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)(void*)&sd_path, &lSelf))
        return 0;
    const DWORD lName = GetModuleFileNameA(lSelf, aPath, SD_PATH_MAX);
    if (lName == 0 || lName + strlen(aSuffix) >= SD_PATH_MAX)
        return 0;
    strcat(aPath, aSuffix);
    return 1;
}

/* Shared every way: the test replaces the script and empties the log while
 * the library has them open. */
static HANDLE sd_open(const char* aPath, DWORD aAccess, DWORD aDisposition) {
    return CreateFileA(aPath, aAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       aDisposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

static void sd_read_script(const char* aEnv, char* aText) {
    aText[0] = '\0';
    char lPath[SD_PATH_MAX];
    if (!sd_path(aEnv, ".script", lPath))
        return;
    const HANDLE lFile = sd_open(lPath, GENERIC_READ, OPEN_EXISTING);
    if (lFile == INVALID_HANDLE_VALUE)
        return;
    DWORD lRead = 0;
    if (!ReadFile(lFile, aText, SD_TEXT_MAX - 1, &lRead, NULL))
        lRead = 0;
    aText[lRead] = '\0';
    CloseHandle(lFile);
}

static void sd_append(const char* aEnv, const char* aLine, int aLength) {
    char lPath[SD_PATH_MAX];
    if (!sd_path(aEnv, ".calls", lPath))
        return;
    const HANDLE lFile = sd_open(lPath, FILE_APPEND_DATA, OPEN_ALWAYS);
    if (lFile == INVALID_HANDLE_VALUE)
        return;
    DWORD lWritten = 0;
    WriteFile(lFile, aLine, (DWORD)aLength, &lWritten, NULL);
    CloseHandle(lFile);
}

/* Waits on the named semaphore; returns at once when there is none. */
static void sd_wait_named(const char* aName) {
    const HANDLE lSem = OpenSemaphoreA(SYNCHRONIZE, FALSE, aName);
    if (lSem == NULL)
        return;
    WaitForSingleObject(lSem, INFINITE);
    CloseHandle(lSem);
}

static void sd_sleep_ms(long long aDelay) {
    Sleep((DWORD)aDelay);
}

/* "load" and "unload" into the log aLogEnv names. */
#define SD_LOG_LOADING(aLogEnv)                                                                    \
    BOOL WINAPI DllMain(HINSTANCE aSelf, DWORD aReason, LPVOID aReserved) {                        \
        (void)aSelf;                                                                               \
        (void)aReserved;                                                                           \
        if (aReason == DLL_PROCESS_ATTACH)                                                         \
            sd_append(aLogEnv, "load\n", 5);                                                       \
        else if (aReason == DLL_PROCESS_DETACH)                                                    \
            sd_append(aLogEnv, "unload\n", 7);                                                     \
        return TRUE;                                                                               \
    }
#else
/* The script's text; empty when there is none. */
static void sd_read_script(const char* aEnv, char* aText) {
    aText[0] = '\0';
    const char* lPath = getenv(aEnv);
    if (lPath == NULL)
        return;
    FILE* lFile = fopen(lPath, "r");
    if (lFile == NULL)
        return;
    const size_t lRead = fread(aText, 1, SD_TEXT_MAX - 1, lFile);
    aText[lRead] = '\0';
    fclose(lFile);
}

static void sd_append(const char* aEnv, const char* aLine, int aLength) {
    const char* lPath = getenv(aEnv);
    if (lPath == NULL)
        return;
    const int lFd = open(lPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (lFd < 0)
        return;
    if (write(lFd, aLine, (size_t)aLength) < 0) {
        /* nothing to do about it */
    }
    close(lFd);
}

static void sd_wait_named(const char* aName) {
    sem_t* lSem = sem_open(aName, 0);
    if (lSem == SEM_FAILED)
        return;
    while (sem_wait(lSem) != 0 && errno == EINTR) {
    }
    sem_close(lSem);
}

static void sd_sleep_ms(long long aDelay) {
    struct timespec lSleep = {(time_t)(aDelay / 1000), (long)(aDelay % 1000) * 1000000L};
    while (nanosleep(&lSleep, &lSleep) != 0 && errno == EINTR) {
    }
}

#define SD_LOG_LOADING(aLogEnv)                                                                    \
    __attribute__((constructor)) static void Loaded(void) {                                        \
        sd_append(aLogEnv, "load\n", 5);                                                           \
    }                                                                                              \
    __attribute__((destructor)) static void Unloaded(void) {                                       \
        sd_append(aLogEnv, "unload\n", 7);                                                         \
    }
#endif

static void sd_log(const char* aEnv, const char* aFormat, ...) {
    char lLine[SD_LINE_MAX];
    va_list lArgs;
    va_start(lArgs, aFormat);
    int lLength = vsnprintf(lLine, sizeof lLine - 1, aFormat, lArgs);
    va_end(lArgs);
    if (lLength < 0)
        return;
    if (lLength > (int)sizeof lLine - 2)
        lLength = (int)sizeof lLine - 2;
    lLine[lLength++] = '\n';
    sd_append(aEnv, lLine, lLength);
}

/* Copies the aIndex-th line of that kind ("device", "adapter") into aLine,
 * or the first line "<aKind> ..." for a global when aIndex < 0. Returns 0
 * when there is none. */
static int sd_find_line(const char* aText, const char* aKind, int aIndex, char* aLine) {
    const size_t lKind = strlen(aKind);
    int lSeen = 0;
    for (const char* p = aText; *p;) {
        const char* lEnd = strchr(p, '\n');
        const size_t lLength = lEnd ? (size_t)(lEnd - p) : strlen(p);
        if (lLength > lKind && strncmp(p, aKind, lKind) == 0 && p[lKind] == ' ') {
            if (aIndex < 0 || lSeen == aIndex) {
                const size_t lCopy = lLength < SD_LINE_MAX - 1 ? lLength : SD_LINE_MAX - 1;
                memcpy(aLine, p, lCopy);
                aLine[lCopy] = '\0';
                return 1;
            }
            ++lSeen;
        }
        p = lEnd ? lEnd + 1 : p + lLength;
    }
    return 0;
}

static inline int sd_count_lines(const char* aText, const char* aKind) {
    char lLine[SD_LINE_MAX];
    int n = 0;
    while (sd_find_line(aText, aKind, n, lLine))
        ++n;
    return n;
}

/* The value of a global ("init 3"), or aDefault. */
static long long sd_global(const char* aText, const char* aKey, long long aDefault) {
    char lLine[SD_LINE_MAX];
    if (!sd_find_line(aText, aKey, -1, lLine))
        return aDefault;
    return strtoll(lLine + strlen(aKey) + 1, NULL, 0);
}

/* The value of key= in a device line, into aValue. 0 when absent. */
static int sd_key(const char* aLine, const char* aKey, char* aValue, size_t aSize) {
    const size_t lKey = strlen(aKey);
    for (const char* p = strchr(aLine, ' '); p != NULL; p = strchr(p + 1, ' ')) {
        const char* lStart = p + 1;
        if (strncmp(lStart, aKey, lKey) != 0)
            continue;
        if (lStart[lKey] == '=') {
            const char* lValue = lStart + lKey + 1;
            const int lRest = strcmp(aKey, "name") == 0;
            size_t lLength = lRest ? strlen(lValue) : strcspn(lValue, " ");
            if (lLength >= aSize)
                lLength = aSize - 1;
            memcpy(aValue, lValue, lLength);
            aValue[lLength] = '\0';
            return 1;
        }
        if (lStart[lKey] == ' ' || lStart[lKey] == '\0') { /* a flag word */
            aValue[0] = '\0';
            return 1;
        }
    }
    return 0;
}

/* The number of key= in a line (decimal, or 0x hex), or aDefault. */
static inline int sd_number(const char* aLine, const char* aKey, int aDefault) {
    char lValue[SD_LINE_MAX];
    return sd_key(aLine, aKey, lValue, sizeof lValue) ? (int)strtol(lValue, NULL, 0) : aDefault;
}

/* 0 when the value is a number list; else the error status it asks for. */
static int sd_error_of(const char* aValue, int aNotSupported) {
    if (strncmp(aValue, "err", 3) != 0)
        return 0;
    return aValue[3] == ':' ? atoi(aValue + 4) : aNotSupported;
}

/* Slow or stuck driver, as the script says. */
static void sd_gate(const char* aText) {
    const long long lDelay = sd_global(aText, "delay_ms", 0);
    if (lDelay > 0)
        sd_sleep_ms(lDelay);
    char lLine[SD_LINE_MAX];
    if (sd_find_line(aText, "block", -1, lLine))
        sd_wait_named(lLine + 6);
}
