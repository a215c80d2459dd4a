#pragma once
// The real rig without a window, in a temporary program folder with a
// settable clock and its timers stopped: tests call the handlers themselves
// and read back what the rig said, line by line and kind by kind.
#include "rig/Rig.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

// Whether a file lies at `aPath`. A shell link counts as it is, whether or
// not what it starts exists (QFile::exists follows it).
bool FileIsThere(const QString& aPath);

// A program folder in a temporary directory, the autostart folder beside it
// (through XDG_CONFIG_HOME, put back at the end) and the knobs of the world
// the program is given; the rig's and the window's fixtures build on it.
class TProgramFolderFixture {
  public:
    TProgramFolderFixture();
    ~TProgramFolderFixture();
    TProgramFolderFixture(const TProgramFolderFixture&) = delete;
    TProgramFolderFixture& operator=(const TProgramFolderFixture&) = delete;

    // The environment the knobs describe, with the timers stopped.
    TRigEnvironment Environment() const;

    QString Config() const { return QString::fromUtf8(Dir.Read(QStringLiteral("config.ini"))); }
    QString AutostartDir() const { return Dir.File(QStringLiteral("xdg/autostart")); }
    // The program's file in the temporary folder, as this system names
    // programs, and its start-up shortcut in AutostartDir().
    QString ExecutablePath() const;
    QString ShortcutPath() const;

    TTempDir Dir;
    TManualClock Clock;
    // Where config.ini is kept; the temporary folder unless a test moves it.
    QString ProgramDir;
    // False plays a system service, which leaves the desktop's autostart alone.
    bool DesktopAutostart = true;
    // As the program runs here: where this build cannot make the start-up
    // shortcut, the program leaves it alone.
    bool StartupShortcutAvailable;
    // Lines the program says at start for what this build cannot do; empty
    // unless a test sets them.
    QStringList MissingFacilities;
    // How long the miner check waits for the page; set before Start().
    int MinerFetchTimeoutMs = kMinerFetchTimeoutMs;
    // The NVIDIA driver's card names by PCI address; unset: no driver.
    std::function<std::string(const std::string&)> NvidiaDeviceName;
    // The display devices' descriptions instead of the system's; empty: the
    // system's.
    QStringList DisplayDeviceStrings;
    // How long a statistics post may take; set before Start().
    int StatsPostTimeoutMs = kStatsPostTimeoutMs;

  private:
    QByteArray FOldXdg;
};

// A line the rig said: its text, its kind (core/EventKind.h) and the
// fixture's clock when it came.
struct TSaidLine {
    QString Text;
    int Kind = ekInfo;
    QDateTime At;
};

class TRigFixture : public TProgramFolderFixture {
  public:
    TRigFixture() = default;
    ~TRigFixture();

    // Builds the rig, its lines recorded from the first; `aRunStart` runs
    // the start-up sequence as the program entry does.
    TRig& Start(bool aRunStart = true);
    // The close path, then a new rig over the same folder.
    TRig& Restart();
    // A new rig over the same folder as after a kill or a freeze: the old
    // one goes without its close path.
    TRig& RestartAfterKill();
    TRig& Rig() { return *FRig; }

    // The event log since the rig last emptied it (ClearLog, a pause, a test
    // reboot), one entry per line said, however many there are: unlike the
    // window's box, no empty first line and no fresh start past 17 lines.
    QStringList LogLines() const;
    // The kind of LogLines()[aLine]; -1 past either end.
    int LogKind(qsizetype aLine) const;
    // Every line this rig said, those an emptying of the log took away
    // included.
    const QList<TSaidLine>& Said() const { return FSaid; }

  private:
    // Records what aRig says from now on, in place of the rig before it.
    void Record(TRig& aRig);

    std::unique_ptr<TRig> FRig;
    QList<QMetaObject::Connection> FRecording;
    QList<TSaidLine> FSaid;
    qsizetype FSinceClear = 0; // the first line of Said() since the last emptying
};

} // namespace testsupport
