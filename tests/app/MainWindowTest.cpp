#include "core/IniFile.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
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

int redLines(const TWindowFixture& f) {
    int n = 0;
    for (int i = 0; i < f.LogLines().size(); ++i)
        if (!f.LogLines()[i].isEmpty() && f.LogLineColor(i) == QColor(Qt::red))
            ++n;
    return n;
}

TEST(StartUpTest, FirstStartInAnEmptyFolder) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();

    const QString hash = readKey(f, "EXPORT_WD_INFO", "WDHash");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(hash).hasMatch()) << hash.toStdString();
    EXPECT_EQ(w.Rig().WDHash(), hash);
    // With the line breaks of the system's own tools.
#ifdef _WIN32
    const QString n = QStringLiteral("\r\n");
#else
    const QString n = QStringLiteral("\n");
#endif
    EXPECT_EQ(f.Config(), "[EXPORT_WD_INFO]" + n + "WDHash=" + hash + n + "[SETTINGS]" + n +
                              "IsSetInStartUp=1" + n + "IsCollapsToTray=1" + n +
                              "IsMolexMonitorON=1" + n);
    EXPECT_EQ(w.lHashCode->text(), "HASH код:" + hash);
    EXPECT_EQ(w.windowTitle(), "Vartek Korda [ver. 4.5]");
    EXPECT_EQ(w.lCaption->text(), "Vartek Korda [ver. 4.5]");
    EXPECT_EQ(redLines(f), 0);

    // Defaults of the schema.
    EXPECT_EQ(w.Rig().VID(), "0x16c0");
    EXPECT_EQ(w.Rig().PID(), "0x03e8");
    EXPECT_EQ(w.Rig().ResetAfter(), 3);
    EXPECT_EQ(w.Rig().PowerAfter(), 5);
    EXPECT_EQ(w.Rig().PingIPAdr(), "8.8.8.8");
    EXPECT_EQ(w.Rig().ClaymoreAddr(), "127.0.0.1");
    EXPECT_EQ(w.Rig().ClaymorePort(), "3333");
    EXPECT_EQ(w.Rig().GPUDownPercent(), 90);
    EXPECT_EQ(w.Rig().GPUDegrice(), 50);
    EXPECT_EQ(w.cbResetAfter->currentText(), "3");
    EXPECT_EQ(w.cbPowerAfter->currentText(), "5");
    EXPECT_EQ(w.eIPClaymore->text(), "127.0.0.1");
    EXPECT_EQ(w.eClaymorePort->text(), "3333");
    EXPECT_TRUE(w.cbSetLNKToStartUp->isChecked());
    EXPECT_FALSE(w.cbPingInternet->isChecked());
    EXPECT_TRUE(w.Rig().TPingWD.Enabled());
    EXPECT_EQ(w.Rig().TPingWD.Interval(), 1000);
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

TEST(StartUpTest, IdentifierIsKeptAndAnEmptyOneReplaced) {
    TWindowFixture f;
    const QString first = f.Start().Rig().WDHash();
    EXPECT_EQ(f.Restart().Rig().WDHash(), first);

    f.Dir.Write("config.ini", "[EXPORT_WD_INFO]\nWDHash=\n[SETTINGS]\nIsSetInStartUp=1\n");
    const QString fresh = f.Restart().Rig().WDHash();
    EXPECT_EQ(fresh.size(), 32);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(readKey(f, "EXPORT_WD_INFO", "WDHash"), fresh);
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
    EXPECT_EQ(w.Rig().ResetAfter(), 4);
    EXPECT_EQ(w.cbResetAfter->currentText(), "4");
    // Outside 1 to 10: used as read and shown as it is, nothing saved.
    EXPECT_EQ(w.Rig().PowerAfter(), 11);
    EXPECT_EQ(w.cbPowerAfter->currentIndex(), -1);
    EXPECT_EQ(w.cbPowerAfter->currentText(), "11");
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "0x4");
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "11");
    EXPECT_EQ(testsupport::FileIsThere(f.ShortcutPath()), f.StartupShortcutAvailable);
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
// below 1, or past 16 bits) stays in the box in red with a hint, is said once
// in red, and the last valid value (or the default) stays in force.
TEST(SettingsControlsTest, ADeviceValueOutsideItsRangeIsRefused) {
    const QString said = "Время перезагрузки %1 мин. недопустимо: нужно от 1 до 65535 мин. "
                         "Используется %2 мин.";
    const QString saidPower = "Время удержания кнопки питания %1 сек. недопустимо: нужно от 1 "
                              "до 65535 сек. Используется %2 сек.";
    const auto isRed = [](const QComboBox* aBox) {
        aBox->lineEdit()->ensurePolished();
        return aBox->property("refused").toBool() &&
               aBox->lineEdit()->palette().color(QPalette::Text) == QColor(0xff, 0x4d, 0x4d);
    };

    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=-5\nPowerAfter=0\n");
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(w.Rig().ResetAfter(), 3);
    EXPECT_EQ(w.cbResetAfter->currentText(), "-5");
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(w.cbResetAfter->toolTip(),
              "Время перезагрузки должно быть от 1 до 65535 мин. Используется 3 мин.");
    EXPECT_EQ(f.LogLines().filter(said.arg(-5).arg(3)).size(), 1);
    EXPECT_EQ(w.Rig().PowerAfter(), 5);
    EXPECT_EQ(w.cbPowerAfter->currentText(), "0");
    EXPECT_TRUE(isRed(w.cbPowerAfter));
    EXPECT_EQ(w.cbPowerAfter->toolTip(), "Время удержания кнопки питания должно быть от 1 до "
                                         "65535 сек. Используется 5 сек.");
    EXPECT_EQ(f.LogLines().filter(saidPower.arg(0).arg(5)).size(), 1);
    EXPECT_EQ(redLines(f), 2);
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "-5"); // nothing written for them
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "0");

    w.show();
    w.Rig().ClearLog();
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "7");
    EXPECT_EQ(w.Rig().ResetAfter(), 7);
    EXPECT_FALSE(isRed(w.cbResetAfter));
    EXPECT_EQ(w.cbResetAfter->toolTip(), "");
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "7");

    // "0", then "00": refused both times, said once.
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "00");
    EXPECT_EQ(w.Rig().ResetAfter(), 7);
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(f.LogLines(), QStringList({"", said.arg(0).arg(7)}));
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "7");

    w.cbResetAfter->setCurrentIndex(0); // "1" from the list
    EXPECT_EQ(w.Rig().ResetAfter(), 1);
    EXPECT_FALSE(isRed(w.cbResetAfter));

    // Past 16 bits: refused as a delay below one is; no sixth digit at all.
    w.Rig().ClearLog();
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "655360");
    EXPECT_EQ(w.cbResetAfter->currentText(), "65536");
    EXPECT_EQ(w.Rig().ResetAfter(), 6553);
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(f.LogLines(), QStringList({"", said.arg(65536).arg(6553)}));
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "6553");

    // A stored value past 16 bits is refused as a small one is.
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=65536\nPowerAfter=70000\n");
    TfrmMainUSB& again = f.Restart();
    EXPECT_EQ(again.Rig().ResetAfter(), 3);
    EXPECT_EQ(again.Rig().PowerAfter(), 5);
    EXPECT_TRUE(isRed(again.cbResetAfter));
    EXPECT_TRUE(isRed(again.cbPowerAfter));
    EXPECT_EQ(f.LogLines().filter(said.arg(65536).arg(3)).size(), 1);
    EXPECT_EQ(f.LogLines().filter(saidPower.arg(70000).arg(5)).size(), 1);
}

TEST(SettingsControlsTest, ShowingTheWindowPutsTheThresholdsIntoTheSpinEdits) {
    TWindowFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nGPUDownPercent=75\nGPUDegrice=-5\n");
    TfrmMainUSB& w = f.Start();
    w.show();
    EXPECT_EQ(w.seGPUPercent->value(), 75);
    EXPECT_EQ(w.seGPUDegrice->value(), -5);
}

TEST(SettingsFileTest, AnUnwritableFolderIsSaidOnceAtStartThenForEachChange) {
    TWindowFixture f;
    f.ProgramDir = f.Dir.File("gone"); // nobody can create files there, root included
    TfrmMainUSB& w = f.Start();
    // One line for the settings, one for the journal that cannot be kept
    // there either; however many saves fail at start.
    ASSERT_EQ(redLines(f), 2);
    EXPECT_EQ(f.LogLines().filter("Не удалось сохранить настройки в config.ini").size(), 1);
    EXPECT_EQ(f.LogLines().filter("Не удалось записать журнал перезагрузок").size(), 1);
    EXPECT_EQ(w.Rig().WDHash().size(), 32); // in memory all the same

    // Each change the owner makes is told it did not stick; the journal
    // keeps its single line.
    w.cbPingInternet->click();
    w.Rig().MakeLog(6, "");
    w.Rig().MakeLog(1, "Internet. Пропал доступ к Интернет.");
    w.cbPingInternet->click();
    EXPECT_EQ(w.Rig().IsPingInternet(), 0);
    // The system's own words for the failure stand in the parentheses.
    const QRegularExpression unsaved("^Не удалось сохранить настройки в config.ini: не удалось "
                                     "создать временный файл \\(.+\\)\\. "
                                     "Программа работает с настройками в памяти\\.$");
    EXPECT_EQ(f.LogLines().filter(unsaved).size(), 3) << f.LogLines().join('\n').toStdString();
    EXPECT_EQ(f.LogLines().filter("Не удалось записать журнал перезагрузок").size(), 1);
    EXPECT_EQ(redLines(f), 4);
}

TEST(SettingsFileTest, AnUnreadableFileIsReportedAndNeverOverwritten) {
    TWindowFixture f;
    ASSERT_TRUE(QDir(f.Dir.Path()).mkdir("config.ini")); // a folder where the file should be
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(redLines(f), 1);
    EXPECT_TRUE(f.LogLines().join('\n').contains("Не удалось прочитать config.ini"));
    EXPECT_EQ(w.Rig().ResetAfter(), 3);
    EXPECT_TRUE(QFileInfo(f.Dir.File("config.ini")).isDir());

    // A change the owner makes is told it did not stick.
    w.cbPingInternet->click();
    EXPECT_EQ(f.LogLines()
                  .filter("Не удалось сохранить настройки в config.ini: файл не "
                          "читается (")
                  .size(),
              1);
}

} // namespace
