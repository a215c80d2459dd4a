#pragma once
// The USB link to the watchdog (TUSBDeviceItem), the host's only way to it:
// it finds the devices with the configured vendor and product ids on every
// bus, sends one of them a vendor control request (a command and its
// parameter) and keeps the lines that say how it went. One object per
// command: construct with the configured ids, SendComand once, read
// LogsArray, destroy.

#include "device/LibUSB.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

// Windows 0x00BBGGRR layout, kept for callers that paint log lines.
using TLineColor = uint32_t;

struct TEndPointInfo {
    QString bEndpointAddress;
    QString bmAttributes;
    int32_t wMaxPacketSize = 0;
    uint32_t bInterval = 0;
    uint32_t bRefresh = 0;
    uint32_t bSynchAddress = 0;
};

struct TFindedDevInfo {
    int32_t Index = 0;
    usb_dev_handle* DevHandle = nullptr;
    QString DirName;
    QString FileName;
    QString PID; // 4 uppercase hex digits, no prefix
    QString VID;
    QString Manufacturer;
    QString Product;
    QString SerialNumber;
    int32_t bMaxPacketSize0 = 0;
    TEndPointInfo EndPointInfo;
};
using TFindedDevList = QVector<TFindedDevInfo>;

struct TLogMessageInfo {
    QString LogMessage;
    int32_t LogStatus = 0; // 0 error, 3 device success (event-log kinds)
    int32_t ErrorCode = 0; // 0 or the negative libusb result
    TLineColor LineColor = 0;
};
using TLogsArray = QVector<TLogMessageInfo>;

// Whether a descriptor id matches its configured text ("0x16c0", "16C0").
bool USBIdMatches(uint16_t aId, const QString& aConfigured);

// Asked before a command goes to a device: the refusal to report when this
// program must leave that device alone; empty to go on.
using TDeviceClaim = std::function<QString(const TFindedDevInfo&)>;

class TUSBDeviceItem final {
  public:
    // Stores the ids; touches no USB.
    TUSBDeviceItem(QString aVID, QString aPID);
    ~TUSBDeviceItem();
    TUSBDeviceItem(const TUSBDeviceItem&) = delete;
    TUSBDeviceItem& operator=(const TUSBDeviceItem&) = delete;

    const QString& VID() const { return FVID; }
    const QString& PID() const { return FPID; }
    const TFindedDevList& FindedDevList() const { return FFindedDevList; }
    const TLogsArray& LogsArray() const { return FLogsArray; }
    int32_t CountOfDevices() const { return FCountOfDevices; }

    void CleanMessLog();
    // Also closes the handles the entries still hold.
    void CleanDevInfo();
    void AddMessage(const QString& aLogMessage, int aLogStatus, int aErrorCode);

    // Scans every bus; with aNeedLoadJustOurUSBDev only devices matching VID
    // and PID are taken, otherwise every device that can be opened.
    void LoadLibUSBDevices(bool aNeedLoadJustOurUSBDev);

    // Finds the devices afresh and sends command aValue with parameter aIndex
    // to entry aDevIndex. LogsArray then holds exactly one line: the outcome,
    // after the library's notice when the scan brought one up.
    bool SendComand(int aDevIndex, int aValue, int aIndex);
    // Asked by SendComand before it touches the device; a refusal is the
    // outcome (red, error code 0: nothing failed on the bus).
    void SetClaim(TDeviceClaim aClaim) { FClaim = std::move(aClaim); }

  private:
    bool IsOurDevice(uint16_t aVendorId, uint16_t aProductId) const;
    void TakeDevice(const libusb::TDeviceRecord& aDevice, usb_dev_handle* aHandle);
    static bool ReadStrings(usb_dev_handle* aHandle, const libusb::TDeviceRecord& aDevice,
                            TFindedDevInfo& aEntry);
    bool Transfer(usb_dev_handle* aHandle, int aValue, int aIndex);
    void AddLibUSBError(const QString& aFormat, int aResult);

    QString FVID;
    QString FPID;
    TFindedDevList FFindedDevList;
    TLogsArray FLogsArray;
    int32_t FCountOfDevices = 0;
    TDeviceClaim FClaim;
    QString FLibraryNotice; // of the last scan
};
