#include "support/PingStandin.h"

#include <QDir>
#include <QFile>
#include <windows.h>

namespace testsupport {

QByteArray InCodePage(const QString& aText, unsigned aCodePage) {
    const std::wstring lWide = aText.toStdWString();
    if (lWide.empty())
        return {};
    const int lLength = ::WideCharToMultiByte(aCodePage, 0, lWide.data(), int(lWide.size()),
                                              nullptr, 0, nullptr, nullptr);
    QByteArray lBytes(lLength, '\0');
    ::WideCharToMultiByte(aCodePage, 0, lWide.data(), int(lWide.size()), lBytes.data(), lLength,
                          nullptr, nullptr);
    return lBytes;
}

TPingStandin::TPingStandin(const QString& aSubfolder) {
    QDir(FDir.Path()).mkpath(aSubfolder.isEmpty() ? QStringLiteral(".") : aSubfolder);
    FProgram = QDir(FDir.File(aSubfolder)).filePath(QStringLiteral("ping.exe"));
    QFile::copy(QStringLiteral(VARTEK_PING_STANDIN), FProgram);
}

TPingStandin::TPingStandin(const TInPlace& aInPlace) : FProgram(aInPlace.Program) {}

TPingStandin::~TPingStandin() {
    if (!FProgram.isEmpty())
        QFile::remove(ScriptFile());
}

QString TPingStandin::ScriptFile() const {
    return FProgram.chopped(4) + QStringLiteral(".script");
}

void TPingStandin::Script(const QStringList& aLines) const {
    QFile lFile(ScriptFile());
    if (lFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        lFile.write(aLines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

QString TPingStandin::Report(const QByteArray& aBytes) const {
    static int lCount = 0;
    const QString lName = QStringLiteral("report%1.txt").arg(++lCount);
    FDir.Write(lName, aBytes);
    return QDir::toNativeSeparators(FDir.File(lName));
}

QString TPingStandin::NoteFile() const {
    return QDir::toNativeSeparators(FDir.File(QStringLiteral("notes.txt")));
}

QStringList TPingStandin::Notes() const {
    QFile lFile(NoteFile());
    if (!lFile.open(QIODevice::ReadOnly))
        return {};
    QStringList lLines = QString::fromUtf8(lFile.readAll()).split(QStringLiteral("\r\n"));
    if (!lLines.isEmpty() && lLines.last().isEmpty())
        lLines.removeLast();
    return lLines;
}

} // namespace testsupport
