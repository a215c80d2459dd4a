#include "rig/StartupShortcut.h"

#include "platform/FileSystem.h"
#include "platform/ShellLink.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kFolderNotFound =
    QStringLiteral("Папка автозагрузки не определена! Создайте ярлык вручную.");
const QString kSaveFailed =
    QStringLiteral("Не удалось добавить ярлык  в автозагрузку! Создайте ярлык вручную.");
const QString kRemoved = QStringLiteral("Ярлык из автозагрузки удалён.");

// Escapes of a desktop entry's string value.
QString escapeValue(const QString& aValue) {
    QString out;
    for (const QChar c : aValue) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    if (out.startsWith(u' '))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

QString shortcutPath(const QString& aStartupDir, const QString& aExecutablePath,
                     TShortcutForm aForm) {
    QString dir = aStartupDir;
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'/';
    return dir + StartupShortcutFileName(aExecutablePath, aForm);
}

std::string saveShortcut(const QString& aPath, const QString& aExecutablePath,
                         TShortcutForm aForm) {
    if (aForm == TShortcutForm::DesktopEntry)
        return platform::writeFileAtomically(
            aPath.toStdString(), StartupShortcutText(aExecutablePath).toUtf8().toStdString());
    // The program starts in its own folder, where it keeps its files.
    QString folder = QFileInfo(aExecutablePath).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return platform::saveShellLink(aPath.toStdString(), aExecutablePath.toStdString(),
                                   folder.toStdString());
}

} // namespace

QString StartupShortcutFileName(const QString& aExecutablePath, TShortcutForm aForm) {
    QString name = QFileInfo(aExecutablePath).fileName();
    if (aForm == TShortcutForm::DesktopEntry)
        return name + QLatin1String(".desktop");
    // Only the program's extension goes: a renamed "vartek" keeps its whole
    // name rather than losing its last four letters.
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QLatin1String(".lnk");
}

QString DesktopExecArgument(const QString& aArgument) {
    // Inside double quotes the Exec key wants ", `, $ and \ escaped by a
    // backslash, and % doubled; the string-value escapes apply on top.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : aArgument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeValue(quoted);
}

QString StartupShortcutText(const QString& aExecutablePath) {
    const QString dir = QFileInfo(aExecutablePath).absolutePath();
    // An installed program finds its icon in the icon theme, not beside it.
    const QString icon = platform::isSystemProgramFolder(dir.toStdString())
                             ? kProgramIconName
                             : QDir(dir).filePath(kProgramIconFileName);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Vartek Korda\n"
                          "Exec=%1\n"
                          "Path=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(DesktopExecArgument(aExecutablePath), escapeValue(dir), escapeValue(icon));
}

TStartupShortcutOutcome ApplyStartupShortcut(int aIsSetInStartUp, const QString& aStartupDir,
                                             const QString& aExecutablePath, TShortcutForm aForm) {
    TStartupShortcutOutcome outcome;
    if (aIsSetInStartUp != 1 && aIsSetInStartUp != 0)
        return outcome;
    const bool folderExists = !aStartupDir.isEmpty() && QFileInfo(aStartupDir).isDir();
    const QString path = shortcutPath(aStartupDir, aExecutablePath, aForm);
    if (aIsSetInStartUp == 0) {
        // Without the folder there is nothing to remove, and nothing to say.
        // The file is not looked at first: the toolkit follows a shell link
        // to what it starts, and a link to a moved program would stay.
        if (folderExists && platform::removeFile(path.toStdString()).empty()) {
            outcome.Message = kRemoved;
            outcome.Kind = ekInfo;
        }
        return outcome;
    }
    // A fresh account often has no autostart folder yet; without the entry
    // the rig would not come back after the watchdog reboots it.
    if (aStartupDir.isEmpty() ||
        (!folderExists && !platform::makePrivateFolder(aStartupDir.toStdString()).empty())) {
        outcome.Message = kFolderNotFound;
        outcome.Kind = ekError;
        return outcome;
    }
    const bool saved =
        !aExecutablePath.isEmpty() && saveShortcut(path, aExecutablePath, aForm).empty();
    if (!saved) {
        outcome.Message = kSaveFailed;
        outcome.Kind = ekError;
        return outcome;
    }
    outcome.Result = true;
    return outcome;
}
