#pragma once
// The stand-in libusb0.dll of standin/LibUsb0Standin.c (its script and
// record formats are in its head comment), put beside a program so that the
// program's own loader finds it: the watchdog plugged in or not, failing
// calls, and every call the program made.
#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

enum class TLibUsb0Variant {
    Complete,
    WithoutControlMsg, // an incomplete or foreign libusb0.dll
};

// One usb_control_msg as the stand-in recorded it.
struct TUsbControl {
    qint64 Ms = 0; // GetTickCount64
    int Device = 0;
    int RequestType = 0;
    int Request = 0;
    int Value = 0;
    int Index = 0;
    int Size = 0;
    int Timeout = 0;
    int Result = 0;
};

class TLibUsb0Testbed {
  public:
    // The stand-in into aFolder as libusb0.dll, one watchdog plugged in.
    explicit TLibUsb0Testbed(QString aFolder, TLibUsb0Variant aVariant = TLibUsb0Variant::Complete);
    // Takes nothing away: a program may still hold the library.
    ~TLibUsb0Testbed() = default;
    TLibUsb0Testbed(const TLibUsb0Testbed&) = delete;
    TLibUsb0Testbed& operator=(const TLibUsb0Testbed&) = delete;

    // False when the library could not be put in place.
    bool Installed() const { return FInstalled; }
    // Puts another variant in place; false when the old one is still loaded.
    bool Install(TLibUsb0Variant aVariant);
    // As on a rig without the driver; false when it is still loaded.
    bool Remove();

    void SetScript(const QByteArray& aScript) const;
    // The script of one watchdog ("device" and aKeys), or of none.
    void Plug(const QByteArray& aKeys = {}) const;
    void Unplug() const;

    QList<QByteArray> Records() const;
    // The record's lines of that call ("open", "close", "get_string", ...).
    int Count(const QByteArray& aCall) const;
    QList<TUsbControl> Controls() const;
    // Handles opened and not closed again.
    int OpenHandles() const;
    void ClearRecord() const;

    QString Folder() const { return FFolder; }
    static QString BuiltFile(TLibUsb0Variant aVariant);

  private:
    QString FFolder;
    bool FInstalled = false;
};

} // namespace testsupport
