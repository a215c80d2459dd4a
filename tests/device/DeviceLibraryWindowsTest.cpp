// A rig on which libusb-win32's driver package is not installed, or left a
// libusb0.dll the program cannot use: said once, in the owner's words, and
// the heartbeat goes on trying until a complete library lies beside the
// program or in the system folder. One run of this program is one rig's
// story, since a library once loaded stays for the program's life.

#include "device/LibUsb0Testbed.h"
#include "device/ULibUSBWrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testsupport::TLibUsb0Testbed;
using testsupport::TLibUsb0Variant;

namespace {

const QString kNotConnected = QStringLiteral("WatchDog не подключен!");
const QString kSent = QStringLiteral("Успешно передали пакет устройству WatchDog");

QStringList Heartbeat() {
    TUSBDeviceItem lItem("0x16c0", "0x03e8");
    lItem.SendComand(0, 0, 180);
    QStringList lLines;
    for (const TLogMessageInfo& lLine : lItem.LogsArray()) {
        EXPECT_EQ(lLine.LogStatus, lLine.LogMessage == kSent ? 3 : 0);
        EXPECT_EQ(lLine.ErrorCode, 0) << lLine.LogMessage.toStdString();
        lLines << lLine.LogMessage;
    }
    return lLines;
}

TEST(DeviceLibraryWindowsTest, MissingOrIncompleteIsSaidOnceAndACompleteOneIsTakenUpLater) {
    const QString lOwn = QCoreApplication::applicationDirPath();
    // A library where anyone may put one: the current folder and PATH.
    const QString lElsewhere = lOwn + "/elsewhere";
    QDir().mkpath(lElsewhere);
    TLibUsb0Testbed lCurrent(lElsewhere);
    ASSERT_TRUE(lCurrent.Installed());
    ASSERT_TRUE(QDir::setCurrent(lElsewhere));
    qputenv("PATH", QDir::toNativeSeparators(lElsewhere).toLocal8Bit() + ";" + qgetenv("PATH"));
    TLibUsb0Testbed lBeside(lOwn, TLibUsb0Variant::Complete);
    ASSERT_TRUE(lBeside.Remove()) << "a stand-in is still loaded";

    {
        SCOPED_TRACE("not installed");
        const QStringList lFirst = Heartbeat();
        ASSERT_EQ(lFirst.size(), 2) << lFirst.join('\n').toStdString();
        EXPECT_TRUE(lFirst[0].startsWith(QStringLiteral("Не найдена библиотека libusb0.dll")))
            << lFirst[0].toStdString();
        for (const char* lSaid : {"libusb-win32", "16c0:03e8", "inf-wizard", "System32"})
            EXPECT_TRUE(lFirst[0].contains(QString::fromUtf8(lSaid))) << lSaid;
        EXPECT_EQ(lFirst[1], kNotConnected);
        EXPECT_EQ(Heartbeat(), QStringList({kNotConnected}));
        EXPECT_EQ(Heartbeat(), QStringList({kNotConnected}));
        EXPECT_TRUE(lCurrent.Records().isEmpty()) << "a library off the safe places was loaded";
    }
    {
        SCOPED_TRACE("a file of that name that is no library of this system");
        QFile lJunk(lOwn + "/libusb0.dll");
        ASSERT_TRUE(lJunk.open(QIODevice::WriteOnly));
        lJunk.write(QByteArray(4096, 'x'));
        lJunk.close();
        const QStringList lFirst = Heartbeat();
        ASSERT_EQ(lFirst.size(), 2) << lFirst.join('\n').toStdString();
        EXPECT_TRUE(lFirst[0].startsWith(QStringLiteral("Библиотека libusb0.dll не загружается (")))
            << lFirst[0].toStdString();
        EXPECT_TRUE(lFirst[0].contains(QStringLiteral("64-битный драйвер libusb-win32")));
        EXPECT_EQ(lFirst[1], kNotConnected);
        EXPECT_EQ(Heartbeat(), QStringList({kNotConnected}));
    }
    {
        SCOPED_TRACE("a library without usb_control_msg");
        ASSERT_TRUE(lBeside.Install(TLibUsb0Variant::WithoutControlMsg));
        const QStringList lFirst = Heartbeat();
        ASSERT_EQ(lFirst.size(), 2) << lFirst.join('\n').toStdString();
        EXPECT_TRUE(lFirst[0].startsWith(QStringLiteral("Библиотека libusb0.dll (")))
            << lFirst[0].toStdString();
        EXPECT_TRUE(lFirst[0].contains(QStringLiteral("нет функции usb_control_msg")));
        // The one it found, beside the program.
        EXPECT_TRUE(lFirst[0].contains(QStringLiteral("/library/libusb0.dll"), Qt::CaseInsensitive))
            << lFirst[0].toStdString();
        EXPECT_EQ(lFirst[1], kNotConnected);
        EXPECT_EQ(Heartbeat(), QStringList({kNotConnected}));
    }
    {
        SCOPED_TRACE("the complete library put in its place");
        // Replacing it proves it was let go.
        ASSERT_TRUE(lBeside.Install(TLibUsb0Variant::Complete))
            << "the incomplete one stays loaded";
        lBeside.ClearRecord();
        EXPECT_EQ(Heartbeat(), QStringList({kSent}));
        EXPECT_EQ(lBeside.Controls().size(), 1);
        EXPECT_EQ(Heartbeat(), QStringList({kSent}));
    }
    EXPECT_TRUE(lCurrent.Records().isEmpty());
    ASSERT_TRUE(QDir::setCurrent(lOwn));
}

} // namespace
