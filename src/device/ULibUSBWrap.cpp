#include "device/ULibUSBWrap.h"

#include <utility>

namespace {

// The vendor request that carries every command: host to device, no data.
constexpr int kRequestType = 0x40;
constexpr int kRequestIoWrite = 18; // USBRQ_IO_WRITE of the firmware
constexpr int kTimeoutMs = 5000;
constexpr int kConfiguration = 1;
constexpr int kInterface = 0;
constexpr int kStringBufferSize = 2048;

constexpr int kStatusError = 0;
constexpr int kStatusInfo = 2;
constexpr int kStatusSuccess = 3;

QString Hex4(uint16_t aId) {
    return QStringLiteral("%1").arg(aId, 4, 16, QLatin1Char('0'));
}

TLineColor ColorOf(int aLogStatus) {
    switch (aLogStatus) {
    case kStatusError:
        return 0x0000FF;
    case kStatusInfo:
        return 0xFF0000;
    case kStatusSuccess:
        return 0x008000;
    default:
        return 0;
    }
}

QString LibraryText() {
    return QString::fromLocal8Bit(libusb::LastError());
}

} // namespace

bool USBIdMatches(uint16_t aId, const QString& aConfigured) {
    // Only a lowercase "x" ends a prefix, so "0X16c0" is compared whole and
    // never matches.
    const qsizetype lX = aConfigured.indexOf(QLatin1Char('x'));
    const QString lDigits = lX < 0 ? aConfigured : aConfigured.mid(lX + 1);
    return Hex4(aId) == lDigits.toLower();
}

TUSBDeviceItem::TUSBDeviceItem(QString aVID, QString aPID)
    : FVID(std::move(aVID)), FPID(std::move(aPID)) {}

TUSBDeviceItem::~TUSBDeviceItem() {
    CleanMessLog();
    CleanDevInfo();
}

void TUSBDeviceItem::CleanMessLog() {
    FLogsArray.clear();
}

void TUSBDeviceItem::CleanDevInfo() {
    for (TFindedDevInfo& lEntry : FFindedDevList) {
        if (lEntry.DevHandle != nullptr)
            libusb::Close(std::exchange(lEntry.DevHandle, nullptr));
    }
    FFindedDevList.clear();
}

void TUSBDeviceItem::AddMessage(const QString& aLogMessage, int aLogStatus, int aErrorCode) {
    FLogsArray.append({aLogMessage, aLogStatus, aErrorCode, ColorOf(aLogStatus)});
}

bool TUSBDeviceItem::IsOurDevice(uint16_t aVendorId, uint16_t aProductId) const {
    return USBIdMatches(aProductId, FPID) && USBIdMatches(aVendorId, FVID);
}

void TUSBDeviceItem::LoadLibUSBDevices(bool aNeedLoadJustOurUSBDev) {
    CleanDevInfo();
    CleanMessLog();
    FCountOfDevices = 0;

    const std::vector<libusb::TDeviceRecord> lDevices = libusb::ScanDevices();
    FLibraryNotice = QString::fromStdString(libusb::TakeLibraryNotice());
    if (!FLibraryNotice.isEmpty())
        AddMessage(FLibraryNotice, kStatusError, 0);
    for (const libusb::TDeviceRecord& lDevice : lDevices) {
        // The ids are known from the scan, so a foreign device is never opened:
        // the heartbeat must not touch every device on the bus twice a second.
        if (aNeedLoadJustOurUSBDev && !IsOurDevice(lDevice.idVendor, lDevice.idProduct))
            continue;
        usb_dev_handle* lHandle = libusb::Open(lDevice);
        if (lHandle == nullptr) {
            AddMessage(QStringLiteral("Ошибка доступа к устройству! VID: 0x%1 PID: 0x%2")
                           .arg(Hex4(lDevice.idVendor), Hex4(lDevice.idProduct)),
                       kStatusError, 0);
            continue;
        }
        TakeDevice(lDevice, lHandle);
        ++FCountOfDevices;
    }

    if (FCountOfDevices == 0) {
        AddMessage(QStringLiteral("Ошибка! Устройство VID: %1 PID: %2 не обнаружено")
                       .arg(FVID.toLower(), FPID.toLower()),
                   kStatusError, 0);
    }
}

void TUSBDeviceItem::TakeDevice(const libusb::TDeviceRecord& aDevice, usb_dev_handle* aHandle) {
    TFindedDevInfo lNew;
    lNew.Index = FCountOfDevices;
    lNew.DevHandle = aHandle;
    lNew.DirName = QString::fromLocal8Bit(aDevice.DirName);
    lNew.FileName = QString::fromLocal8Bit(aDevice.FileName);
    lNew.PID = Hex4(aDevice.idProduct).toUpper();
    lNew.VID = Hex4(aDevice.idVendor).toUpper();
    lNew.bMaxPacketSize0 = aDevice.bMaxPacketSize0 == 0 ? 1 : aDevice.bMaxPacketSize0;
    FFindedDevList.append(lNew);
    TFindedDevInfo& lEntry = FFindedDevList.last();

    if (!ReadStrings(aHandle, aDevice, lEntry)) {
        AddMessage(QStringLiteral("Ошибка чтения данных с устройства! VID: 0x%1 PID: 0x%2. "
                                  "Текст ошибки: %3")
                       .arg(Hex4(aDevice.idVendor), Hex4(aDevice.idProduct), LibraryText()),
                   kStatusError, 0);
        return;
    }
    AddMessage(QStringLiteral("[%1]. Найдено V-USB устройство \"%2\" (0x%3&0x%4):")
                   .arg(QString::number(lEntry.Index), lEntry.Product, lEntry.PID, lEntry.VID),
               kStatusSuccess, 0);
    AddMessage(QStringLiteral("       Производитель: %1").arg(lEntry.Manufacturer), kStatusSuccess,
               0);
    AddMessage(QStringLiteral("       Имя файла: %1").arg(lEntry.FileName), kStatusSuccess, 0);
}

// Fills the entry's texts in descriptor order and stops at the first string
// the device fails to deliver; an absent (index 0) or empty string is no
// failure.
bool TUSBDeviceItem::ReadStrings(usb_dev_handle* aHandle, const libusb::TDeviceRecord& aDevice,
                                 TFindedDevInfo& aEntry) {
    const std::pair<uint8_t, QString*> lStrings[] = {{aDevice.iManufacturer, &aEntry.Manufacturer},
                                                     {aDevice.iProduct, &aEntry.Product},
                                                     {aDevice.iSerialNumber, &aEntry.SerialNumber}};
    if (aDevice.iManufacturer == 0 && aDevice.iProduct == 0 && aDevice.iSerialNumber == 0)
        return true;
    const int lLangId = libusb::GetLanguageId(aHandle);
    if (lLangId < 0)
        return false;
    char lBuffer[kStringBufferSize];
    for (const auto& [lIndex, lField] : lStrings) {
        if (lIndex == 0)
            continue;
        const int lLength =
            libusb::GetString8Bit(aHandle, lIndex, lLangId, lBuffer, sizeof lBuffer);
        if (lLength < 0)
            return false;
        if (lLength > 0)
            *lField = QString::fromLatin1(lBuffer, lLength);
    }
    return true;
}

bool TUSBDeviceItem::SendComand(int aDevIndex, int aValue, int aIndex) {
    LoadLibUSBDevices(true);
    CleanMessLog();
    // The library's own trouble (its driver not installed) comes before the
    // outcome, the one time it is said.
    if (!FLibraryNotice.isEmpty())
        AddMessage(FLibraryNotice, kStatusError, 0);

    if (FFindedDevList.isEmpty()) {
        AddMessage(QStringLiteral("WatchDog не подключен!"), kStatusError, 0);
        return false;
    }
    if (aDevIndex < 0 || aDevIndex >= FFindedDevList.size()) {
        AddMessage(QStringLiteral("Ошибка! Нет устройства WatchDog с номером %1 (найдено: %2)")
                       .arg(QString::number(aDevIndex), QString::number(FFindedDevList.size())),
                   kStatusError, 0);
        return false;
    }
    // From here on this command owns the handle and closes it on every path.
    usb_dev_handle* lHandle = std::exchange(FFindedDevList[aDevIndex].DevHandle, nullptr);
    if (lHandle == nullptr)
        return false;
    if (FClaim) {
        const QString lRefusal = FClaim(FFindedDevList[aDevIndex]);
        if (!lRefusal.isEmpty()) {
            AddMessage(lRefusal, kStatusError, 0);
            libusb::Close(lHandle);
            return false;
        }
    }

    int lResult = libusb::SetConfiguration(lHandle, kConfiguration);
    if (lResult != 0) {
        AddLibUSBError(
            QStringLiteral("Ошибка конфигурирования устройства: Код: [%1] Текст: \"%2\""), lResult);
        libusb::Close(lHandle);
        return false;
    }
    lResult = libusb::ClaimInterface(lHandle, kInterface);
    if (lResult != 0) {
        AddLibUSBError(QStringLiteral("Ошибка требования интерфейса: Код: [%1] Текст: \"%2\""),
                       lResult);
        libusb::Close(lHandle);
        return false;
    }
    const bool lSent = Transfer(lHandle, aValue, aIndex);
    libusb::ReleaseInterface(lHandle, kInterface);
    libusb::Close(lHandle);
    return lSent;
}

bool TUSBDeviceItem::Transfer(usb_dev_handle* aHandle, int aValue, int aIndex) {
    try {
        const int lResult =
            libusb::ControlMsg(aHandle, kRequestType, kRequestIoWrite, aValue, aIndex, kTimeoutMs);
        if (lResult == 0) {
            AddMessage(QStringLiteral("Успешно передали пакет устройству WatchDog"), kStatusSuccess,
                       0);
            return true;
        }
        AddLibUSBError(QStringLiteral("Ошибка записи в устройство с использованием "
                                      "usb_control_msg: Код: [%1] Текст: \"%2\""),
                       lResult);
    } catch (...) {
        // Nothing may escape a heartbeat; the caller still needs its one line.
        CleanMessLog();
        AddMessage(QStringLiteral("Ошибка записи в устройство с использованием usb_control_msg: "
                                  "Текст: \"%1\"")
                       .arg(LibraryText()),
                   kStatusError, -5);
    }
    return false;
}

void TUSBDeviceItem::AddLibUSBError(const QString& aFormat, int aResult) {
    AddMessage(aFormat.arg(QString::number(aResult), LibraryText()), kStatusError, aResult);
}
