#include "core/IniFile.h"
#include "desktop/StartupShortcut.h"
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
#include <sys/stat.h>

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
    EXPECT_EQ(w.WDHash(), hash);
    EXPECT_EQ(f.Config(),
              "[EXPORT_WD_INFO]\nWDHash=" + hash +
                  "\n[SETTINGS]\nIsSetInStartUp=1\nIsCollapsToTray=1\nIsMolexMonitorON=1\n");
    EXPECT_EQ(w.lHashCode->text(), "HASH код:" + hash);
    EXPECT_EQ(w.windowTitle(), "Vartek Korda [ver. 4.5]");
    EXPECT_EQ(w.lCaption->text(), "Vartek Korda [ver. 4.5]");
    EXPECT_EQ(redLines(f), 0);

    // Defaults of the schema.
    EXPECT_EQ(w.VID(), "0x16c0");
    EXPECT_EQ(w.PID(), "0x03e8");
    EXPECT_EQ(w.ResetAfter(), 3);
    EXPECT_EQ(w.PowerAfter(), 5);
    EXPECT_EQ(w.PingIPAdr(), "8.8.8.8");
    EXPECT_EQ(w.ClaymoreAddr(), "127.0.0.1");
    EXPECT_EQ(w.ClaymorePort(), "3333");
    EXPECT_EQ(w.GPUDownPercent(), 90);
    EXPECT_EQ(w.GPUDegrice(), 50);
    EXPECT_EQ(w.cbResetAfter->currentText(), "3");
    EXPECT_EQ(w.cbPowerAfter->currentText(), "5");
    EXPECT_EQ(w.eIPClaymore->text(), "127.0.0.1");
    EXPECT_EQ(w.eClaymorePort->text(), "3333");
    EXPECT_TRUE(w.cbSetLNKToStartUp->isChecked());
    EXPECT_FALSE(w.cbPingInternet->isChecked());
    EXPECT_TRUE(w.TPingWD.Enabled());
    EXPECT_EQ(w.TPingWD.Interval(), 1000);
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
    const QString first = f.Start().WDHash();
    EXPECT_EQ(f.Restart().WDHash(), first);

    f.Dir.Write("config.ini", "[EXPORT_WD_INFO]\nWDHash=\n[SETTINGS]\nIsSetInStartUp=1\n");
    const QString fresh = f.Restart().WDHash();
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
    EXPECT_EQ(w.ResetAfter(), 4);
    EXPECT_EQ(w.cbResetAfter->currentText(), "4");
    // Outside 1 to 10: used as read and shown as it is, nothing saved.
    EXPECT_EQ(w.PowerAfter(), 11);
    EXPECT_EQ(w.cbPowerAfter->currentIndex(), -1);
    EXPECT_EQ(w.cbPowerAfter->currentText(), "11");
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "0x4");
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "11");
    EXPECT_TRUE(QFile::exists(f.AutostartDir() + "/vartek.desktop"));
}

TEST(SettingsControlsTest, EachCheckBoxWritesItsKeyAtOnce) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.IsSetInStartUp(); // the shortcut box also applies the shortcut; see below
    const struct {
        QCheckBox* Box;
        const char* Section;
        const char* Key;
        std::function<int()> Field;
    } boxes[] = {
        {w.cbSendToServer, "EXPORT_WD_INFO", "IsSendToServer", [&] { return w.IsSendToServer(); }},
        {w.cbPingInternet, "SETTINGS", "IsPingInternet", [&] { return w.IsPingInternet(); }},
        {w.cbPingClaymore, "SETTINGS", "IsPingClaymore", [&] { return w.IsPingClaymore(); }},
        {w.cbIgnorClaymorError, "SETTINGS", "IsIgnorClamorError",
         [&] { return w.IsIgnorClamorError(); }},
        {w.cbSetLNKToStartUp, "SETTINGS", "IsSetInStartUp", [&] { return w.IsSetInStartUp(); }},
        {w.cbCollapsToTray, "SETTINGS", "IsCollapsToTray", [&] { return w.IsCollapsToTray(); }},
        {w.cbIsMolexMonitorON, "SETTINGS", "IsMolexMonitorON",
         [&] { return w.IsMolexMonitorON(); }},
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
    EXPECT_EQ(w.ResetAfter(), 12);

    // Only digits can be typed; a text that is no number all the same (put
    // there by code) saves the fallback 7.
    w.cbPowerAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbPowerAfter->lineEdit(), "x");
    EXPECT_EQ(w.cbPowerAfter->currentText(), "5");
    w.cbPowerAfter->setEditText("x");
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "7");
    EXPECT_EQ(w.PowerAfter(), 7);

    w.cbPowerAfter->setCurrentIndex(8);
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "9");
}

TEST(SettingsControlsTest, EditBoxesSaveOnlyWhileTheWindowShows) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.eIPClaymore->setText("10.1.1.1");
    EXPECT_EQ(readKey(f, "SETTINGS", "ClaymoreAddr"), "<absent>");
    EXPECT_EQ(w.ClaymoreAddr(), "127.0.0.1");

    w.show();
    w.eIPClaymore->clear();
    QTest::keyClicks(w.eIPClaymore, "10.0.0.7");
    EXPECT_EQ(readKey(f, "SETTINGS", "ClaymoreAddr"), "10.0.0.7");
    w.eClaymorePort->clear();
    QTest::keyClicks(w.eClaymorePort, "40a01"); // digits only
    EXPECT_EQ(readKey(f, "SETTINGS", "ClaymorePort"), "4001");

    TfrmMainUSB& again = f.Restart();
    EXPECT_EQ(again.eIPClaymore->text(), "10.0.0.7");
    EXPECT_EQ(again.ClaymorePort(), "4001");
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
        EXPECT_EQ(w.ClaymorePort(), c.Kept) << c.Typed;
    }

    // What the file holds is shown whole, as it is used.
    for (const char* stored : {"33333", "123456"}) {
        f.Dir.Write("config.ini", QByteArray("[SETTINGS]\nClaymorePort=") + stored + "\n");
        TfrmMainUSB& again = f.Restart();
        EXPECT_EQ(again.eClaymorePort->text(), stored);
        EXPECT_EQ(again.ClaymorePort(), stored);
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
    EXPECT_EQ(w.ResetAfter(), 3);
    EXPECT_EQ(w.cbResetAfter->currentText(), "-5");
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(w.cbResetAfter->toolTip(),
              "Время перезагрузки должно быть от 1 до 65535 мин. Используется 3 мин.");
    EXPECT_EQ(f.LogLines().filter(said.arg(-5).arg(3)).size(), 1);
    EXPECT_EQ(w.PowerAfter(), 5);
    EXPECT_EQ(w.cbPowerAfter->currentText(), "0");
    EXPECT_TRUE(isRed(w.cbPowerAfter));
    EXPECT_EQ(w.cbPowerAfter->toolTip(), "Время удержания кнопки питания должно быть от 1 до "
                                         "65535 сек. Используется 5 сек.");
    EXPECT_EQ(f.LogLines().filter(saidPower.arg(0).arg(5)).size(), 1);
    EXPECT_EQ(redLines(f), 2);
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "-5"); // nothing written for them
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "0");

    w.show();
    w.ClearLog();
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "7");
    EXPECT_EQ(w.ResetAfter(), 7);
    EXPECT_FALSE(isRed(w.cbResetAfter));
    EXPECT_EQ(w.cbResetAfter->toolTip(), "");
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "7");

    // "0", then "00": refused both times, said once.
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "00");
    EXPECT_EQ(w.ResetAfter(), 7);
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(f.LogLines(), QStringList({"", said.arg(0).arg(7)}));
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "7");

    w.cbResetAfter->setCurrentIndex(0); // "1" from the list
    EXPECT_EQ(w.ResetAfter(), 1);
    EXPECT_FALSE(isRed(w.cbResetAfter));

    // Past 16 bits: refused as a delay below one is; no sixth digit at all.
    w.ClearLog();
    w.cbResetAfter->lineEdit()->selectAll();
    QTest::keyClicks(w.cbResetAfter->lineEdit(), "655360");
    EXPECT_EQ(w.cbResetAfter->currentText(), "65536");
    EXPECT_EQ(w.ResetAfter(), 6553);
    EXPECT_TRUE(isRed(w.cbResetAfter));
    EXPECT_EQ(f.LogLines(), QStringList({"", said.arg(65536).arg(6553)}));
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "6553");

    // A stored value past 16 bits is refused as a small one is.
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=65536\nPowerAfter=70000\n");
    TfrmMainUSB& again = f.Restart();
    EXPECT_EQ(again.ResetAfter(), 3);
    EXPECT_EQ(again.PowerAfter(), 5);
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
    EXPECT_EQ(w.WDHash().size(), 32); // in memory all the same

    // Each change the owner makes is told it did not stick; the journal
    // keeps its single line.
    w.cbPingInternet->click();
    w.MakeLog(6, "");
    w.MakeLog(1, "Internet. Пропал доступ к Интернет.");
    w.cbPingInternet->click();
    EXPECT_EQ(w.IsPingInternet(), 0);
    EXPECT_EQ(f.LogLines()
                  .filter("Не удалось сохранить настройки в config.ini: не удалось создать "
                          "временный файл (No such file or directory). Программа "
                          "работает с настройками в памяти.")
                  .size(),
              3);
    EXPECT_EQ(f.LogLines().filter("Не удалось записать журнал перезагрузок").size(), 1);
    EXPECT_EQ(redLines(f), 4);
}

TEST(SettingsFileTest, AnUnreadableFileIsReportedAndNeverOverwritten) {
    TWindowFixture f;
    ASSERT_TRUE(QDir(f.Dir.Path()).mkdir("config.ini")); // a folder where the file should be
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(redLines(f), 1);
    EXPECT_TRUE(f.LogLines().join('\n').contains("Не удалось прочитать config.ini"));
    EXPECT_EQ(w.ResetAfter(), 3);
    EXPECT_TRUE(QFileInfo(f.Dir.File("config.ini")).isDir());

    // A change the owner makes is told it did not stick.
    w.cbPingInternet->click();
    EXPECT_EQ(f.LogLines()
                  .filter("Не удалось сохранить настройки в config.ini: файл не "
                          "читается (")
                  .size(),
              1);
}

// The defaults stand in for settings that could not be read; they decide
// nothing on disk: an owner who turned autostart off keeps it off, and one
// who has it on keeps the entry.
TEST(SettingsFileTest, AnUnreadableFileLeavesTheAutostartEntryAsItIs) {
    for (const bool entry : {false, true}) {
        TWindowFixture f;
        ASSERT_TRUE(QDir(f.Dir.Path()).mkdir("config.ini"));
        const QString path = f.AutostartDir() + "/vartek.desktop";
        if (entry)
            f.Dir.Write("xdg/autostart/vartek.desktop", "owner's entry");
        TfrmMainUSB& w = f.Start();
        EXPECT_EQ(w.IsSetInStartUp(), 1); // the default
        EXPECT_EQ(QFile::exists(path), entry);
        if (entry) {
            EXPECT_EQ(f.Dir.Read("xdg/autostart/vartek.desktop"), "owner's entry");
        }
        EXPECT_EQ(f.LogLines().filter("автозагрузк").size(), 1)
            << f.LogLines().join('\n').toStdString();

        // The owner's own click still acts.
        w.cbSetLNKToStartUp->click();
        EXPECT_FALSE(QFile::exists(path));
    }
}

// ---------------------------------------------------------------- shortcut

TEST(StartupShortcutTest, CreatedRewrittenAndRemoved) {
    TWindowFixture f;
    const QString entry = f.AutostartDir() + "/vartek.desktop";
    TfrmMainUSB& w = f.Start();
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_EQ(f.LogLines().join(""), ""); // saving writes nothing to the log

    QFile::remove(entry);
    f.Dir.Write("xdg/autostart/vartek.desktop", "stale");
    EXPECT_TRUE(w.CreateLink());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), StartupShortcutText(f.Dir.File("vartek")));

    w.ClearLog();
    w.cbSetLNKToStartUp->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(f.LogLines(), QStringList({"", "Ярлык из автозагрузки удалён."}));
    EXPECT_FALSE(w.CreateLink()); // nothing left to remove: nothing said
    EXPECT_EQ(f.LogLines().size(), 2);
}

// A system service has no desktop session: its sandbox keeps the home folders
// read-only, and an entry there would start a second feeder at log-in.
TEST(StartupShortcutTest, AServiceLeavesTheAutostartEntryAlone) {
    TWindowFixture f;
    f.Dir.Write("xdg/autostart/vartek.desktop", "the owner's own entry");
    f.DesktopAutostart = false;
    TfrmMainUSB& w = f.Start();
    EXPECT_EQ(f.Dir.Read("xdg/autostart/vartek.desktop"), "the owner's own entry");
    const QString said = "Программа запущена как служба: ярлык автозагрузки не создаётся и не "
                         "удаляется.";
    EXPECT_EQ(f.LogLines().filter(said).size(), 1);
    EXPECT_EQ(f.LogLines().filter("автозагрузки не определена").size(), 0);
    w.cbSetLNKToStartUp->click();
    EXPECT_TRUE(f.Dir.Exists("xdg/autostart/vartek.desktop"));
    EXPECT_EQ(f.LogLines().filter(said).size(), 1);
}

mode_t modeOf(const QString& aPath) {
    struct stat st {};
    EXPECT_EQ(::stat(aPath.toLocal8Bit().constData(), &st), 0) << aPath.toStdString();
    return st.st_mode & 07777;
}

// A fresh account has no autostart folder: it is made, private to the user,
// when the entry is to be written, and only a folder that cannot be made is
// reported.
TEST(StartupShortcutTest, AMissingFolderIsMadeOnlyWhenTheEntryIsWritten) {
    const QString notFound = "Папка автозагрузки не определена! Создайте ярлык вручную.";
    testsupport::TTempDir dir;
    const QString autostart = dir.File("config/autostart");

    const TStartupShortcutOutcome off = ApplyStartupShortcut(0, autostart, "/opt/rig/vartek");
    EXPECT_FALSE(off.Result);
    EXPECT_EQ(off.Message, "");
    EXPECT_FALSE(dir.Exists("config"));

    const TStartupShortcutOutcome on = ApplyStartupShortcut(1, autostart, "/opt/rig/vartek");
    EXPECT_TRUE(on.Result);
    EXPECT_EQ(on.Message, "");
    EXPECT_TRUE(dir.Exists("config/autostart/vartek.desktop"));
    EXPECT_EQ(modeOf(dir.File("config")), 0700u);
    EXPECT_EQ(modeOf(autostart), 0700u);

    // An existing folder keeps its own mode.
    ASSERT_EQ(::chmod(autostart.toLocal8Bit().constData(), 0755), 0);
    EXPECT_TRUE(ApplyStartupShortcut(1, autostart + "/", "/opt/rig/vartek").Result);
    EXPECT_EQ(modeOf(autostart), 0755u);

    // A file where a folder should be cannot become one, root or not.
    dir.Write("blocked", "");
    for (const QString& folder : {dir.File("blocked/autostart"), QString()}) {
        const TStartupShortcutOutcome o = ApplyStartupShortcut(1, folder, "/opt/rig/vartek");
        EXPECT_FALSE(o.Result);
        EXPECT_EQ(o.Message, notFound) << folder.toStdString();
        EXPECT_EQ(o.Kind, 0);
        EXPECT_EQ(ApplyStartupShortcut(0, folder, "/opt/rig/vartek").Message, "");
    }
    EXPECT_TRUE(ApplyStartupShortcut(2, dir.File("other"), "/opt/x").Message.isEmpty());
    EXPECT_FALSE(dir.Exists("other"));
}

TEST(StartupShortcutTest, FirstStartOnAFreshAccountMakesTheFolder) {
    for (const bool on : {true, false}) {
        TWindowFixture f;
        ASSERT_TRUE(QDir(f.AutostartDir()).removeRecursively());
        if (!on)
            f.Dir.Write("config.ini", "[SETTINGS]\nIsSetInStartUp=0\n");
        f.Start();
        EXPECT_EQ(QFile::exists(f.AutostartDir() + "/vartek.desktop"), on);
        EXPECT_EQ(QFileInfo(f.AutostartDir()).isDir(), on);
        EXPECT_EQ(f.LogLines().join(""), "") << on;
    }
}

TEST(StartupShortcutTest, ExecQuotesThePathSafely) {
    const struct {
        const char* Path;
        const char* Exec;
    } cases[] = {
        {"/opt/rig/vartek", R"("/opt/rig/vartek")"},
        {"/home/my rig/vartek", R"("/home/my rig/vartek")"},
        {"/r/$HOME`id`/a\"b", R"("/r/\\$HOME\\`id\\`/a\\"b")"},
        {"/r/100%/x\\y", R"("/r/100%%/x\\\\y")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(c.Path), c.Exec) << c.Path;
    EXPECT_EQ(StartupShortcutFileName("/opt/rig/vartek"), "vartek.desktop");
}

} // namespace
