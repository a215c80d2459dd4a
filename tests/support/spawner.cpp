// A restart command that starts a program of its own (its first argument,
// with the rest as that program's arguments), says "child PID" on its output
// and in child.pid of its working folder, and waits to be killed; with "--exit" first it ends at
// once instead, leaving the child running, as a script that restarts the miner does.
#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
    int lFirst = 1;
    const bool lExit = argc > 1 && std::strcmp(argv[1], "--exit") == 0;
    if (lExit)
        ++lFirst;
    if (argc <= lFirst)
        return 2;
    std::string lCommandLine;
    for (int i = lFirst; i < argc; ++i)
        lCommandLine += std::string(i > lFirst ? " " : "") + "\"" + argv[i] + "\"";
    STARTUPINFOA lStartup{};
    lStartup.cb = sizeof lStartup;
    PROCESS_INFORMATION lChild{};
    if (!::CreateProcessA(nullptr, lCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &lStartup, &lChild))
        return 3;
    std::printf("child %lu\n", lChild.dwProcessId);
    std::fflush(stdout);
    if (std::FILE* lFile = std::fopen("child.pid.tmp", "w")) {
        std::fprintf(lFile, "child %lu\n", lChild.dwProcessId);
        std::fclose(lFile);
        ::MoveFileExA("child.pid.tmp", "child.pid", MOVEFILE_REPLACE_EXISTING);
    }
    ::CloseHandle(lChild.hThread);
    ::CloseHandle(lChild.hProcess);
    if (lExit)
        return 0;
    ::Sleep(INFINITE);
    return 0;
}
