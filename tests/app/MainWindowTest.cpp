// The main window over the rig: what it shows at start, its look, and the
// settings' controls as the owner uses them. The start itself is the rig's
// (tests/rig/RigStartUpTest.cpp).
#include "core/IniFile.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using testsupport::TWindowFixture;

namespace {

QString readKey(const TWindowFixture& f, const char* section, const char* key) {
    TIniFile ini(f.Dir.File("config.ini"));
    ini.Load();
    return ini.ReadString(section, key, "<absent>");
}

TEST(StartUpTest, FirstStartInAnEmptyFolder) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();

    EXPECT_EQ(w.lHashCode->text(), "HASH код:" + w.Rig().WDHash());
    EXPECT_EQ(w.windowTitle(), "Vartek Korda [ver. 4.5]");
    EXPECT_EQ(w.lCaption->text(), "Vartek Korda [ver. 4.5]");

    // The schema's defaults in their controls.
    EXPECT_EQ(w.cbResetAfter->currentText(), "3");
    EXPECT_EQ(w.cbPowerAfter->currentText(), "5");
    EXPECT_EQ(w.eIPClaymore->text(), "127.0.0.1");
    EXPECT_EQ(w.eClaymorePort->text(), "3333");
    EXPECT_TRUE(w.cbSetLNKToStartUp->isChecked());
    EXPECT_FALSE(w.cbPingInternet->isChecked());
}

// The look is built into the program: a resource that is missing or not
// registered leaves the window in the platform's default grey.
TEST(StartUpTest, TheWindowWearsItsBuiltInLook) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    const QImage shot = w.grab().toImage();
    const auto colourIn = [&](const QWidget* aWidget) {
        return shot.pixelColor(
            aWidget->mapTo(&w, QPoint(aWidget->width() - 4, aWidget->height() - 4)));
    };
    EXPECT_EQ(colourIn(w.P_up), QColor(0x00, 0x00, 0x00));
    EXPECT_EQ(colourIn(w.PageControl1->currentWidget()), QColor(0x16, 0x1a, 0x20));
    EXPECT_EQ(colourIn(w.Memo_log->viewport()), QColor(0xf7, 0xf7, 0xf4));
}

TEST(StartUpTest, SwitchesRunTheirHandlersInOrder) {
    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\n"
                              "IsPingInternet=1\nIsPingClaymore=1\nIsIgnorClamorError=1\n"
                              "IsSetInStartUp=1\nIsCollapsToTray=1\nIsGPUMonitoringAMD=1\n"
                              "IsGPUMonitoringNVIDIA=1\nIsCheckGPUDegrices=1\nIsMolexMonitorON=1\n"
                              "ResetAfter=0x4\nPowerAfter=11\n"
                              "[EXPORT_WD_INFO]\nIsSendToServer=1\nWDHash=0123\n");
    TfrmMainUSB& w = f.Start(false);
    QStringList order;
    for (QCheckBox* box : w.findChildren<QCheckBox*>())
        QObject::connect(box, &QCheckBox::toggled, [&order, box] { order << box->objectName(); });
    w.FormCreate();

    EXPECT_EQ(order, QStringList({"cbSendToServer", "cbPingInternet", "cbPingClaymore",
                                  "cbIsCheckGPUDegrices", "cbIgnorClaymorError",
                                  "cbSetLNKToStartUp", "cbCollapsToTray", "cbGPUMonitoringAMD",
                                  "cbGPUMonitoringNvidia", "cbIsMolexMonitorON"}));
    EXPECT_EQ(w.cbResetAfter->currentText(), "4");
    // Outside 1 to 10: shown as it is.
    EXPECT_EQ(w.cbPowerAfter->currentIndex(), -1);
    EXPECT_EQ(w.cbPowerAfter->currentText(), "11");
}

TEST(SettingsControlsTest, EachCheckBoxWritesItsKeyAtOnce) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.Rig().IsSetInStartUp(); // the shortcut box also applies the shortcut; see below
    const struct {
        QCheckBox* Box;
        const char* Section;
        const char* Key;
        std::function<int()> Field;
    } boxes[] = {
        {w.cbSendToServer, "EXPORT_WD_INFO", "IsSendToServer",
         [&] { return w.Rig().IsSendToServer(); }},
        {w.cbPingInternet, "SETTINGS", "IsPingInternet", [&] { return w.Rig().IsPingInternet(); }},
        {w.cbPingClaymore, "SETTINGS", "IsPingClaymore", [&] { return w.Rig().IsPingClaymore(); }},
        {w.cbIgnorClaymorError, "SETTINGS", "IsIgnorClamorError",
         [&] { return w.Rig().IsIgnorClamorError(); }},
        {w.cbSetLNKToStartUp, "SETTINGS", "IsSetInStartUp",
         [&] { return w.Rig().IsSetInStartUp(); }},
        {w.cbCollapsToTray, "SETTINGS", "IsCollapsToTray",
         [&] { return w.Rig().IsCollapsToTray(); }},
        {w.cbIsMolexMonitorON, "SETTINGS", "IsMolexMonitorON",
         [&] { return w.Rig().IsMolexMonitorON(); }},
    };
    for (const auto& b : boxes) {
        const bool was = b.Box->isChecked();
        b.Box->click();
        EXPECT_EQ(readKey(f, b.Section, b.Key), was ? "0" : "1") << b.Key;
        EXPECT_EQ(b.Field(), was ? 0 : 1) << b.Key;
        b.Box->click();
        EXPECT_EQ(readKey(f, b.Section, b.Key), was ? "1" : "0") << b.Key;
        EXPECT_EQ(b.Field(), was ? 1 : 0) << b.Key;
    }
}

TEST(SettingsControlsTest, ComboBoxesSaveEveryKeystrokeWithTheirFallbacks) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    QStringList written;
    QObject::connect(w.cbResetAfter, &QComboBox::editTextChanged,
                     [&] { written << readKey(f, "SETTINGS", "ResetAfter"); });
    w.cbResetAfter->lineEdit()->clear();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "12");
    // Emptied: the fallback 3; then 1, then 12, taken without a range check.
    EXPECT_EQ(written, QStringList({"3", "1", "12"}));
    EXPECT_EQ(w.Rig().ResetAfter(), 12);

    // Only digits can be typed; a text that is no number all the same (put
    // there by code) saves the fallback 7.
    w.cbPowerAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbPowerAfter->lineEdit(), "x");
    EXPECT_EQ(w.cbPowerAfter->currentText(), "5");
    w.cbPowerAfter->setEditText("x");
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "7");
    EXPECT_EQ(w.Rig().PowerAfter(), 7);

    w.cbPowerAfter->setCurrentIndex(8);
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "9");
}

TEST(SettingsControlsTest, EditBoxesSaveOnlyWhileTheWindowShows) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.eIPClaymore->setText("10.1.1.1");
    EXPECT_EQ(readKey(f, "SETTINGS", "ClaymoreAddr"), "<absent>");
    EXPECT_EQ(w.Rig().ClaymoreAddr(), "127.0.0.1");

    w.show();
    w.eIPClaymore->clear();
    QTest::keyClicks(w.eIPClaymore, "10.0.0.7");
    EXPECT_EQ(readKey(f, "SETTINGS", "ClaymoreAddr"), "10.0.0.7");
    w.eClaymorePort->clear();
    QTest::keyClicks(w.eClaymorePort, "40a01"); // digits only
    EXPECT_EQ(readKey(f, "SETTINGS", "ClaymorePort"), "4001");

    TfrmMainUSB& again = f.Restart();
    EXPECT_EQ(again.eIPClaymore->text(), "10.0.0.7");
    EXPECT_EQ(again.Rig().ClaymorePort(), "4001");
}

// The port box holds a port, 1 to 65535, all five digits of it.
TEST(SettingsControlsTest, ThePortBoxTakesPortsUpTo65535) {
    const struct {
        const char* Typed;
        const char* Kept;
    } cases[] = {
        {"33333", "33333"}, {"65535", "65535"}, {"65536", "6553"},
        {"70000", "7000"},  {"0", ""},          {"123456", "12345"},
    };
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    for (const auto& c : cases) {
        w.eClaymorePort->clear();
        QTest::keyClicks(w.eClaymorePort, c.Typed);
        EXPECT_EQ(w.eClaymorePort->text(), c.Kept) << c.Typed;
        EXPECT_EQ(w.Rig().ClaymorePort(), c.Kept) << c.Typed;
    }

    // What the file holds is shown whole, as it is used.
    for (const char* stored : {"33333", "123456"}) {
        f.Dir.Write("config.ini", QByteArray("[SETTINGS]\nClaymorePort=") + stored + "\n");
        TfrmMainUSB& again = f.Restart();
        EXPECT_EQ(again.eClaymorePort->text(), stored);
        EXPECT_EQ(again.Rig().ClaymorePort(), stored);
    }
}

// A device value the device cannot take (a reboot delay or a button hold
// below 1, or past 16 bits) stays in the box in red with a hint while the
// value in force is used; the rig says the refusal (tests/rig/RigStartUpTest.cpp).
TEST(SettingsControlsTest, ADeviceValueOutsideItsRangeIsRefused) {
    const auto isRed = [](const QComboBox* aBox) {
        aBox->lineEdit()->ensurePolished();
        return aBox->property("refused").toBool() &&
               aBox->lineEdit()->palette().color(QPalette::Text) == QColor(0xff, 0x4d, 0x4d);
    };

    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=-5\nPowerAfter=0\n");
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(w.cbResetAfter->currentText(), "-5");
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(w.cbResetAfter->toolTip(),
              "Время перезагрузки должно быть от 1 до 65535 мин. Используется 3 мин.");
    EXPECT_EQ(w.cbPowerAfter->currentText(), "0");
    EXPECT_TRUE(isRed(w.cbPowerAfter));
    EXPECT_EQ(w.cbPowerAfter->toolTip(), "Время удержания кнопки питания должно быть от 1 до "
                                         "65535 сек. Используется 5 сек.");

    w.show();
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "7");
    EXPECT_FALSE(isRed(w.cbResetAfter));
    EXPECT_EQ(w.cbResetAfter->toolTip(), "");

    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "00");
    EXPECT_TRUE(isRed(w.cbResetAfter));

    w.cbResetAfter->setCurrentIndex(0); // "1" from the list
    EXPECT_FALSE(isRed(w.cbResetAfter));

    // Past 16 bits: refused as a delay below one is; no sixth digit at all.
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "655360");
    EXPECT_EQ(w.cbResetAfter->currentText(), "65536");
    EXPECT_TRUE(isRed(w.cbResetAfter));

    // A stored value past 16 bits is refused as a small one is.
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=65536\nPowerAfter=70000\n");
    TfrmMainUSB& again = f.Restart();
    EXPECT_TRUE(isRed(again.cbResetAfter));
    EXPECT_TRUE(isRed(again.cbPowerAfter));
}

TEST(SettingsControlsTest, ShowingTheWindowPutsTheThresholdsIntoTheSpinEdits) {
    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nGPUDownPercent=75\nGPUDegrice=-5\n");
    TfrmMainUSB& w = f.Start();
    w.show();
    EXPECT_EQ(w.seGPUPercent->value(), 75);
    EXPECT_EQ(w.seGPUDegrice->value(), -5);
}

} // namespace
