#pragma once
// The program's own entry in the user's start-up folder, kept or removed
// according to the IsSetInStartUp option.
#include "core/EventKind.h"

#include <QString>

struct TStartupShortcutOutcome {
    bool Result = false; // true only when a shortcut was saved
    QString Message;     // empty when nothing is to be reported
    int Kind = ekError;  // event-log kind of Message
};

// How a desktop starts programs at log-in: a desktop entry (Linux) or a
// shell link (Windows).
enum class TShortcutForm { DesktopEntry, ShellLink };
#ifdef _WIN32
inline constexpr TShortcutForm kNativeShortcutForm = TShortcutForm::ShellLink;
#else
inline constexpr TShortcutForm kNativeShortcutForm = TShortcutForm::DesktopEntry;
#endif

// File name of the shortcut for an executable: "vartek" -> "vartek.desktop",
// "vartek.exe" -> "vartek.lnk".
QString StartupShortcutFileName(const QString& aExecutablePath,
                                TShortcutForm aForm = kNativeShortcutForm);

// The program icon's file, installed beside the executable.
inline const QString kProgramIconFileName = QStringLiteral("vartek.svg");
// The icon's name in the icon theme, where the package installs it.
inline const QString kProgramIconName = QStringLiteral("vartek");

// Text of the desktop entry that starts `aExecutablePath` from its folder.
QString StartupShortcutText(const QString& aExecutablePath);

// Quotes one argument of a desktop entry's Exec key, including the escaping
// of the key's string value.
QString DesktopExecArgument(const QString& aArgument);

// Applies the option: 1 writes (or overwrites) the shortcut, creating the
// folder when it is missing (only a folder that cannot be made counts as not
// found); 0 removes it; any other value does nothing.
TStartupShortcutOutcome ApplyStartupShortcut(int aIsSetInStartUp, const QString& aStartupDir,
                                             const QString& aExecutablePath,
                                             TShortcutForm aForm = kNativeShortcutForm);
