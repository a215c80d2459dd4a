#include "platform/InstanceLock.h"
#include "platform/WideText_windows.h"

#include <cstdlib>
#include <mutex>
#include <sddl.h>
#include <vector>

namespace platform {
namespace {

// The kernel objects of each lock held, by TFileLock::handle: a HANDLE does
// not fit the int the interface keeps for every system.
struct THeldObjects {
    HANDLE First = nullptr;
    HANDLE Second = nullptr;
};
std::mutex gHeldMutex;
std::vector<THeldObjects> gHeld;

int keep(HANDLE aFirst, HANDLE aSecond = nullptr) {
    const std::lock_guard lGuard(gHeldMutex);
    for (std::size_t i = 0; i < gHeld.size(); ++i)
        if (!gHeld[i].First) {
            gHeld[i] = {aFirst, aSecond};
            return int(i);
        }
    gHeld.push_back({aFirst, aSecond});
    return int(gHeld.size() - 1);
}

void closeIfOpen(HANDLE aHandle) {
    if (aHandle)
        ::CloseHandle(aHandle);
}

std::string reason(const char* aWhat, DWORD aCode = ::GetLastError()) {
    return std::string(aWhat) + ": " + systemErrorText(aCode);
}

// The byte locked lies far beyond the holder's id, so that the id stays
// readable: Windows locks are mandatory for the range they cover.
OVERLAPPED lockedRange() {
    OVERLAPPED lRange{};
    lRange.Offset = 0;
    lRange.OffsetHigh = 1;
    return lRange;
}

long pidIn(const char* aText, std::size_t aLength) {
    const std::string lText(aText, aLength);
    char* lEnd = nullptr;
    const long lPid = std::strtol(lText.c_str(), &lEnd, 10);
    return lPid > 0 ? lPid : 0;
}

// The holder writes its id right after taking the lock: an asker that comes
// in between finds the file empty for a moment.
long pidWrittenIn(HANDLE aFile) {
    for (int lAttempt = 0; lAttempt < 10; ++lAttempt) {
        char lBuffer[32] = {};
        OVERLAPPED lStart{};
        DWORD lRead = 0;
        if (::ReadFile(aFile, lBuffer, sizeof lBuffer - 1, &lRead, &lStart) && lRead > 0)
            return pidIn(lBuffer, lRead);
        ::Sleep(10);
    }
    return 0;
}

bool writePid(HANDLE aFile) {
    const std::string lText = std::to_string(::GetCurrentProcessId()) + "\n";
    LARGE_INTEGER lStart{};
    DWORD lWritten = 0;
    return ::SetFilePointerEx(aFile, lStart, nullptr, FILE_BEGIN) && ::SetEndOfFile(aFile) &&
           ::WriteFile(aFile, lText.data(), DWORD(lText.size()), &lWritten, nullptr) &&
           lWritten == lText.size();
}

bool heldElsewhere(DWORD aError) {
    return aError == ERROR_LOCK_VIOLATION || aError == ERROR_IO_PENDING;
}

// A lock file the program may not write (another user's) still tells
// whether it is held: a shared lock of the range is refused while another
// process holds it exclusively.
TFileLock lookWithoutWriting(const std::wstring& aPath, DWORD aOpenError) {
    TFileLock lLock;
    const HANDLE lFile =
        ::CreateFileW(aPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lFile == INVALID_HANDLE_VALUE) {
        lLock.error = reason("open", aOpenError);
        return lLock;
    }
    OVERLAPPED lRange = lockedRange();
    if (::LockFileEx(lFile, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lRange)) {
        lRange = lockedRange();
        ::UnlockFileEx(lFile, 0, 1, 0, &lRange);
        lLock.error = reason("open", aOpenError);
    } else if (heldElsewhere(::GetLastError())) {
        lLock.state = TLockState::HeldByOther;
        lLock.holderPid = pidWrittenIn(lFile);
    } else {
        lLock.error = reason("LockFileEx");
    }
    ::CloseHandle(lFile);
    return lLock;
}

} // namespace

TFileLock lockFile(const std::string& path) {
    TFileLock lLock;
    const std::wstring lPath = widen(path);
    // Shared so that people can read the id; the handle is not inherited, so
    // no program this one starts keeps the folder taken after it ends.
    const HANDLE lFile = ::CreateFileW(lPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lFile == INVALID_HANDLE_VALUE) {
        const DWORD lError = ::GetLastError();
        if (lError == ERROR_ACCESS_DENIED)
            return lookWithoutWriting(lPath, lError);
        lLock.error = reason("open", lError);
        return lLock;
    }
    OVERLAPPED lRange = lockedRange();
    if (!::LockFileEx(lFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &lRange)) {
        const DWORD lError = ::GetLastError();
        if (heldElsewhere(lError)) {
            lLock.state = TLockState::HeldByOther;
            lLock.holderPid = pidWrittenIn(lFile);
        } else {
            lLock.error = reason("LockFileEx", lError);
        }
        ::CloseHandle(lFile);
        return lLock;
    }
    writePid(lFile);
    lLock.state = TLockState::Acquired;
    lLock.handle = keep(lFile);
    return lLock;
}

namespace {

// Everyone may read the holder's id (a desktop program asking about a
// service's watchdog); only its maker may change it.
struct TReadableByAll {
    SECURITY_ATTRIBUTES Attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    TReadableByAll() {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;GR;;;WD)", SDDL_REVISION_1,
            &Attributes.lpSecurityDescriptor, nullptr);
    }
    ~TReadableByAll() { ::LocalFree(Attributes.lpSecurityDescriptor); }
    TReadableByAll(const TReadableByAll&) = delete;
    TReadableByAll& operator=(const TReadableByAll&) = delete;
};

// The holder's id, in a small section named after the claim. Sections in the
// Global namespace need a privilege plain users lack: theirs is the session's.
HANDLE publishPid(const std::wstring& aName) {
    TReadableByAll lSecurity;
    for (const wchar_t* lSpace : {L"Global\\", L"Local\\"}) {
        const HANDLE lSection =
            ::CreateFileMappingW(INVALID_HANDLE_VALUE, &lSecurity.Attributes, PAGE_READWRITE, 0,
                                 sizeof(DWORD), (lSpace + aName + L"-pid").c_str());
        if (!lSection)
            continue;
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            // Left by a holder that has just ended, or by a squatter: not ours.
            ::CloseHandle(lSection);
            continue;
        }
        if (auto* lView = static_cast<DWORD*>(
                ::MapViewOfFile(lSection, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)))) {
            *lView = ::GetCurrentProcessId();
            ::UnmapViewOfFile(lView);
        }
        return lSection;
    }
    return nullptr;
}

// Asked at every command while another program feeds the watchdog: a few
// milliseconds at most.
long publishedPid(const std::wstring& aName) {
    for (int lAttempt = 0; lAttempt < 3; ++lAttempt) {
        for (const wchar_t* lSpace : {L"Global\\", L"Local\\"}) {
            const HANDLE lSection =
                ::OpenFileMappingW(FILE_MAP_READ, FALSE, (lSpace + aName + L"-pid").c_str());
            if (!lSection)
                continue;
            long lPid = 0;
            if (const auto* lView = static_cast<const DWORD*>(
                    ::MapViewOfFile(lSection, FILE_MAP_READ, 0, 0, sizeof(DWORD)))) {
                lPid = long(*lView);
                ::UnmapViewOfFile(lView);
            }
            ::CloseHandle(lSection);
            if (lPid > 0)
                return lPid;
        }
        // The holder publishes its id right after taking the name.
        ::Sleep(5);
    }
    return 0;
}

} // namespace

// A named mutex in the Global namespace, one for every session and user at
// once (the service runs in session 0, the desktop program in the user's):
// it exists as long as its holder has it open, and the kernel closes it when
// the holder ends, however it ends. Nobody waits on it; its existence is the
// claim.
TFileLock claimName(const std::string& name) {
    TFileLock lLock;
    const std::wstring lName = widen(name);
    const std::wstring lGlobal = L"Global\\" + lName;
    HANDLE lMutex = ::CreateMutexW(nullptr, FALSE, lGlobal.c_str());
    DWORD lError = ::GetLastError();
    if (!lMutex && lError == ERROR_ACCESS_DENIED) {
        // Another user's holder (the service's) made it: it exists all the same.
        const HANDLE lOpened = ::OpenMutexW(SYNCHRONIZE, FALSE, lGlobal.c_str());
        const DWORD lOpenError = ::GetLastError();
        closeIfOpen(lOpened);
        if (lOpened || lOpenError == ERROR_ACCESS_DENIED) {
            lLock.state = TLockState::HeldByOther;
            lLock.holderPid = publishedPid(lName);
            return lLock;
        }
        // A sandbox that keeps this process out of the Global namespace
        // still has its session's.
        lMutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + lName).c_str());
        lError = ::GetLastError();
    }
    if (!lMutex) {
        lLock.error = reason("CreateMutex", lError);
        return lLock;
    }
    if (lError == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(lMutex);
        lLock.state = TLockState::HeldByOther;
        lLock.holderPid = publishedPid(lName);
        return lLock;
    }
    lLock.state = TLockState::Acquired;
    lLock.handle = keep(lMutex, publishPid(lName));
    return lLock;
}

// The holder's id is there to be read: nobody needs an answer.
void answerNameClaims(const TFileLock&) {}

void releaseFileLock(TFileLock& lock) {
    if (lock.handle >= 0) {
        const std::lock_guard lGuard(gHeldMutex);
        if (std::size_t(lock.handle) < gHeld.size()) {
            THeldObjects& lHeld = gHeld[std::size_t(lock.handle)];
            // Closing the file drops its lock; closing the mutex ends the claim.
            closeIfOpen(lHeld.First);
            closeIfOpen(lHeld.Second);
            lHeld = {};
        }
    }
    lock.handle = -1;
    lock.state = TLockState::Failed;
}

} // namespace platform
