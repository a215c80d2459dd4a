#pragma once
// The program's command line: what was asked for, or why it cannot be done.
// Parsing needs no application object, so the outcome can decide which
// application is created (a QCoreApplication for the rig alone, or the
// window's).
#include <QDate>
#include <QString>
#include <QStringList>

enum class TCommandAction {
    Run,                // the watchdog feeder, as without options
    Help,               // print the usage and exit 0
    Version,            // print the version and exit 0
    Journal,            // print one day's journal and exit
    SetServicePassword, // read the statistics password from standard input, store it, exit
    SetWebhookUrl,      // the same for the notifications' receiver address
    Error               // print Message and exit with kCommandLineErrorExit
};

// Exit code of a command line that cannot be carried out.
inline constexpr int kCommandLineErrorExit = 2;

struct TCommandLine {
    TCommandAction Action = TCommandAction::Run;
    bool Headless = false;
    QString Dir;       // --dir as given; empty when not given
    QDate JournalDate; // --journal's date; invalid: today
    QString Message;   // why the command line was refused (Action Error)
};

// Parses the arguments, the program's name first (argv as QStrings).
TCommandLine ParseCommandLine(const QStringList& aArguments);

// The usage text of `--help`, for the program named `aProgramName`.
QString CommandLineHelp(const QString& aProgramName);

// "Vartek Korda 4.5".
QString ProgramVersionText();
