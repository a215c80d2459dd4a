#include "support/WindowFixture.h"

#include "platform/Availability.h"
#include "platform/FileSystem.h"
#include "rig/StartupShortcut.h"

#include <QDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace testsupport {

TWindowFixture::TWindowFixture()
    : StartupShortcutAvailable(platform::isAvailable(platform::TFacility::StartupShortcut)) {
    FOldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Dir.File(QStringLiteral("xdg")).toUtf8());
    QDir().mkpath(AutostartDir());
    ProgramDir = Dir.Path();
}

TWindowFixture::~TWindowFixture() {
    FWindow.reset();
    if (FOldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", FOldXdg);
}

bool FileIsThere(const QString& aPath) {
    return platform::fileStamp(aPath.toStdString()).has_value();
}

QString TWindowFixture::ExecutablePath() const {
#ifdef _WIN32
    return Dir.File(QStringLiteral("vartek.exe"));
#else
    return Dir.File(QStringLiteral("vartek"));
#endif
}

QString TWindowFixture::ShortcutPath() const {
    return AutostartDir() + u'/' + StartupShortcutFileName(ExecutablePath());
}

TfrmMainUSB& TWindowFixture::Start(bool aRunFormCreate) {
    TAppEnvironment env;
    env.ProgramDir = ProgramDir;
    env.ExecutablePath = ExecutablePath();
    env.StartupFolder = [folder = AutostartDir().toStdString()] { return folder; };
    env.Clock = &Clock;
    env.LiveTimers = false;
    env.TrayAvailable = TrayAvailable;
    env.TrayCanAppear = TrayCanAppear;
    env.DesktopAutostart = DesktopAutostart;
    env.StartupShortcutAvailable = StartupShortcutAvailable;
    env.MissingFacilities = MissingFacilities;
    env.MinerFetchTimeoutMs = MinerFetchTimeoutMs;
    env.NvidiaDeviceName = NvidiaDeviceName;
    env.DisplayDeviceStrings = DisplayDeviceStrings;
    env.StatsPostTimeoutMs = StatsPostTimeoutMs;
    FWindow = std::make_unique<TfrmMainUSB>(env);
    if (aRunFormCreate)
        FWindow->FormCreate();
    return *FWindow;
}

TfrmMainUSB& TWindowFixture::Restart() {
    if (FWindow)
        FWindow->close();
    FWindow.reset();
    return Start();
}

TfrmMainUSB& TWindowFixture::RestartAfterKill() {
    FWindow.reset();
    return Start();
}

QStringList TWindowFixture::LogLines() const {
    QStringList lines;
    const QTextDocument* doc = FWindow->Memo_log->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

QColor TWindowFixture::LogLineColor(int aLine) const {
    const QTextBlock b = FWindow->Memo_log->document()->findBlockByNumber(aLine);
    for (auto it = b.begin(); !it.atEnd(); ++it)
        return it.fragment().charFormat().foreground().color();
    return {};
}

} // namespace testsupport
