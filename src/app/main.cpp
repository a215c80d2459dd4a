// Program entry: one application, one main window, the message loop until
// the window closes.
#include "app/MainUSB.h"
#include "core/Clock.h"
#include "desktop/TrayIcon.h"
#include "platform/Session.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QSocketNotifier>
#include <cstdio>

int main(int argc, char** argv) {
    // Catch SIGINT and SIGTERM from the first instant; they are acted on
    // once the message loop runs.
    const int termFd = platform::terminationRequestFd();
    platform::ignoreBrokenPipe();

    // A rig without a display that answers still gets its watchdog fed: the
    // window runs offscreen and the event log goes to standard output.
    const platform::TDisplayChoice display = platform::chooseDisplay(platform::probeDisplays());
    if (!display.Platform.empty())
        qputenv("QT_QPA_PLATFORM", display.Platform.c_str());

    QApplication app(argc, argv);
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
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

    std::string exe = platform::executablePath();
    if (exe.empty())
        exe = QApplication::applicationFilePath().toStdString();

    const TSystemClock clock;
    TAppEnvironment env;
    env.ExecutablePath = QString::fromStdString(exe);
    env.ProgramDir = QFileInfo(env.ExecutablePath).absolutePath();
    env.Clock = &clock;
    env.LiveTimers = true;
    env.EchoLogToStdout = headless;
    env.TrayCanAppear = !headless;
    // Test-only (end-to-end runs); the program says so in its log when set.
    env.GpuWatchIntervalMs = qEnvironmentVariableIntValue("VARTEK_TEST_GPU_WATCH_MS");

    TfrmMainUSB frmMainUSB(env);
    frmMainUSB.FormCreate();
    QObject::connect(&frmMainUSB, &TfrmMainUSB::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // SIGINT and SIGTERM close the window the normal way.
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
