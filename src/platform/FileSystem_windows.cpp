#include "platform/FileSystem.h"
#include "platform/WideText_windows.h"

#include <atomic>
#include <cwctype>

namespace platform {
namespace {

// Our words, then the system's own in parentheses.
std::string errorText(const char* aWhat, DWORD aCode = ::GetLastError()) {
    return std::string(aWhat) + " (" + systemErrorText(aCode) + ")";
}

std::string directoryOf(const std::string& aPath) {
    const auto lSlash = aPath.find_last_of("/\\");
    if (lSlash == std::string::npos)
        return ".";
    // "C:/name" lives in "C:/", not in the drive's current folder "C:".
    if (lSlash == 0 || (lSlash == 2 && aPath[1] == ':'))
        return aPath.substr(0, lSlash + 1);
    return aPath.substr(0, lSlash);
}

std::string fileNameOf(const std::string& aPath) {
    const auto lSlash = aPath.find_last_of("/\\");
    return lSlash == std::string::npos ? aPath : aPath.substr(lSlash + 1);
}

std::string joined(const std::string& aDir, const std::string& aName) {
    if (!aDir.empty() && (aDir.back() == '/' || aDir.back() == '\\'))
        return aDir + aName;
    return aDir + "/" + aName;
}

bool isFolder(const std::wstring& aPath) {
    const DWORD lAttributes = ::GetFileAttributesW(aPath.c_str());
    return lAttributes != INVALID_FILE_ATTRIBUTES && (lAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool writeAll(HANDLE aFile, const std::string& aData) {
    const char* lNext = aData.data();
    std::size_t lLeft = aData.size();
    while (lLeft > 0) {
        const DWORD lChunk = lLeft > 1u << 30 ? 1u << 30 : DWORD(lLeft);
        DWORD lWritten = 0;
        if (!::WriteFile(aFile, lNext, lChunk, &lWritten, nullptr) || lWritten == 0)
            return false;
        lNext += lWritten;
        lLeft -= lWritten;
    }
    return true;
}

// A save cut short by a reset leaves its temporary file behind; a rig that
// is hard-reset for months would pile them up. Files older than a minute
// cannot belong to a save still under way.
void removeStaleTemporaries(const std::string& aDir, const std::string& aPrefix) {
    WIN32_FIND_DATAW lFound;
    const HANDLE lSearch = ::FindFirstFileW(widen(joined(aDir, aPrefix + "*")).c_str(), &lFound);
    if (lSearch == INVALID_HANDLE_VALUE)
        return;
    FILETIME lNow;
    ::GetSystemTimeAsFileTime(&lNow);
    const auto ticks = [](const FILETIME& aTime) {
        return (ULONGLONG(aTime.dwHighDateTime) << 32) | aTime.dwLowDateTime;
    };
    constexpr ULONGLONG kMinute = 60ull * 10'000'000; // in 100 ns
    do {
        if (lFound.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (ticks(lFound.ftLastWriteTime) + kMinute < ticks(lNow))
            ::DeleteFileW(widen(joined(aDir, narrow(lFound.cFileName))).c_str());
    } while (::FindNextFileW(lSearch, &lFound));
    ::FindClose(lSearch);
}

// A virus scanner or an indexer that opens a freshly written file holds it
// for a moment; replacing it then fails although nothing is wrong.
bool replaceFile(const std::wstring& aFrom, const std::wstring& aTo) {
    for (int lAttempt = 0;; ++lAttempt) {
        if (::MoveFileExW(aFrom.c_str(), aTo.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD lError = ::GetLastError();
        if ((lError != ERROR_ACCESS_DENIED && lError != ERROR_SHARING_VIOLATION) || lAttempt == 9)
            return false;
        ::Sleep(20);
    }
}

} // namespace

// ownerOnly is left to the folder's permissions: a user's own folders on
// Windows let no other user in.
std::string writeFileAtomically(const std::string& aPath, const std::string& aData, bool) {
    const std::wstring lTarget = widen(aPath);
    // A file the owner made read-only stays as it is.
    const DWORD lAttributes = ::GetFileAttributesW(lTarget.c_str());
    if (lAttributes != INVALID_FILE_ATTRIBUTES && (lAttributes & FILE_ATTRIBUTE_READONLY))
        return errorText("файл только для чтения", ERROR_ACCESS_DENIED);

    const std::string lDir = directoryOf(aPath);
    const std::string lPrefix = "." + fileNameOf(aPath) + ".tmp-";
    removeStaleTemporaries(lDir, lPrefix);
    static std::atomic<unsigned long> lCounter = 0;
    std::wstring lTemporary;
    HANDLE lFile = INVALID_HANDLE_VALUE;
    for (int lAttempt = 0; lFile == INVALID_HANDLE_VALUE && lAttempt < 100; ++lAttempt) {
        lTemporary = widen(joined(lDir, lPrefix + std::to_string(::GetCurrentProcessId()) + "-" +
                                            std::to_string(++lCounter)));
        lFile = ::CreateFileW(lTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (lFile == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (lFile == INVALID_HANDLE_VALUE)
        return errorText("не удалось создать временный файл");

    std::string lFailure;
    if (!writeAll(lFile, aData))
        lFailure = errorText("не удалось записать временный файл");
    else if (!::FlushFileBuffers(lFile))
        lFailure = errorText("не удалось сбросить временный файл на диск");
    if (!::CloseHandle(lFile) && lFailure.empty())
        lFailure = errorText("не удалось закрыть временный файл");
    if (lFailure.empty() && !replaceFile(lTemporary, lTarget))
        lFailure = errorText("не удалось заменить файл");
    if (!lFailure.empty()) {
        ::DeleteFileW(lTemporary.c_str());
        return lFailure;
    }
    return {};
}

std::string removeFile(const std::string& aPath) {
    if (!::DeleteFileW(widen(aPath).c_str()))
        return errorText("не удалось удалить файл");
    return {};
}

std::string makePrivateFolder(const std::string& aPath) {
    if (aPath.empty())
        return errorText("не удалось создать папку", ERROR_PATH_NOT_FOUND);
    const std::wstring lPath = widen(aPath);
    if (isFolder(lPath))
        return {};
    if (::GetFileAttributesW(lPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return errorText("не удалось создать папку", ERROR_DIRECTORY);
    const std::string lParent = directoryOf(aPath);
    if (lParent != aPath && lParent != ".") {
        const std::string lError = makePrivateFolder(lParent);
        if (!lError.empty())
            return lError;
    }
    // A folder in the user's profile is the user's alone through the
    // permissions it inherits.
    if (!::CreateDirectoryW(lPath.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return errorText("не удалось создать папку");
    return {};
}

bool canWriteFolder(const std::string& aPath) {
    // Permissions, inherited rules and read-only media all decide; only a
    // file made there tells.
    const std::string lProbe =
        joined(aPath, ".vartek-write-test-" + std::to_string(::GetCurrentProcessId()));
    const HANDLE lFile =
        ::CreateFileW(widen(lProbe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lFile == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(lFile);
    return true;
}

namespace {

// 100 ns ticks since 1601 to nanoseconds since 1970, as the stamps count.
long long unixNs(unsigned long long aTicks) {
    constexpr unsigned long long kUnixEpoch = 116444736000000000ull;
    return (static_cast<long long>(aTicks) - static_cast<long long>(kUnixEpoch)) * 100;
}

unsigned long long ticks(const FILETIME& aTime) {
    return (static_cast<unsigned long long>(aTime.dwHighDateTime) << 32) | aTime.dwLowDateTime;
}

} // namespace

std::optional<FileStamp> fileStamp(const std::string& aPath) {
    // Asks for no access to the content: a file another program holds open
    // can still be looked at.
    const HANDLE lFile = ::CreateFileW(widen(aPath).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (lFile == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION lInfo{};
    FILE_BASIC_INFO lBasic{};
    const bool lRead = ::GetFileInformationByHandle(lFile, &lInfo) &&
                       ::GetFileInformationByHandleEx(lFile, FileBasicInfo, &lBasic, sizeof lBasic);
    ::CloseHandle(lFile);
    if (!lRead)
        return std::nullopt;
    FILETIME lNow;
    ::GetSystemTimePreciseAsFileTime(&lNow);
    FileStamp lStamp;
    lStamp.device = lInfo.dwVolumeSerialNumber;
    lStamp.inode =
        (static_cast<unsigned long long>(lInfo.nFileIndexHigh) << 32) | lInfo.nFileIndexLow;
    lStamp.size = static_cast<long long>(
        (static_cast<unsigned long long>(lInfo.nFileSizeHigh) << 32) | lInfo.nFileSizeLow);
    lStamp.modifiedNs = unixNs(ticks(lInfo.ftLastWriteTime));
    lStamp.changedNs = unixNs(static_cast<unsigned long long>(lBasic.ChangeTime.QuadPart));
    lStamp.takenNs = unixNs(ticks(lNow));
    return lStamp;
}

bool isSystemProgramFolder(const std::string& aPath) {
    const auto folded = [](const std::string& aText) {
        std::wstring lWide = widen(aText);
        for (wchar_t& c : lWide)
            c = c == L'\\' ? L'/' : wchar_t(std::towlower(c));
        while (lWide.size() > 3 && lWide.back() == L'/')
            lWide.pop_back();
        return lWide;
    };
    const std::wstring lPath = folded(aPath);
    for (const wchar_t* lVariable : {L"ProgramFiles", L"ProgramFiles(x86)", L"SystemRoot"}) {
        wchar_t lValue[MAX_PATH];
        const DWORD lLength = ::GetEnvironmentVariableW(lVariable, lValue, MAX_PATH);
        if (lLength == 0 || lLength >= MAX_PATH)
            continue;
        const std::wstring lRoot = folded(narrow(std::wstring(lValue, lLength)));
        if (lPath == lRoot || (lPath.starts_with(lRoot) && lPath[lRoot.size()] == L'/'))
            return true;
    }
    return false;
}

const char* nativeLineBreak() {
    return "\r\n";
}

} // namespace platform
