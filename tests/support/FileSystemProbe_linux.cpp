#include "support/FileSystemProbe.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

namespace testsupport {
namespace {

QByteArray iconvert(const char* aTo, const char* aFrom, const QByteArray& aBytes) {
    iconv_t cd = ::iconv_open(aTo, aFrom);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    QByteArray in = aBytes;
    QByteArray out(in.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(::iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1))
        << aBytes.toHex().toStdString();
    ::iconv_close(cd);
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

} // namespace

TFileStamp FileStamp(const QString& aPath) {
    struct stat st {};
    EXPECT_EQ(::stat(aPath.toLocal8Bit().constData(), &st), 0) << aPath.toStdString();
    return {quint64(st.st_ino), quint64(st.st_dev),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

QByteArray Cp1251FromUtf8(const QByteArray& aUtf8) {
    return iconvert("CP1251", "UTF-8", aUtf8);
}

QByteArray Utf8FromCp1251(const QByteArray& aCp1251) {
    return iconvert("UTF-8", "CP1251", aCp1251);
}

} // namespace testsupport
