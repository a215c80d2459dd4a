// The device link end to end: TUSBDeviceItem -> real libusb 0.1.12 -> usbfs
// nodes and ioctls of watchdogs emulated by umockdev.

#include "device/EmulatedWatchdog.h"
#include "device/ULibUSBWrap.h"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using ::testing::ElementsAre;
using testsupport::TControlRequest;
using testsupport::TEmulatedWatchdog;
using testsupport::TUsbCall;
using testsupport::TUsbStage;

namespace {

const QString kNotConnected = QStringLiteral("WatchDog не подключен!");
const QString kSent = QStringLiteral("Успешно передали пакет устройству WatchDog");
constexpr TLineColor kRed = 0x0000FF;
constexpr TLineColor kGreen = 0x008000;

TControlRequest VendorRequest(int aDevice, uint16_t aValue, uint16_t aIndex) {
    return {aDevice, 0x40, 18, aValue, aIndex, 0, 5000};
}

std::vector<TUsbCall> FullCommand(int aDevice) {
    return {{aDevice, TUsbStage::Configure, 1},
            {aDevice, TUsbStage::Claim, 0},
            {aDevice, TUsbStage::Transfer, 0},
            {aDevice, TUsbStage::Release, 0}};
}

void ExpectOneLine(const TUSBDeviceItem& aItem, const QString& aText, int aStatus, int aCode) {
    ASSERT_EQ(aItem.LogsArray().size(), 1);
    const TLogMessageInfo& lLine = aItem.LogsArray().front();
    EXPECT_EQ(lLine.LogMessage, aText);
    EXPECT_EQ(lLine.LogStatus, aStatus);
    EXPECT_EQ(lLine.ErrorCode, aCode);
    EXPECT_EQ(lLine.LineColor, aStatus == 3 ? kGreen : kRed);
}

class TDeviceLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Outside the wrapper libusb would scan the machine's real buses.
        ASSERT_TRUE(TEmulatedWatchdog::PreloadActive()) << "run under umockdev-wrapper";
    }

    // One heartbeat as the window sends it: a fresh object per command.
    bool Heartbeat(const QString& aVID = "0x16c0", const QString& aPID = "0x03e8") {
        FItem = std::make_unique<TUSBDeviceItem>(aVID, aPID);
        return FItem->SendComand(0, 0, 180);
    }

    TEmulatedWatchdog FBus;
    std::unique_ptr<TUSBDeviceItem> FItem;
};

// Kept first in the file: in a fresh process the library has not yet seen a
// USB file system, and must find the one that appears later.
TEST_F(TDeviceLinkTest, NoWatchdogGivesOneLineAndOneAddedLaterIsFound) {
    EXPECT_FALSE(Heartbeat());
    ExpectOneLine(*FItem, kNotConnected, 0, 0);

    FBus.AddDevice();
    EXPECT_TRUE(Heartbeat());
    ExpectOneLine(*FItem, kSent, 3, 0);
}

struct TCommandCase {
    int Value;
    int Index;
};

class TCommandTest : public TDeviceLinkTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(TCommandTest, CarriesCommandAndParameterInOneVendorRequest) {
    const int lDevice = FBus.AddDevice();
    FItem = std::make_unique<TUSBDeviceItem>("0x16c0", "0x03e8");

    EXPECT_TRUE(FItem->SendComand(0, GetParam().Value, GetParam().Index));

    ExpectOneLine(*FItem, kSent, 3, 0);
    EXPECT_THAT(FBus.Requests(),
                ElementsAre(VendorRequest(lDevice, GetParam().Value, GetParam().Index)));
    EXPECT_EQ(FBus.Calls(), FullCommand(lDevice));
    EXPECT_EQ(FBus.OpenNodes(), 0);
}

// Heartbeat with 3 and 10 minutes, test reboots at 10 minutes (wIndex above
// one byte), power hold, Molex check.
INSTANTIATE_TEST_SUITE_P(Commands, TCommandTest,
                         ::testing::Values(TCommandCase{0, 180}, TCommandCase{0, 10},
                                           TCommandCase{1, 600}, TCommandCase{2, 600},
                                           TCommandCase{3, 5}, TCommandCase{4, 2}));

TEST_F(TDeviceLinkTest, ForeignDeviceIsListedOnlyWhenAskedForAndNeverCommanded) {
    const int lMouse = FBus.AddDevice(0x046d, 0xc077, "USB Optical Mouse", "Logitech");
    const int lWatchdog = FBus.AddDevice();

    EXPECT_TRUE(Heartbeat());
    EXPECT_THAT(FBus.Requests(), ElementsAre(VendorRequest(lWatchdog, 0, 180)));
    EXPECT_EQ(FBus.Calls(), FullCommand(lWatchdog));

    TUSBDeviceItem lAll("0x16c0", "0x03e8");
    lAll.LoadLibUSBDevices(false);
    ASSERT_EQ(lAll.CountOfDevices(), 2);
    QStringList lProducts;
    for (const TFindedDevInfo& lEntry : lAll.FindedDevList())
        lProducts << lEntry.VID + ":" + lEntry.PID + " " + lEntry.Product;
    EXPECT_THAT(lProducts, ::testing::UnorderedElementsAre("16C0:03E8 WatchDog",
                                                           "046D:C077 USB Optical Mouse"));
    (void)lMouse;
}

TEST_F(TDeviceLinkTest, TwoWatchdogsAreListedInOrderAndTheFirstFoundGetsTheCommand) {
    FBus.AddDevice(TEmulatedWatchdog::kVid, TEmulatedWatchdog::kPid, "WatchDog", "Vartek", "A1");
    FBus.AddDevice(TEmulatedWatchdog::kVid, TEmulatedWatchdog::kPid, "WatchDog", "Vartek", "B2");

    EXPECT_TRUE(Heartbeat());

    const TFindedDevList& lList = FItem->FindedDevList();
    ASSERT_EQ(lList.size(), 2);
    EXPECT_EQ(lList[0].Index, 0);
    EXPECT_EQ(lList[1].Index, 1);
    const int lFirst = lList[0].FileName == QString::fromStdString(FBus.FileName(0)) ? 0 : 1;
    EXPECT_THAT(FBus.Requests(), ElementsAre(VendorRequest(lFirst, 0, 180)));
    EXPECT_EQ(lList[0].SerialNumber, lFirst == 0 ? "A1" : "B2");
    // The second one's handle stays open until the object goes.
    EXPECT_EQ(FBus.OpenNodes(), 1);
    FItem.reset();
    EXPECT_EQ(FBus.OpenNodes(), 0);
}

TEST_F(TDeviceLinkTest, EnumerationDescribesEachWatchdogInThreeLines) {
    const int lDevice = FBus.AddDevice();
    TUSBDeviceItem lItem("0x16c0", "0x03e8");

    lItem.LoadLibUSBDevices(true);

    ASSERT_EQ(lItem.CountOfDevices(), 1);
    const TFindedDevInfo& lEntry = lItem.FindedDevList().front();
    EXPECT_EQ(lEntry.VID, "16C0");
    EXPECT_EQ(lEntry.PID, "03E8");
    EXPECT_EQ(lEntry.DirName.toStdString(), FBus.BusDirName());
    EXPECT_EQ(lEntry.FileName.toStdString(), FBus.FileName(lDevice));
    EXPECT_EQ(lEntry.Manufacturer, "Vartek");
    EXPECT_EQ(lEntry.SerialNumber, "");
    EXPECT_EQ(lEntry.bMaxPacketSize0, 8);
    ASSERT_EQ(lItem.LogsArray().size(), 3);
    EXPECT_EQ(lItem.LogsArray()[0].LogMessage,
              QStringLiteral("[0]. Найдено V-USB устройство \"WatchDog\" (0x03E8&0x16C0):"));
    EXPECT_EQ(lItem.LogsArray()[1].LogMessage, QStringLiteral("       Производитель: Vartek"));
    EXPECT_EQ(lItem.LogsArray()[2].LogMessage, QStringLiteral("       Имя файла: ") +
                                                   QString::fromStdString(FBus.FileName(lDevice)));
    for (const TLogMessageInfo& lLine : lItem.LogsArray())
        EXPECT_EQ(lLine.LogStatus, 3);
}

TEST_F(TDeviceLinkTest, WatchdogWithoutProductStringShowsEmptyQuotes) {
    FBus.AddDevice(TEmulatedWatchdog::kVid, TEmulatedWatchdog::kPid, "", "Vartek");
    TUSBDeviceItem lItem("0x16c0", "0x03e8");

    lItem.LoadLibUSBDevices(true);

    ASSERT_EQ(lItem.CountOfDevices(), 1);
    EXPECT_TRUE(lItem.FindedDevList().front().Product.isEmpty());
    EXPECT_EQ(lItem.LogsArray().front().LogMessage,
              QStringLiteral("[0]. Найдено V-USB устройство \"\" (0x03E8&0x16C0):"));
    EXPECT_TRUE(lItem.SendComand(0, 0, 180));
}

TEST_F(TDeviceLinkTest, StringsArriveAsEightBitTextWithQuestionMarksBeyondLatin1) {
    FBus.AddDevice(TEmulatedWatchdog::kVid, TEmulatedWatchdog::kPid, "Korda Ω", "Café", "№7");
    TUSBDeviceItem lItem("0x16c0", "0x03e8");

    lItem.LoadLibUSBDevices(true);

    ASSERT_EQ(lItem.CountOfDevices(), 1);
    EXPECT_EQ(lItem.FindedDevList().front().Product, "Korda ?");
    EXPECT_EQ(lItem.FindedDevList().front().Manufacturer, QStringLiteral("Café"));
    EXPECT_EQ(lItem.FindedDevList().front().SerialNumber, "?7");
}

TEST_F(TDeviceLinkTest, UnreadableStringIsReportedButDoesNotStopTheCommand) {
    FBus.AddDevice();
    FBus.FailNext(TUsbStage::ReadString, EPIPE);
    TUSBDeviceItem lItem("0x16c0", "0x03e8");

    lItem.LoadLibUSBDevices(true);

    EXPECT_EQ(lItem.CountOfDevices(), 1);
    ExpectOneLine(lItem,
                  QStringLiteral("Ошибка чтения данных с устройства! VID: 0x16c0 PID: 0x03e8. "
                                 "Текст ошибки: error sending control message: Broken pipe"),
                  0, 0);

    FBus.FailNext(TUsbStage::ReadString, EPIPE);
    EXPECT_TRUE(lItem.SendComand(0, 0, 180));
    ExpectOneLine(lItem, kSent, 3, 0);
}

struct TFailureCase {
    const char* Name;
    TUsbStage Stage;
    int Errno;
    const char* Line;
    std::vector<TUsbStage> Stages; // what reached the device
};

class TFailureTest : public TDeviceLinkTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(TFailureTest, GivesOneRedLineWithTheLibraryResultAndClosesTheHandle) {
    const int lDevice = FBus.AddDevice();
    FBus.FailNext(GetParam().Stage, GetParam().Errno);

    EXPECT_FALSE(Heartbeat());

    ExpectOneLine(*FItem, QString::fromUtf8(GetParam().Line), 0, -GetParam().Errno);
    std::vector<TUsbStage> lStages;
    for (const TUsbCall& lCall : FBus.Calls()) {
        EXPECT_EQ(lCall.Device, lDevice);
        lStages.push_back(lCall.Stage);
    }
    EXPECT_EQ(lStages, GetParam().Stages);
    EXPECT_EQ(FBus.OpenNodes(), 0);

    // Nothing sticks: the next heartbeat gets through.
    FBus.ClearRecords();
    EXPECT_TRUE(Heartbeat());
    EXPECT_EQ(FBus.Calls(), FullCommand(lDevice));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, TFailureTest,
    ::testing::Values(
        TFailureCase{"Configuration",
                     TUsbStage::Configure,
                     EPIPE,
                     "Ошибка конфигурирования устройства: Код: [-32] Текст: \"could not set "
                     "config 1: Broken pipe\"",
                     {TUsbStage::Configure}},
        TFailureCase{"Claim",
                     TUsbStage::Claim,
                     EBUSY,
                     "Ошибка требования интерфейса: Код: [-16] Текст: \"could not claim "
                     "interface 0: Device or resource busy\"",
                     {TUsbStage::Configure, TUsbStage::Claim}},
        TFailureCase{
            "Transfer",
            TUsbStage::Transfer,
            ETIMEDOUT,
            "Ошибка записи в устройство с использованием usb_control_msg: Код: [-110] "
            "Текст: \"error sending control message: Connection timed out\"",
            {TUsbStage::Configure, TUsbStage::Claim, TUsbStage::Transfer, TUsbStage::Release}},
        TFailureCase{
            "Unplugged",
            TUsbStage::Transfer,
            ENODEV,
            "Ошибка записи в устройство с использованием usb_control_msg: Код: [-19] "
            "Текст: \"error sending control message: No such device\"",
            {TUsbStage::Configure, TUsbStage::Claim, TUsbStage::Transfer, TUsbStage::Release}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// libusb 0.1.12 returns a handle even when it cannot open the node; the
// failure must show at configuration, never as a sent heartbeat.
TEST_F(TDeviceLinkTest, NodeThatCannotBeOpenedEndsInConfigurationError) {
    const int lDevice = FBus.AddDevice();
    FBus.VanishAfterScan(lDevice);

    EXPECT_FALSE(Heartbeat());

    ExpectOneLine(*FItem,
                  QStringLiteral("Ошибка конфигурирования устройства: Код: [-9] Текст: \"could "
                                 "not set config 1: Bad file descriptor\""),
                  0, -9);
    EXPECT_TRUE(FBus.Requests().empty());
    EXPECT_TRUE(FBus.Calls().empty());
    FItem.reset();
    EXPECT_EQ(FBus.OpenNodes(), 0);
}

TEST_F(TDeviceLinkTest, DeviceIndexOutsideTheListIsRefused) {
    FBus.AddDevice();
    for (int lIndex : {1, -1}) {
        TUSBDeviceItem lItem("0x16c0", "0x03e8");
        EXPECT_FALSE(lItem.SendComand(lIndex, 0, 180));
        ExpectOneLine(
            lItem,
            QStringLiteral("Ошибка! Нет устройства WatchDog с номером %1 (найдено: 1)").arg(lIndex),
            0, 0);
    }
    EXPECT_TRUE(FBus.Requests().empty());
    EXPECT_EQ(FBus.OpenNodes(), 0);
}

struct TIdCase {
    const char* VID;
    const char* PID;
    bool Matches;
};

class TIdMatchTest : public TDeviceLinkTest, public ::testing::WithParamInterface<TIdCase> {};

TEST_P(TIdMatchTest, ConfiguredIdsFindTheWatchdogOrSayItIsMissing) {
    FBus.AddDevice();
    TUSBDeviceItem lItem(GetParam().VID, GetParam().PID);

    lItem.LoadLibUSBDevices(true);

    if (GetParam().Matches) {
        EXPECT_EQ(lItem.CountOfDevices(), 1);
    } else {
        EXPECT_EQ(lItem.CountOfDevices(), 0);
        ExpectOneLine(
            lItem,
            QStringLiteral("Ошибка! Устройство VID: %1 PID: %2 не обнаружено")
                .arg(QString(GetParam().VID).toLower(), QString(GetParam().PID).toLower()),
            0, 0);
    }
    EXPECT_EQ(lItem.SendComand(0, 0, 180), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TIdMatchTest,
    ::testing::Values(TIdCase{"0x16c0", "0x03e8", true}, TIdCase{"0x16C0", "0x03E8", true},
                      TIdCase{"16c0", "03e8", true}, TIdCase{"16C0", "0x03e8", true},
                      TIdCase{"0X16c0", "0x03e8", false}, TIdCase{"0x16c0", "0X03E8", false},
                      TIdCase{"16c", "0x03e8", false}, TIdCase{"0x16c0", "3e8", false},
                      TIdCase{"0x16c1", "0x03e8", false}, TIdCase{"0x16c0", "0x03e9", false},
                      TIdCase{"", "", false}));

TEST(TUSBDeviceItemLog, LineColorFollowsTheKind) {
    TUSBDeviceItem lItem("0x16c0", "0x03e8");
    const std::pair<int, TLineColor> lCases[] = {
        {0, 0x0000FF}, {1, 0}, {2, 0xFF0000}, {3, 0x008000}, {7, 0}};
    for (const auto& [lStatus, lColor] : lCases)
        lItem.AddMessage("x", lStatus, 0);
    ASSERT_EQ(lItem.LogsArray().size(), std::size(lCases));
    for (size_t i = 0; i < std::size(lCases); ++i)
        EXPECT_EQ(lItem.LogsArray()[i].LineColor, lCases[i].second) << "kind " << lCases[i].first;
    lItem.CleanMessLog();
    EXPECT_TRUE(lItem.LogsArray().isEmpty());
}

} // namespace
