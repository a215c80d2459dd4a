#pragma once
// The real main window, offscreen, in a temporary program folder with a
// settable clock and its timers stopped: tests call the handlers themselves.
#include "app/MainUSB.h"
#include "support/RigFixture.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace testsupport {

class TWindowFixture : public TProgramFolderFixture {
  public:
    TWindowFixture() = default;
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

    // Whether the window finds a notification area; empty: ask the platform
    // (offscreen has none).
    std::function<bool()> TrayAvailable;
    // False plays a rig without any display, where no tray can ever appear.
    bool TrayCanAppear = true;

  private:
    std::unique_ptr<TfrmMainUSB> FWindow;
};

} // namespace testsupport
