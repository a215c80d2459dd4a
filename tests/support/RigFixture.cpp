#include "support/RigFixture.h"

#include "platform/Availability.h"
#include "platform/FileSystem.h"
#include "rig/StartupShortcut.h"

#include <QDir>

namespace testsupport {

bool FileIsThere(const QString& aPath) {
    return platform::fileStamp(aPath.toStdString()).has_value();
}

TProgramFolderFixture::TProgramFolderFixture()
    : StartupShortcutAvailable(platform::isAvailable(platform::TFacility::StartupShortcut)) {
    FOldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Dir.File(QStringLiteral("xdg")).toUtf8());
    QDir().mkpath(AutostartDir());
    ProgramDir = Dir.Path();
}

TProgramFolderFixture::~TProgramFolderFixture() {
    if (FOldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", FOldXdg);
}

QString TProgramFolderFixture::ExecutablePath() const {
#ifdef _WIN32
    return Dir.File(QStringLiteral("vartek.exe"));
#else
    return Dir.File(QStringLiteral("vartek"));
#endif
}

QString TProgramFolderFixture::ShortcutPath() const {
    return AutostartDir() + u'/' + StartupShortcutFileName(ExecutablePath());
}

TRigEnvironment TProgramFolderFixture::Environment() const {
    TRigEnvironment env;
    env.ProgramDir = ProgramDir;
    env.ExecutablePath = ExecutablePath();
    env.StartupFolder = [folder = AutostartDir().toStdString()] { return folder; };
    env.Clock = &Clock;
    env.LiveTimers = false;
    env.DesktopAutostart = DesktopAutostart;
    env.StartupShortcutAvailable = StartupShortcutAvailable;
    env.MissingFacilities = MissingFacilities;
    env.MinerFetchTimeoutMs = MinerFetchTimeoutMs;
    env.NvidiaDeviceName = NvidiaDeviceName;
    env.DisplayDeviceStrings = DisplayDeviceStrings;
    env.StatsPostTimeoutMs = StatsPostTimeoutMs;
    return env;
}

TRigFixture::~TRigFixture() {
    // The rig goes before the record it writes into.
    FRig.reset();
}

TRig& TRigFixture::Start(bool aRunStart) {
    // The new rig is made before the old one goes, as a window's is.
    auto rig = std::make_unique<TRig>(Environment());
    Record(*rig);
    FRig = std::move(rig);
    if (aRunStart)
        FRig->Start();
    return *FRig;
}

void TRigFixture::Record(TRig& aRig) {
    // What the old rig may still say on its way out is not the new one's.
    for (const QMetaObject::Connection& c : FRecording)
        QObject::disconnect(c);
    FSaid.clear();
    FSinceClear = 0;
    // Direct, as a window binds them: each line is recorded before the
    // rig's call returns, in the order the rig says them.
    FRecording = {
        QObject::connect(
            &aRig, &TRig::LogLine, &aRig,
            [this](const QString& aMsg, int aKind) {
                FSaid.append({aMsg, aKind, Clock.Now()});
            },
            Qt::DirectConnection),
        QObject::connect(
            &aRig, &TRig::LogCleared, &aRig, [this] { FSinceClear = FSaid.size(); },
            Qt::DirectConnection),
    };
}

TRig& TRigFixture::Restart() {
    if (FRig)
        FRig->Close();
    FRig.reset();
    return Start();
}

TRig& TRigFixture::RestartAfterKill() {
    FRig.reset();
    return Start();
}

QStringList TRigFixture::LogLines() const {
    QStringList lines;
    for (qsizetype i = FSinceClear; i < FSaid.size(); ++i)
        lines << FSaid[i].Text;
    return lines;
}

int TRigFixture::LogKind(qsizetype aLine) const {
    const qsizetype at = FSinceClear + aLine;
    return aLine >= 0 && at < FSaid.size() ? FSaid[at].Kind : -1;
}

} // namespace testsupport
