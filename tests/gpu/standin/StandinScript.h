/* Script and call log shared by the stand-in vendor libraries. C, and no
 * state of its own: everything lives in files named by environment
 * variables, so it survives the program unloading and reloading the
 * library (and reaches a program run as a child process).
 *
 * A script is text, one directive per line, '#' starts a comment line:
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
 * mapped and unmapped. */
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SD_TEXT_MAX 65536
#define SD_LINE_MAX 1024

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

static void sd_log(const char* aEnv, const char* aFormat, ...) {
    const char* lPath = getenv(aEnv);
    if (lPath == NULL)
        return;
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
    const int lFd = open(lPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (lFd < 0)
        return;
    if (write(lFd, lLine, (size_t)lLength) < 0) {
        /* nothing to do about it */
    }
    close(lFd);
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

static int sd_count_lines(const char* aText, const char* aKind) {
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

/* 0 when the value is a number list; else the error status it asks for. */
static int sd_error_of(const char* aValue, int aNotSupported) {
    if (strncmp(aValue, "err", 3) != 0)
        return 0;
    return aValue[3] == ':' ? atoi(aValue + 4) : aNotSupported;
}

/* Slow or stuck driver, as the script says. */
static void sd_gate(const char* aText) {
    const long long lDelay = sd_global(aText, "delay_ms", 0);
    if (lDelay > 0) {
        struct timespec lSleep = {(time_t)(lDelay / 1000), (long)(lDelay % 1000) * 1000000L};
        while (nanosleep(&lSleep, &lSleep) != 0 && errno == EINTR) {
        }
    }
    char lLine[SD_LINE_MAX];
    if (sd_find_line(aText, "block", -1, lLine)) {
        sem_t* lSem = sem_open(lLine + 6, 0);
        if (lSem != SEM_FAILED) {
            while (sem_wait(lSem) != 0 && errno == EINTR) {
            }
            sem_close(lSem);
        }
    }
}
