/*
 * Replaces a file without a change in its times, and converts text through iconv as a reference
 * for tests. Both conversions share one helper, which records a test failure when iconv refuses
 * the input.
 */
#include "support/FileSystemProbe.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

namespace testsupport {
namespace {

QByteArray iconvert(const char* aTo, const char* aFrom, const QByteArray& aBytes) {
    iconv_t cd = ::iconv_open(aTo, aFrom);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    QByteArray in = aBytes;
    // Four bytes for each input byte is ample, as a CP1251 character takes at most three in UTF-8.
    QByteArray out(in.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(::iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1))
        << aBytes.toHex().toStdString();
    ::iconv_close(cd);
    // iconv lowers outLeft as it writes: one byte in gives a buffer of 8, and a two-byte letter
    // leaves 6, so 2 remain.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

} // namespace

bool ReplaceKeepingTimes(const QString& aPath, const QByteArray& aContent) {
    struct stat old {};
    const QByteArray path = QFile::encodeName(aPath);
    if (::stat(path.constData(), &old) != 0)
        return false;
    const QByteArray putBack = path + ".put-back";
    QFile file(QFile::decodeName(putBack));
    if (!file.open(QIODevice::WriteOnly) || file.write(aContent) != aContent.size())
        return false;
    // Closing flushes the data first; a later write would move the modification time set below.
    file.close();
    const timespec times[2] = {old.st_atim, old.st_mtim};
    return ::utimensat(AT_FDCWD, putBack.constData(), times, 0) == 0 &&
           std::rename(putBack.constData(), path.constData()) == 0;
}

QByteArray Cp1251FromUtf8(const QByteArray& aUtf8) {
    return iconvert("CP1251", "UTF-8", aUtf8);
}

QByteArray Utf8FromCp1251(const QByteArray& aCp1251) {
    return iconvert("UTF-8", "CP1251", aCp1251);
}

} // namespace testsupport
