/* A stand-in for Windows' ping.exe. It does what the file "ping.script"
 * beside it says, one command a line, in order:
 *   print PATH      copies the file's bytes (a report in the OEM code page)
 *                   to standard output
 *   stderr TEXT     writes TEXT and a line end to standard error
 *   flood N         writes "FLOOD-HEAD", N bytes of filler lines and
 *                   "FLOOD-TAIL" to standard output
 *   note PATH       appends its command line and then its process id, a
 *                   line each, to the file
 *   inherited H     prints whether the handle value H (hex) is open here
 *   wait MS         sleeps
 *   exit CODE       ends with CODE (Windows' ping: 0 when a reply came)
 * Without a script it says so on standard error and ends with 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static void writeAll(HANDLE out, const char* data, DWORD size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(out, data, size, &written, NULL) || written == 0)
            return;
        data += written;
        size -= written;
    }
}

static void writeText(HANDLE out, const char* text) {
    writeAll(out, text, (DWORD)strlen(text));
}

static void printFile(const char* path) {
    FILE* file = fopen(path, "rb");
    char buffer[4096];
    size_t read;
    if (!file) {
        writeText(GetStdHandle(STD_ERROR_HANDLE), "ping stand-in: cannot open the report\r\n");
        return;
    }
    while ((read = fread(buffer, 1, sizeof buffer, file)) > 0)
        writeAll(GetStdHandle(STD_OUTPUT_HANDLE), buffer, (DWORD)read);
    fclose(file);
}

static void flood(long long bytes) {
    char line[64];
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    memset(line, 'x', sizeof line);
    line[sizeof line - 2] = '\r';
    line[sizeof line - 1] = '\n';
    writeText(out, "FLOOD-HEAD\r\n");
    for (; bytes > 0; bytes -= (long long)sizeof line)
        writeAll(out, line, sizeof line);
    writeText(out, "FLOOD-TAIL\r\n");
}

static void note(const char* path) {
    FILE* file = fopen(path, "ab");
    const wchar_t* command = GetCommandLineW();
    char utf8[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, command, -1, utf8, sizeof utf8, NULL, NULL);
    if (!file)
        return;
    fprintf(file, "%s\r\n%lu\r\n", length > 0 ? utf8 : "", GetCurrentProcessId());
    fclose(file);
}

static void inherited(const char* value) {
    HANDLE handle = (HANDLE)(ULONG_PTR)strtoull(value, NULL, 16);
    DWORD flags = 0;
    writeText(GetStdHandle(STD_OUTPUT_HANDLE),
              GetHandleInformation(handle, &flags) ? "inherited\r\n" : "not inherited\r\n");
}

int main(void) {
    wchar_t own[MAX_PATH];
    wchar_t* dot;
    char line[4096];
    FILE* script;
    DWORD length = GetModuleFileNameW(NULL, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 8 || !(dot = wcsrchr(own, L'.')))
        return 1;
    wcscpy(dot, L".script");
    script = _wfopen(own, L"rb");
    if (!script) {
        writeText(GetStdHandle(STD_ERROR_HANDLE), "ping stand-in: no script\r\n");
        return 1;
    }
    while (fgets(line, sizeof line, script)) {
        char* argument = strchr(line, ' ');
        line[strcspn(line, "\r\n")] = '\0';
        if (argument)
            *argument++ = '\0';
        else
            argument = line + strlen(line);
        if (strcmp(line, "print") == 0)
            printFile(argument);
        else if (strcmp(line, "stderr") == 0) {
            writeText(GetStdHandle(STD_ERROR_HANDLE), argument);
            writeText(GetStdHandle(STD_ERROR_HANDLE), "\r\n");
        } else if (strcmp(line, "flood") == 0)
            flood(atoll(argument));
        else if (strcmp(line, "note") == 0)
            note(argument);
        else if (strcmp(line, "inherited") == 0)
            inherited(argument);
        else if (strcmp(line, "wait") == 0)
            Sleep((DWORD)atol(argument));
        else if (strcmp(line, "exit") == 0) {
            fclose(script);
            return atoi(argument);
        }
    }
    fclose(script);
    return 0;
}
