#pragma once
// What tests ask of the file system and the code pages in the system's own
// terms, to check the program against.
#include <QByteArray>
#include <QString>

namespace testsupport {

// Puts a new file with aContent in place of aPath by a rename, with the old
// file's access and modification times: only its identity tells the change.
// False when the system refused a step.
bool ReplaceKeepingTimes(const QString& aPath, const QByteArray& aContent);

// The system's own converter between UTF-8 and Windows-1251 (iconv; the
// Windows code page tables), to check ours against. Fails the test on a
// byte or character the code page has no place for.
QByteArray Cp1251FromUtf8(const QByteArray& aUtf8);
QByteArray Utf8FromCp1251(const QByteArray& aCp1251);

} // namespace testsupport
