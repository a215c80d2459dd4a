/*
 * Replaces a file while keeping its times, and converts text through the Windows code page tables.
 * Windows converts only to and from UTF-16, so each conversion goes through a wide string: wide()
 * decodes the input and bytes() encodes the result. Both ask for the length first and then fill a
 * buffer of that size.
 */
#include "support/FileSystemProbe.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace testsupport {
namespace {

constexpr UINT kCp1251 = 1251;

std::wstring wide(UINT aCodePage, const QByteArray& aBytes) {
    const int length = ::MultiByteToWideChar(aCodePage, MB_ERR_INVALID_CHARS, aBytes.data(),
                                             int(aBytes.size()), nullptr, 0);
    // The call returns 0 for a failure and for empty input alike, so zero passes only when there
    // was nothing to convert.
    EXPECT_TRUE(length > 0 || aBytes.isEmpty()) << aBytes.toHex().toStdString();
    std::wstring text(std::size_t(std::max(length, 0)), L'\0');
    ::MultiByteToWideChar(aCodePage, MB_ERR_INVALID_CHARS, aBytes.data(), int(aBytes.size()),
                          text.data(), length);
    return text;
}

QByteArray bytes(UINT aCodePage, const std::wstring& aText) {
    BOOL lossy = FALSE;
    // For UTF-8 Windows requires this pointer to be null and fails the call otherwise, so lossy
    // then stays FALSE.
    BOOL* lossyFlag = aCodePage == CP_UTF8 ? nullptr : &lossy;
    // Without this flag a character missing from the code page could turn into a similar one
    // unnoticed.
    const DWORD flags = aCodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = ::WideCharToMultiByte(aCodePage, flags, aText.data(), int(aText.size()),
                                             nullptr, 0, nullptr, lossyFlag);
    QByteArray out(std::max(length, 0), '\0');
    ::WideCharToMultiByte(aCodePage, flags, aText.data(), int(aText.size()), out.data(), length,
                          nullptr, lossyFlag);
    EXPECT_FALSE(lossy) << QString::fromStdWString(aText).toStdString();
    return out;
}

} // namespace

bool ReplaceKeepingTimes(const QString& aPath, const QByteArray& aContent) {
    const std::wstring path = aPath.toStdWString();
    const std::wstring putBack = path + L".put-back";
    FILETIME created, accessed, written;
    const HANDLE old = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE)
        return false;
    const bool timesRead = ::GetFileTime(old, &created, &accessed, &written);
    ::CloseHandle(old);
    const HANDLE fresh = ::CreateFileW(putBack.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!timesRead || fresh == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    // The times are set after the data, since writing would change them again. A short write
    // counts as failure.
    const bool put =
        ::WriteFile(fresh, aContent.constData(), DWORD(aContent.size()), &done, nullptr) &&
        done == DWORD(aContent.size()) && ::SetFileTime(fresh, &created, &accessed, &written);
    ::CloseHandle(fresh);
    // The new file was opened without sharing, so its handle must be closed before this move.
    return put && ::MoveFileExW(putBack.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

QByteArray Cp1251FromUtf8(const QByteArray& aUtf8) {
    return bytes(kCp1251, wide(CP_UTF8, aUtf8));
}

QByteArray Utf8FromCp1251(const QByteArray& aCp1251) {
    return bytes(CP_UTF8, wide(kCp1251, aCp1251));
}

} // namespace testsupport
