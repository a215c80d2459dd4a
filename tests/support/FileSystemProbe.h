#pragma once
// What tests ask of the file system and the code pages in the system's own
// terms, to check the program against.
#include <QByteArray>
#include <QString>

namespace testsupport {

// One version of a file on disk: its identity (inode; volume and file index
// on Windows) and its modification time. A save always replaces the file by
// a new one, so an unchanged stamp means no save happened.
struct TFileStamp {
    quint64 Identity = 0;
    quint64 Volume = 0;
    qint64 ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp FileStamp(const QString& aPath);

// The system's own converter between UTF-8 and Windows-1251 (iconv; the
// Windows code page tables), to check ours against. Fails the test on a
// byte or character the code page has no place for.
QByteArray Cp1251FromUtf8(const QByteArray& aUtf8);
QByteArray Utf8FromCp1251(const QByteArray& aCp1251);

} // namespace testsupport
