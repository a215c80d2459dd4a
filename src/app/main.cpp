// Program entry: the command line, then one application, one main window and
// the message loop until the window closes.
#include "app/MainUSB.h"
#include "core/Clock.h"
#include "desktop/TrayIcon.h"
#include "platform/Availability.h"
#include "platform/Console.h"
#include "platform/Session.h"
#include "rig/CommandLine.h"
#include "rig/ConfigFile.h"
#include "rig/ProgramStart.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QSocketNotifier>
#include <cstdio>

namespace {

void print(std::FILE* aStream, const QString& aText) {
    std::fputs(aText.toUtf8().constData(), aStream);
    std::fflush(aStream);
}

int finish(const TCommandOutcome& aOutcome) {
    print(stdout, aOutcome.Out);
    print(stderr, aOutcome.Err);
    return aOutcome.ExitCode;
}

// Qt's own remarks (XDG_RUNTIME_DIR not set, a plugin's notes) mean nothing
// to a rig's owner reading the console of a headless run; its errors still go
// to standard error. QT_LOGGING_RULES brings all of them back.
void quietQtMessages(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText) {
    if (aType == QtCriticalMsg || aType == QtFatalMsg)
        print(stderr, qFormatLogMessage(aType, aContext, aText) + u'\n');
}

std::optional<QString> readServicePassword() {
    std::string line;
    if (!platform::readSecretLine("Пароль сервиса статистики: ", &line))
        return std::nullopt;
    return QString::fromUtf8(line);
}

std::optional<QString> readWebhookUrl() {
    std::string line;
    if (!platform::readSecretLine("Адрес получателя уведомлений: ", &line))
        return std::nullopt;
    return QString::fromUtf8(line);
}

} // namespace

int main(int argc, char** argv) {
    // A windowed program started from a command prompt prints there.
    platform::attachParentConsole();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString programName = QFileInfo(arguments.value(0, QStringLiteral("vartek"))).fileName();
    const TCommandLine commandLine = ParseCommandLine(arguments);
    switch (commandLine.Action) {
    case TCommandAction::Error:
        print(stderr,
              QStringLiteral("%1\nСправка: %2 --help\n").arg(commandLine.Message, programName));
        return kCommandLineErrorExit;
    case TCommandAction::Help:
        print(stdout, CommandLineHelp(programName));
        return 0;
    case TCommandAction::Version:
        print(stdout, ProgramVersionText() + u'\n');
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
        return finish(ServicePasswordCommand(ConfigFilePath(folder.Path), readServicePassword()));
    if (commandLine.Action == TCommandAction::SetWebhookUrl)
        return finish(WebhookUrlCommand(ConfigFilePath(folder.Path), readWebhookUrl()));

    // Catch the requests to end before anything slow; they are acted on once
    // the message loop runs.
    const int termFd = platform::terminationRequestFd();
    platform::ignoreBrokenPipe();

    // Two feeders on one folder would fight over one device and one journal.
    const TFolderClaim claim = ClaimDataFolder(folder.Path);
    if (claim.Refused) {
        print(stderr, claim.RefusedMessage);
        return kFailureExit;
    }

    // A rig without a display that answers still gets its watchdog fed: the
    // window runs offscreen and the event log goes to standard output.
    // --headless asks for that even where a display answers.
    platform::TDisplayChoice display;
    if (commandLine.Headless)
        display.Platform = "offscreen";
    else
        display = platform::chooseDisplay(platform::probeDisplays());
    if (!display.Platform.empty())
        qputenv("QT_QPA_PLATFORM", display.Platform.c_str());
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && !qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qInstallMessageHandler(quietQtMessages);

    QApplication app(argc, argv);
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    // A rig started from a batch file must not end with its console.
    if (!headless)
        platform::detachParentConsole();
    if (headless) {
        platform::ignoreHangup();
        if (!display.Reason.empty()) {
            std::printf("%s\n", display.Reason.c_str());
            std::fflush(stdout);
        }
    }
    QApplication::setApplicationName(QStringLiteral("vartek"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});

    const TSystemClock clock;
    TAppEnvironment env;
    env.ExecutablePath = QString::fromStdString(exe);
    env.ProgramDir = folder.Path;
    env.Clock = &clock;
    env.LiveTimers = true;
    env.EchoLogToStdout = headless;
    env.TrayCanAppear = !headless;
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

    TfrmMainUSB frmMainUSB(env);
    frmMainUSB.Rig().AddMessage(DataFolderLogLine(folder), ekInfo);
    for (const QString& error : claim.Errors)
        frmMainUSB.Rig().AddMessage(error, ekError);
    frmMainUSB.FormCreate();
    QObject::connect(&frmMainUSB, &TfrmMainUSB::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The toolkit quits on its own at the end of a Windows session, maybe
    // before the request to end is read: the close path runs all the same.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &frmMainUSB,
                     [&frmMainUSB] { frmMainUSB.close(); });

    // A request to end closes the window the normal way.
    QSocketNotifier* termNotifier = nullptr;
    if (termFd >= 0) {
        termNotifier = new QSocketNotifier(termFd, QSocketNotifier::Read, &app);
        QObject::connect(termNotifier, &QSocketNotifier::activated, &frmMainUSB, [&frmMainUSB] {
            platform::acknowledgeTerminationRequest();
            frmMainUSB.close();
        });
    }

    frmMainUSB.show();
    return QApplication::exec();
}
