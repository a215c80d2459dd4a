// ping.exe started with the address alone, its report read through a pipe
// while the caller's event loop keeps running.
#include "platform/Ping.h"

#include "platform/CappedText.h"
#include "platform/Folders_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace platform {
namespace {

using TSteadyClock = std::chrono::steady_clock;

constexpr DWORD kSliceMs = 100;
// Bytes read per slice, so a chatty child cannot starve the pump.
constexpr std::size_t kReadPerSlice = 64 * 1024;
constexpr DWORD kPipeBuffer = 64 * 1024;
// How long a killed ping is given to go.
constexpr DWORD kTerminateWaitMs = 5000;

// Russian wording first, the system's own text after it in parentheses.
std::string lastErrorText(const std::string& aWhat) {
    return aWhat + " (" + systemErrorText(::GetLastError()) + ")";
}

class THandle {
  public:
    THandle() = default;
    explicit THandle(HANDLE aHandle) : FHandle(aHandle) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { Close(); }
    HANDLE Get() const { return FHandle; }
    HANDLE* Out() {
        Close();
        return &FHandle;
    }
    void Close() {
        if (FHandle && FHandle != INVALID_HANDLE_VALUE)
            ::CloseHandle(FHandle);
        FHandle = nullptr;
    }

  private:
    HANDLE FHandle = nullptr;
};

// Ended however the wait ends: killed unless it has exited, then waited for.
class TChild {
  public:
    TChild(HANDLE aProcess, HANDLE aThread) : FProcess(aProcess), FThread(aThread) {}
    ~TChild() { End(true); }

    bool Exited() const { return ::WaitForSingleObject(FProcess.Get(), 0) == WAIT_OBJECT_0; }
    // Returns when the child has exited or a slice has passed.
    void WaitSlice() const { ::WaitForSingleObject(FProcess.Get(), kSliceMs); }

    // The exit code, or -1 when it is not known.
    std::int64_t End(bool aKill) {
        if (!FProcess.Get())
            return FExitCode;
        if (aKill && !Exited())
            ::TerminateProcess(FProcess.Get(), 1);
        DWORD lCode = 0;
        if (::WaitForSingleObject(FProcess.Get(), kTerminateWaitMs) == WAIT_OBJECT_0 &&
            ::GetExitCodeProcess(FProcess.Get(), &lCode))
            FExitCode = lCode;
        FThread.Close();
        FProcess.Close();
        return FExitCode;
    }

  private:
    THandle FProcess;
    THandle FThread;
    std::int64_t FExitCode = -1;
};

// The OEM code page is the console's: ping writes its report in it. Chunks
// end anywhere, so a lead byte of a two-byte code page waits for its trail.
class TOemDecoder {
  public:
    TOemDecoder() : FCodePage(::GetOEMCP()) {}

    void Feed(const char* aData, std::size_t aSize, TCappedText& aText) {
        FPending.append(aData, aSize);
        std::size_t lWhole = 0;
        while (lWhole < FPending.size()) {
            const std::size_t lStep = ::IsDBCSLeadByteEx(FCodePage, BYTE(FPending[lWhole])) ? 2 : 1;
            if (lWhole + lStep > FPending.size())
                break;
            lWhole += lStep;
        }
        Convert(lWhole, aText);
    }
    void Flush(TCappedText& aText) { Convert(FPending.size(), aText); }

  private:
    void Convert(std::size_t aBytes, TCappedText& aText) {
        if (aBytes == 0)
            return;
        const int lLength =
            ::MultiByteToWideChar(FCodePage, 0, FPending.data(), int(aBytes), nullptr, 0);
        std::wstring lWide(std::size_t(std::max(lLength, 0)), L'\0');
        ::MultiByteToWideChar(FCodePage, 0, FPending.data(), int(aBytes), lWide.data(), lLength);
        const std::string lText = narrow(lWide);
        aText.Append(lText.data(), lText.size());
        FPending.erase(0, aBytes);
    }

    UINT FCodePage;
    std::string FPending;
};

// ping.exe takes a leading '-' or '/' for an option, and a blank or a quote
// would split or end the argument. No address has any of them.
bool IsPlainAddress(const std::string& aAddress) {
    if (aAddress.empty() || aAddress.front() == '-' || aAddress.front() == '/')
        return false;
    for (const unsigned char c : aAddress)
        if (c <= ' ' || c == 0x7f || c == '"')
            return false;
    const std::wstring lWide = widen(aAddress);
    return !lWide.empty() && narrow(lWide) == aAddress; // valid UTF-8
}

// The program's path is quoted (it may hold blanks, never a quote); the
// address needs no quoting once it is plain.
std::wstring CommandLine(const std::wstring& aProgram, const std::string& aAddress) {
    return L"\"" + aProgram + L"\" " + widen(aAddress);
}

// Reads what the pipe holds now, up to aBudget bytes, without ever blocking:
// a write end inherited elsewhere by accident must not hold the probe up.
std::string ReadAvailable(HANDLE aPipe, std::size_t aBudget, TOemDecoder& aDecoder,
                          TCappedText& aText) {
    char lBuffer[4096];
    std::size_t lTotal = 0;
    while (lTotal < aBudget) {
        DWORD lAvailable = 0;
        if (!::PeekNamedPipe(aPipe, nullptr, 0, nullptr, &lAvailable, nullptr))
            return ::GetLastError() == ERROR_BROKEN_PIPE
                       ? std::string()
                       : lastErrorText("ошибка чтения вывода ping");
        if (lAvailable == 0)
            return {};
        DWORD lRead = 0;
        const DWORD lWant = std::min<DWORD>(lAvailable, sizeof lBuffer);
        if (!::ReadFile(aPipe, lBuffer, lWant, &lRead, nullptr))
            return ::GetLastError() == ERROR_BROKEN_PIPE
                       ? std::string()
                       : lastErrorText("ошибка чтения вывода ping");
        aDecoder.Feed(lBuffer, lRead, aText);
        lTotal += lRead;
    }
    return {};
}

// The program is not there or is no program Windows can run: a restart
// mends none of it.
bool CannotRun(DWORD aError) {
    switch (aError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
        return true;
    default:
        return false;
    }
}

// Starts the program with standard output and error into aWriteEnd, no
// window, and no handle of this process but that one. aCannotRun tells a
// program that cannot be run at all from a start that failed.
std::string SpawnPing(const std::wstring& aProgram, const std::string& aAddress, HANDLE aWriteEnd,
                      PROCESS_INFORMATION& aInfo, bool& aCannotRun) {
    SIZE_T lSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &lSize);
    std::vector<char> lStorage(lSize);
    auto* lAttributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lStorage.data());
    if (!::InitializeProcThreadAttributeList(lAttributes, 1, 0, &lSize))
        return lastErrorText("не удалось подготовить запуск ping");
    HANDLE lInherited = aWriteEnd;
    std::string lError;
    if (!::UpdateProcThreadAttribute(lAttributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &lInherited,
                                     sizeof lInherited, nullptr, nullptr))
        lError = lastErrorText("не удалось подготовить запуск ping");

    STARTUPINFOEXW lStartup{};
    lStartup.StartupInfo.cb = sizeof lStartup;
    lStartup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    lStartup.StartupInfo.wShowWindow = SW_HIDE;
    lStartup.StartupInfo.hStdOutput = aWriteEnd;
    lStartup.StartupInfo.hStdError = aWriteEnd;
    lStartup.lpAttributeList = lAttributes;
    std::wstring lCommandLine = CommandLine(aProgram, aAddress);
    // The write end is inheritable only for the moment of this call.
    if (lError.empty() &&
        !::SetHandleInformation(aWriteEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        lError = lastErrorText("не удалось подготовить канал для вывода ping");
    if (lError.empty() &&
        !::CreateProcessW(aProgram.c_str(), lCommandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                              CREATE_UNICODE_ENVIRONMENT,
                          nullptr, nullptr, &lStartup.StartupInfo, &aInfo)) {
        aCannotRun = CannotRun(::GetLastError());
        lError = lastErrorText("не удалось запустить " + narrow(aProgram));
    }
    ::SetHandleInformation(aWriteEnd, HANDLE_FLAG_INHERIT, 0);
    ::DeleteProcThreadAttributeList(lAttributes);
    return lError;
}

std::string KilledText(int aKillAfterSecs) {
    return "ping не завершился за " + std::to_string(aKillAfterSecs) + " с и был остановлен";
}

// An exit code of the NTSTATUS error range is a crash, not ping's answer.
void ApplyExitCode(TPingRun& aRun, std::int64_t aExitCode) {
    if (aRun.status != TPingStatus::Finished || aExitCode < 0)
        return;
    if (aExitCode >= 0xC0000000LL) {
        char lCode[16];
        std::snprintf(lCode, sizeof lCode, "0x%08llX", static_cast<unsigned long long>(aExitCode));
        aRun.status = TPingStatus::Failed;
        aRun.error = std::string("ping завершился аварийно (код ") + lCode + ")";
        return;
    }
    aRun.exitCode = int(aExitCode);
}

TPingRun WaitForPing(TChild& aChild, HANDLE aReadEnd, const TPingPump& aPump, int aKillAfterSecs) {
    const auto lKillAt = TSteadyClock::now() + std::chrono::seconds(aKillAfterSecs);
    TOemDecoder lDecoder;
    TCappedText lText(kPingReportCap);
    TPingRun lRun;
    while (true) {
        lRun.error = ReadAvailable(aReadEnd, kReadPerSlice, lDecoder, lText);
        if (!lRun.error.empty()) {
            lRun.status = TPingStatus::Failed;
            break;
        }
        if (aChild.Exited()) {
            // All it wrote is in the pipe now; the bound holds should another
            // process have come by the write end.
            lRun.error = ReadAvailable(aReadEnd, 4 * kPipeBuffer, lDecoder, lText);
            lRun.status = lRun.error.empty() ? TPingStatus::Finished : TPingStatus::Failed;
            break;
        }
        if (TSteadyClock::now() >= lKillAt) {
            lRun.status = TPingStatus::Killed;
            lRun.error = KilledText(aKillAfterSecs);
            break;
        }
        if (aPump && !aPump()) {
            lRun.status = TPingStatus::Cancelled;
            lRun.error = "ожидание ping прервано";
            break;
        }
        aChild.WaitSlice();
    }
    ApplyExitCode(lRun, aChild.End(lRun.status != TPingStatus::Finished));
    // What a killed ping had written still belongs to its report.
    if (lRun.status == TPingStatus::Killed || lRun.status == TPingStatus::Cancelled)
        ReadAvailable(aReadEnd, kReadPerSlice, lDecoder, lText);
    lDecoder.Flush(lText);
    lRun.report = lText.Text();
    return lRun;
}

} // namespace

// Windows itself looks in the program's folder first; only the installer
// writes there. The current folder and PATH are never searched.
std::string findPingProgram() {
    for (const std::wstring& lFolder : {folderOf(modulePath(nullptr)), systemFolder()}) {
        if (lFolder.empty())
            continue;
        const std::wstring lPath = lFolder + L"\\ping.exe";
        if (isFile(lPath))
            return portablePath(lPath);
    }
    return {};
}

// One run: Windows' ping sends its four requests, each waiting 4 s, and ends.
TPingRun runPing(const std::string& address, const TPingPump& pump, const TPingOptions& options) {
    TPingRun lRun;
    if (!IsPlainAddress(address)) {
        lRun.status = TPingStatus::Unavailable;
        lRun.error = "адрес «" + address +
                     "» не передан ping: адрес не может начинаться с «-» или «/» и содержать "
                     "пробелы, кавычки или управляющие символы";
        return lRun;
    }
    const std::string lProgram = options.program.empty() ? findPingProgram() : options.program;
    if (lProgram.empty()) {
        lRun.status = TPingStatus::Unavailable;
        lRun.error = "программа ping.exe не найдена";
        return lRun;
    }
    // A folder is no program either (Wine's CreateProcess says "invalid
    // handle" for one, which could be anything).
    if (!isFile(widen(lProgram))) {
        lRun.status = TPingStatus::Unavailable;
        lRun.error = "программа " + lProgram + " не найдена";
        return lRun;
    }

    SECURITY_ATTRIBUTES lSecurity{sizeof lSecurity, nullptr, FALSE};
    THandle lReadEnd;
    THandle lWriteEnd;
    if (!::CreatePipe(lReadEnd.Out(), lWriteEnd.Out(), &lSecurity, kPipeBuffer)) {
        lRun.error = lastErrorText("не удалось создать канал для вывода ping");
        return lRun;
    }
    PROCESS_INFORMATION lInfo{};
    bool lCannotRun = false;
    lRun.error = SpawnPing(widen(lProgram), address, lWriteEnd.Get(), lInfo, lCannotRun);
    lWriteEnd.Close();
    if (!lRun.error.empty()) {
        if (lCannotRun)
            lRun.status = TPingStatus::Unavailable;
        return lRun;
    }

    TChild lChild(lInfo.hProcess, lInfo.hThread);
    return WaitForPing(lChild, lReadEnd.Get(), pump, std::max(1, options.killAfterSecs));
}

} // namespace platform
