#pragma once
// The real vartek.exe under Wine as a rig runs it: in a folder of its own
// with config.ini and the stand-in libusb0.dll beside it, offscreen, its
// event log read from its standard output while it runs, every command it
// sends the watchdog in the stand-in's record. Other stand-ins (GPU
// libraries, ping.exe) go into Folder() before Start().
#include "device/LibUsb0Testbed.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <functional>

namespace testsupport {

class TWindowsRig {
  public:
    // A watchdog plugged in, and the program with this config.ini.
    explicit TWindowsRig(const QByteArray& aConfig);
    ~TWindowsRig();
    TWindowsRig(const TWindowsRig&) = delete;
    TWindowsRig& operator=(const TWindowsRig&) = delete;

    QString Folder() const { return FDir.Path(); }
    TLibUsb0Testbed& Usb() { return FUsb; }
    // For the program's environment (VARTEK_TEST_*), before Start.
    void SetEnv(const QString& aName, const QString& aValue) { FEnv.insert(aName, aValue); }

    bool Start();
    // Reads the program's output until aDone holds or aMs have passed.
    bool RunUntil(const std::function<bool()>& aDone, int aMs = 60000);
    // Runs until the event log has a line containing aText.
    bool Says(const QString& aText, int aMs = 60000);
    // Runs on for aMs whatever happens.
    void RunFor(int aMs);
    // Ends it at once, as a reset would.
    void Kill();

    // Every command the watchdog got (usb_control_msg), and those with
    // command number aValue.
    QList<TUsbControl> Commands() const { return FUsb.Controls(); }
    QList<TUsbControl> Commands(int aValue) const;
    // Today's journal file as written so far.
    QByteArray Journal() const;

    QString Out; // the event log so far, one line each

  private:
    TTempDir FDir;
    TLibUsb0Testbed FUsb;
    QProcessEnvironment FEnv;
    QProcess FProgram;
};

// Those of aCommands with command number aValue.
QList<TUsbControl> WithValue(const QList<TUsbControl>& aCommands, int aValue);
// The ms between consecutive commands.
QList<qint64> Intervals(const QList<TUsbControl>& aCommands);

} // namespace testsupport
