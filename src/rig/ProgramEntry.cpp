#include "rig/ProgramEntry.h"

#include "core/Clock.h"
#include "platform/Availability.h"
#include "platform/Console.h"
#include "platform/Session.h"
#include "rig/CommandLine.h"
#include "rig/ConfigFile.h"
#include "rig/Rig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>

void PrintText(std::FILE* aStream, const QString& aText) {
    std::fputs(aText.toUtf8().constData(), aStream);
    std::fflush(aStream);
}

namespace {

int finish(const TCommandOutcome& aOutcome) {
    PrintText(stdout, aOutcome.Out);
    PrintText(stderr, aOutcome.Err);
    return aOutcome.ExitCode;
}

// Qt's own remarks (XDG_RUNTIME_DIR not set, a plugin's notes) mean nothing
// to a rig's owner reading the console of a headless run; its errors still go
// to standard error. QT_LOGGING_RULES brings all of them back.
void quietQtMessages(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText) {
    if (aType == QtCriticalMsg || aType == QtFatalMsg)
        PrintText(stderr, qFormatLogMessage(aType, aContext, aText) + u'\n');
}

std::optional<QString> readSecret(const char* aPrompt) {
    std::string line;
    if (!platform::readSecretLine(aPrompt, &line))
        return std::nullopt;
    return QString::fromUtf8(line);
}

// What the rig is told of the world it runs in.
TRigEnvironment ProgramEnvironment(const std::string& aExe, const TDataFolder& aFolder) {
    static const TSystemClock clock;
    TRigEnvironment env;
    env.ExecutablePath = QString::fromStdString(aExe);
    env.ProgramDir = aFolder.Path;
    env.Clock = &clock;
    env.LiveTimers = true;
    // Test-only (end-to-end runs); the program says so in its log when set.
    env.GpuWatchIntervalMs = qEnvironmentVariableIntValue("VARTEK_TEST_GPU_WATCH_MS");
    env.StatsIntervalMs = qEnvironmentVariableIntValue("VARTEK_TEST_STATS_MS");
    env.MinerCheckIntervalMs = qEnvironmentVariableIntValue("VARTEK_TEST_MINER_MS");
    env.MinerRestartWaitMs = qEnvironmentVariableIntValue("VARTEK_TEST_MINER_RESTART_WAIT_MS");
    env.InternetProbeIntervalMs = qEnvironmentVariableIntValue("VARTEK_TEST_PING_MS");
    // "Radeon RX 580 Series|Radeon RX 580 Series|...", bounded as the
    // system's own list is.
    for (const QString& name : qEnvironmentVariable("VARTEK_TEST_DISPLAY_DEVICES")
                                   .split(QLatin1Char('|'), Qt::SkipEmptyParts)
                                   .mid(0, 256))
        env.DisplayDeviceStrings << name.left(128);
    env.DesktopAutostart = !platform::startedAsService();
    for (const platform::TMissingFacility& missing : platform::missingFacilities())
        env.MissingFacilities << QString::fromStdString(missing.Line);
    env.StartupShortcutAvailable = platform::isAvailable(platform::TFacility::StartupShortcut);
    return env;
}

} // namespace

int RunProgram(int argc, char** argv, const TWindowRun& aWindow) {
    // A windowed program started from a command prompt prints there.
    platform::attachParentConsole();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString programName = QFileInfo(arguments.value(0, QStringLiteral("vartek"))).fileName();
    const TCommandLine commandLine = ParseCommandLine(arguments);
    switch (commandLine.Action) {
    case TCommandAction::Error:
        PrintText(stderr,
                  QStringLiteral("%1\nСправка: %2 --help\n").arg(commandLine.Message, programName));
        return kCommandLineErrorExit;
    case TCommandAction::Help:
        PrintText(stdout, CommandLineHelp(programName));
        return 0;
    case TCommandAction::Version:
        PrintText(stdout, ProgramVersionText() + u'\n');
        return 0;
    default:
        break;
    }

    std::string exe = platform::executablePath();
    if (exe.empty())
        exe = QFileInfo(arguments.value(0)).absoluteFilePath().toStdString();
    const TDataFolder folder = ResolveDataFolder(commandLine, QString::fromStdString(exe));

    if (commandLine.Action == TCommandAction::Journal) {
        const QDate day = commandLine.JournalDate.isValid() ? commandLine.JournalDate
                                                            : TSystemClock().Now().date();
        return finish(JournalCommand(folder.Path, day));
    }
    if (commandLine.Action == TCommandAction::SetServicePassword)
        return finish(ServicePasswordCommand(ConfigFilePath(folder.Path),
                                             readSecret("Пароль сервиса статистики: ")));
    if (commandLine.Action == TCommandAction::SetWebhookUrl)
        return finish(WebhookUrlCommand(ConfigFilePath(folder.Path),
                                        readSecret("Адрес получателя уведомлений: ")));

    // Catch the requests to end before anything slow; they are acted on once
    // the message loop runs.
    const int termFd = platform::terminationRequestFd();
    platform::ignoreBrokenPipe();

    // Two feeders on one folder would fight over one device and one journal.
    const TFolderClaim claim = ClaimDataFolder(folder.Path);
    if (claim.Refused) {
        PrintText(stderr, claim.RefusedMessage);
        return kFailureExit;
    }
    TProgramRun run{argc, argv, ProgramEnvironment(exe, folder), folder, claim.Errors, termFd};

    // A rig without a display that answers still gets its watchdog fed: the
    // rig runs without a window and the event log goes to standard output.
    // --headless asks for that even where a display answers, and so does
    // QT_QPA_PLATFORM=offscreen.
    platform::TDisplayChoice display;
    bool windowless = !aWindow || commandLine.Headless;
    if (!windowless) {
        display = platform::chooseDisplay(platform::probeDisplays());
        windowless = display.Platform == "offscreen" ||
                     qgetenv("QT_QPA_PLATFORM") == QByteArrayLiteral("offscreen");
    }
    if (windowless) {
        if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
            qInstallMessageHandler(quietQtMessages);
        QCoreApplication app(argc, argv);
        return RunRigWithoutWindow(app, run, display.Reason);
    }
    if (!display.Platform.empty())
        qputenv("QT_QPA_PLATFORM", display.Platform.c_str());
    return aWindow(run, display.Reason);
}

int RunRigWithoutWindow(QCoreApplication& aApp, TProgramRun& aRun,
                        const std::string& aDisplayReason) {
    platform::ignoreHangup();
    if (!aDisplayReason.empty())
        PrintText(stdout, QString::fromStdString(aDisplayReason) + u'\n');
    QCoreApplication::setApplicationName(QStringLiteral("vartek"));
    aRun.Env.EchoLogToStdout = true;
    aRun.Env.TrayCanAppear = false;

    TRig rig(aRun.Env);
    rig.AddMessage(DataFolderLogLine(aRun.Folder), ekInfo);
    for (const QString& error : aRun.ClaimErrors)
        rig.AddMessage(error, ekError);
    rig.Start();
    QObject::connect(&rig, &TRig::Closed, &aApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // The application may quit on its own (the end of a Windows session)
    // before the request to end is read: the close path runs all the same.
    QObject::connect(&aApp, &QCoreApplication::aboutToQuit, &rig, [&rig] { rig.Close(); });
    if (aRun.TerminationFd >= 0) {
        auto* notifier = new QSocketNotifier(aRun.TerminationFd, QSocketNotifier::Read, &aApp);
        QObject::connect(notifier, &QSocketNotifier::activated, &rig, [&rig] {
            platform::acknowledgeTerminationRequest();
            rig.Close();
        });
    }
    return QCoreApplication::exec();
}
