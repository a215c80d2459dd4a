// A snapshot of the system's process list, as Task Manager shows it.
#include "platform/Processes.h"
#include "platform/WideText_windows.h"

#include <tlhelp32.h>

namespace platform {

std::vector<std::string> processNames() {
    std::vector<std::string> lNames;
    const HANDLE lSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (lSnapshot == INVALID_HANDLE_VALUE)
        return lNames;
    PROCESSENTRY32W lEntry{};
    lEntry.dwSize = sizeof lEntry;
    for (BOOL lMore = ::Process32FirstW(lSnapshot, &lEntry); lMore;
         lMore = ::Process32NextW(lSnapshot, &lEntry)) {
        // The snapshot's first entry is the idle process, which runs no file.
        if (lEntry.th32ProcessID != 0 && lEntry.szExeFile[0] != L'\0')
            lNames.push_back(narrow(lEntry.szExeFile));
    }
    ::CloseHandle(lSnapshot);
    return lNames;
}

} // namespace platform
