#include "support/FileSystemProbe.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace testsupport {
namespace {

constexpr UINT kCp1251 = 1251;

std::wstring wide(UINT aCodePage, const QByteArray& aBytes) {
    const int length = ::MultiByteToWideChar(aCodePage, MB_ERR_INVALID_CHARS, aBytes.data(),
                                             int(aBytes.size()), nullptr, 0);
    EXPECT_TRUE(length > 0 || aBytes.isEmpty()) << aBytes.toHex().toStdString();
    std::wstring text(std::size_t(std::max(length, 0)), L'\0');
    ::MultiByteToWideChar(aCodePage, MB_ERR_INVALID_CHARS, aBytes.data(), int(aBytes.size()),
                          text.data(), length);
    return text;
}

QByteArray bytes(UINT aCodePage, const std::wstring& aText) {
    BOOL lossy = FALSE;
    BOOL* lossyFlag = aCodePage == CP_UTF8 ? nullptr : &lossy;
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

TFileStamp FileStamp(const QString& aPath) {
    TFileStamp stamp;
    const HANDLE file = ::CreateFileW(aPath.toStdWString().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << aPath.toStdString();
    BY_HANDLE_FILE_INFORMATION info{};
    if (file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info)) {
        stamp.Identity = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        stamp.Volume = info.dwVolumeSerialNumber;
        stamp.ModifiedNs = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                  info.ftLastWriteTime.dwLowDateTime) *
                           100;
    }
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return stamp;
}

QByteArray Cp1251FromUtf8(const QByteArray& aUtf8) {
    return bytes(kCp1251, wide(CP_UTF8, aUtf8));
}

QByteArray Utf8FromCp1251(const QByteArray& aCp1251) {
    return bytes(CP_UTF8, wide(kCp1251, aCp1251));
}

} // namespace testsupport
