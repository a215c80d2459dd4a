// The device link on Windows: TUSBDeviceItem -> libusb0.dll found by the
// program's own loader beside it (the stand-in, reading libusb-win32's
// packed records) -> the watchdog its script describes.

#include "device/LibUsb0Testbed.h"
#include "device/ULibUSBWrap.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

using testsupport::TLibUsb0Testbed;
using testsupport::TUsbControl;

namespace {

const QString kNotConnected = QStringLiteral("WatchDog не подключен!");
const QString kSent = QStringLiteral("Успешно передали пакет устройству WatchDog");

void ExpectOneLine(const TUSBDeviceItem& aItem, const QString& aText, int aStatus, int aCode) {
    QStringList lAll;
    for (const TLogMessageInfo& lLine : aItem.LogsArray())
        lAll << lLine.LogMessage;
    ASSERT_EQ(lAll.size(), 1) << lAll.join('\n').toStdString();
    const TLogMessageInfo& lLine = aItem.LogsArray().front();
    EXPECT_EQ(lLine.LogMessage, aText);
    EXPECT_EQ(lLine.LogStatus, aStatus);
    EXPECT_EQ(lLine.ErrorCode, aCode);
}

// The calls of one command, without their times and results.
QList<QByteArray> CallsOf(const QList<QByteArray>& aRecords) {
    QList<QByteArray> lCalls;
    for (const QByteArray& lLine : aRecords) {
        QList<QByteArray> lWords = lLine.split(' ');
        lWords.removeFirst();
        const QByteArray lCall = lWords.join(' ');
        if (!lCall.startsWith("scan"))
            lCalls << lCall;
    }
    return lCalls;
}

class TDeviceLinkWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(FBed.Installed()) << "no stand-in beside the test"; }

    bool Heartbeat() {
        FItem = std::make_unique<TUSBDeviceItem>("0x16c0", "0x03e8");
        return FItem->SendComand(0, 0, 180);
    }

    TLibUsb0Testbed FBed{QCoreApplication::applicationDirPath()};
    std::unique_ptr<TUSBDeviceItem> FItem;
};

struct TCommandCase {
    int Value;
    int Index;
};

class TCommandWindowsTest : public TDeviceLinkWindowsTest,
                            public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(TCommandWindowsTest, CarriesCommandAndParameterInOneVendorRequest) {
    FItem = std::make_unique<TUSBDeviceItem>("0x16c0", "0x03e8");

    EXPECT_TRUE(FItem->SendComand(0, GetParam().Value, GetParam().Index));

    ExpectOneLine(*FItem, kSent, 3, 0);
    const QByteArray lControl =
        QByteArray("control 0 type=0x40 request=18 value=") + QByteArray::number(GetParam().Value) +
        " index=" + QByteArray::number(GetParam().Index) + " size=0 timeout=5000 = 0";
    // The strings are read in one language, asked for once.
    EXPECT_EQ(CallsOf(FBed.Records()),
              QList<QByteArray>({"open 0 = ok", "get_string 0 index=0 langid=0x0000 = 4",
                                 "get_string 0 index=1 langid=0x0409 = 14",
                                 "get_string 0 index=2 langid=0x0409 = 18",
                                 "set_configuration 0 1 = 0", "claim_interface 0 0 = 0", lControl,
                                 "release_interface 0 0 = 0", "close 0 = 0"}));
    EXPECT_EQ(FBed.OpenHandles(), 0);
}

// Heartbeat with 3 and 10 minutes, test reboots at 10 minutes (wIndex above
// one byte), power hold, Molex check.
INSTANTIATE_TEST_SUITE_P(Commands, TCommandWindowsTest,
                         ::testing::Values(TCommandCase{0, 180}, TCommandCase{0, 10},
                                           TCommandCase{1, 600}, TCommandCase{2, 600},
                                           TCommandCase{3, 5}, TCommandCase{4, 2}));

// Every field the link reads lies behind the first 512-byte path of a packed
// record: read with the compiler's own alignment, none of these would match.
TEST_F(TDeviceLinkWindowsTest, RecordsAreReadWithLibusbWin32sLayout) {
    FBed.SetScript("bus bus-7\n"
                   "device vid=046d pid=c077 product=Mouse manufacturer=Logitech\n"
                   "device file=\\\\.\\libusb0-0042--0x16c0-0x03e8 serial=A1 product=Korda3\n");
    TUSBDeviceItem lAll("0x16c0", "0x03e8");

    lAll.LoadLibUSBDevices(false);

    ASSERT_EQ(lAll.CountOfDevices(), 2);
    QStringList lSeen;
    for (const TFindedDevInfo& e : lAll.FindedDevList())
        lSeen << QStringList{e.DirName,      e.FileName,
                             e.VID,          e.PID,
                             e.Manufacturer, e.Product,
                             e.SerialNumber, QString::number(e.bMaxPacketSize0)}
                     .join('|');
    EXPECT_EQ(lSeen, QStringList({"bus-7|\\\\.\\libusb0-0001--0x046d-0xc077|046D|C077|Logitech|"
                                  "Mouse||8",
                                  "bus-7|\\\\.\\libusb0-0042--0x16c0-0x03e8|16C0|03E8|Vartek|"
                                  "Korda3|A1|8"}));

    // Only the watchdog gets the command.
    FBed.ClearRecord();
    EXPECT_TRUE(lAll.SendComand(0, 0, 180));
    ASSERT_EQ(FBed.Controls().size(), 1);
    EXPECT_EQ(FBed.Controls().front().Device, 1);
}

// A library whose names fill their fields without an end is read no further
// than the field.
TEST_F(TDeviceLinkWindowsTest, NamesWithoutAnEndStopAtTheirField) {
    const QByteArray lLong(600, 'f');
    FBed.SetScript("bus " + QByteArray(530, 'b') + "\ndevice file=" + lLong + "\n");
    TUSBDeviceItem lItem("0x16c0", "0x03e8");

    lItem.LoadLibUSBDevices(true);

    ASSERT_EQ(lItem.CountOfDevices(), 1);
    EXPECT_EQ(lItem.FindedDevList().front().FileName, QString(512, 'f'));
    EXPECT_EQ(lItem.FindedDevList().front().DirName, QString(512, 'b'));
    EXPECT_EQ(lItem.FindedDevList().front().Product, "WatchDog");
}

TEST_F(TDeviceLinkWindowsTest, UnpluggedAndPluggedInAgainNeedsNothingFromTheHost) {
    EXPECT_TRUE(Heartbeat());

    FBed.Unplug();
    FBed.ClearRecord();
    EXPECT_FALSE(Heartbeat());
    ExpectOneLine(*FItem, kNotConnected, 0, 0);
    EXPECT_EQ(FBed.Count("open"), 0);

    // Back in another port: another file name, found all the same.
    FBed.SetScript("device file=\\\\.\\libusb0-0002--0x16c0-0x03e8\n");
    EXPECT_TRUE(Heartbeat());
    ExpectOneLine(*FItem, kSent, 3, 0);
    EXPECT_EQ(FBed.Controls().size(), 1);
}

struct TFailureCase {
    const char* Name;
    const char* Script;
    const char* Line;
    int Code;
    int Transfers; // control transfers that reached the device
};

class TFailureWindowsTest : public TDeviceLinkWindowsTest,
                            public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(TFailureWindowsTest, GivesOneRedLineWithTheLibraryResultAndClosesTheHandle) {
    FBed.SetScript(QByteArray("device\n") + GetParam().Script + "\n");

    EXPECT_FALSE(Heartbeat());

    ExpectOneLine(*FItem, QString::fromUtf8(GetParam().Line), 0, GetParam().Code);
    EXPECT_EQ(FBed.Controls().size(), GetParam().Transfers);
    EXPECT_EQ(FBed.OpenHandles(), 0);
    EXPECT_EQ(FBed.Count("release_interface"), GetParam().Transfers);

    // Nothing sticks: the next heartbeat gets through.
    FBed.Plug();
    EXPECT_TRUE(Heartbeat());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, TFailureWindowsTest,
    ::testing::Values(
        TFailureCase{"Configuration", "fail set_configuration -22",
                     "Ошибка конфигурирования устройства: Код: [-22] Текст: \"stand-in: "
                     "set_configuration failed\"",
                     -22, 0},
        TFailureCase{"Claim", "fail claim_interface -16",
                     "Ошибка требования интерфейса: Код: [-16] Текст: \"stand-in: "
                     "claim_interface failed\"",
                     -16, 0},
        TFailureCase{"Transfer", "fail control_msg -116",
                     "Ошибка записи в устройство с использованием usb_control_msg: Код: [-116] "
                     "Текст: \"stand-in: control_msg failed\"",
                     -116, 1},
        TFailureCase{"Open", "fail open", "WatchDog не подключен!", 0, 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(TDeviceLinkWindowsTest, AStringThatCannotBeReadIsReportedButDoesNotStopTheCommand) {
    FBed.SetScript("device\nfail get_string -5\n");
    TUSBDeviceItem lItem("0x16c0", "0x03e8");

    lItem.LoadLibUSBDevices(true);

    EXPECT_EQ(lItem.CountOfDevices(), 1);
    ExpectOneLine(lItem,
                  QStringLiteral("Ошибка чтения данных с устройства! VID: 0x16c0 PID: 0x03e8. "
                                 "Текст ошибки: stand-in: get_string failed"),
                  0, 0);
    EXPECT_TRUE(lItem.SendComand(0, 0, 180));
}

} // namespace
