#pragma once
// What the program entry does before the rig (or its window) exists: the
// command-line actions that end at once (--journal, --set-service-password,
// --set-webhook-url), finding the folder of the files and claiming it.
#include "platform/InstanceLock.h"
#include "rig/CommandLine.h"
#include "rig/DataFolder.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

inline const QString kInstanceLockFileName = QStringLiteral("vartek.lock");

// Exit code of a program that could not do what it was asked, or that found
// its folder taken by another copy.
inline constexpr int kFailureExit = 1;

// What an action that ends at once prints and how the program exits.
struct TCommandOutcome {
    int ExitCode = 0;
    QString Out; // standard output
    QString Err; // standard error
};

// The data folder for this command line, with the facts read from the system.
TDataFolder ResolveDataFolder(const TCommandLine& aCommandLine, const QString& aExecutablePath);

// --journal: the table of `aDate`'s day file in `aDir`.
TCommandOutcome JournalCommand(const QString& aDir, const QDate& aDate);

// --set-service-password: stores `aPlain` (what standard input gave; none when
// it ended at once) protected in `aConfigFile`.
TCommandOutcome ServicePasswordCommand(const QString& aConfigFile,
                                       const std::optional<QString>& aPlain);

// --set-webhook-url: stores the notifications' receiver address, checked
// and protected, in `aConfigFile`; no output names it.
TCommandOutcome WebhookUrlCommand(const QString& aConfigFile, const std::optional<QString>& aPlain);

struct TFolderClaim {
    bool Refused = false;     // another program works on this folder: exit 1
    QString RefusedMessage;   // for standard error
    platform::TFileLock Lock; // held for the life of the program
    QStringList Errors;       // red lines for the event log; the program goes on
};

// Creates the folder when it is missing and takes its lock. Only another
// running program refuses the start: a folder that cannot be created or
// locked is reported and the watchdog is fed all the same.
TFolderClaim ClaimDataFolder(const QString& aDir);
