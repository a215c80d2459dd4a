#pragma once
// The real main window, offscreen, in a temporary program folder with a
// settable clock and its timers stopped: tests call the handlers themselves.
#include "app/MainUSB.h"
#include "support/TestSupport.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace testsupport {

// Whether a file lies at `aPath`. A shell link counts as it is, whether or
// not what it starts exists (QFile::exists follows it).
bool FileIsThere(const QString& aPath);

class TWindowFixture {
  public:
    TWindowFixture();
    ~TWindowFixture();

    // Builds the window; `aRunFormCreate` runs the start-up sequence as the
    // program entry does.
    TfrmMainUSB& Start(bool aRunFormCreate = true);
    // Closes the window and builds a new one over the same folder.
    TfrmMainUSB& Restart();
    // Builds a new window over the same folder as after a kill or a freeze:
    // the old one goes without its close path.
    TfrmMainUSB& RestartAfterKill();
    TfrmMainUSB& Window() { return *FWindow; }

    // The event log as the box holds it, one entry per line (the first line
    // of a fresh log is empty).
    QStringList LogLines() const;
    // The colour of the text on line `aLine` of the log.
    QColor LogLineColor(int aLine) const;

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
    // Whether the window finds a notification area; empty: ask the platform
    // (offscreen has none).
    std::function<bool()> TrayAvailable;
    // False plays a rig without any display, where no tray can ever appear.
    bool TrayCanAppear = true;
    // False plays a system service, which leaves the desktop's autostart alone.
    bool DesktopAutostart = true;
    // As the program runs here: where this build cannot make the start-up
    // shortcut, the window leaves it alone.
    bool StartupShortcutAvailable;
    // Lines the window says at start for what this build cannot do; empty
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
    std::unique_ptr<TfrmMainUSB> FWindow;
};

} // namespace testsupport
