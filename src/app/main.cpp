// The desktop build's entry: the program's shared entry, with the window
// added where a display answers.
#include "app/MainUSB.h"
#include "desktop/TrayIcon.h"
#include "platform/Console.h"
#include "platform/Session.h"
#include "rig/DataFolder.h"
#include "rig/ProgramEntry.h"

#include <QApplication>
#include <QFont>
#include <QSocketNotifier>

namespace {

// One application, one main window and the message loop until the window
// closes.
int RunWindow(TProgramRun& aRun, const std::string& aDisplayReason) {
    QApplication app(aRun.Argc, aRun.Argv);
    // The toolkit fell back to no display at all: the rig runs without a
    // window.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return RunRigWithoutWindow(app, aRun, aDisplayReason);
    // A rig started from a batch file must not end with its console.
    platform::detachParentConsole();
    QApplication::setApplicationName(QStringLiteral("vartek"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});

    TfrmMainUSB frmMainUSB(aRun.Env);
    frmMainUSB.Rig().AddMessage(DataFolderLogLine(aRun.Folder), ekInfo);
    for (const QString& error : aRun.ClaimErrors)
        frmMainUSB.Rig().AddMessage(error, ekError);
    frmMainUSB.FormCreate();
    QObject::connect(&frmMainUSB, &TfrmMainUSB::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The toolkit quits on its own at the end of a Windows session, maybe
    // before the request to end is read: the close path runs all the same.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &frmMainUSB,
                     [&frmMainUSB] { frmMainUSB.close(); });

    // A request to end closes the window the normal way.
    if (aRun.TerminationFd >= 0) {
        auto* termNotifier = new QSocketNotifier(aRun.TerminationFd, QSocketNotifier::Read, &app);
        QObject::connect(termNotifier, &QSocketNotifier::activated, &frmMainUSB, [&frmMainUSB] {
            platform::acknowledgeTerminationRequest();
            frmMainUSB.close();
        });
    }

    frmMainUSB.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    return RunProgram(argc, argv, RunWindow);
}
