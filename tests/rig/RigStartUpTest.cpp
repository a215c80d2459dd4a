// The rig's start in a program folder, without a window: config.ini written
// at the first start, the schema's defaults, the installation identifier,
// stored values taken as read, device values the watchdog cannot take, and
// a folder or a file that cannot be written or read.
#include "core/IniFile.h"
#include "support/RigFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using testsupport::TRigFixture;

namespace {

QString readKey(const TRigFixture& f, const char* section, const char* key) {
    TIniFile ini(f.Dir.File("config.ini"));
    ini.Load();
    return ini.ReadString(section, key, "<absent>");
}

int redLines(const TRigFixture& f) {
    int n = 0;
    for (qsizetype i = 0; i < f.LogLines().size(); ++i)
        if (f.LogKind(i) == ekError)
            ++n;
    return n;
}

TEST(StartUpTest, FirstStartInAnEmptyFolder) {
    TRigFixture f;
    TRig& rig = f.Start();

    const QString hash = readKey(f, "EXPORT_WD_INFO", "WDHash");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(hash).hasMatch()) << hash.toStdString();
    EXPECT_EQ(rig.WDHash(), hash);
    // With the line breaks of the system's own tools.
#ifdef _WIN32
    const QString n = QStringLiteral("\r\n");
#else
    const QString n = QStringLiteral("\n");
#endif
    EXPECT_EQ(f.Config(), "[EXPORT_WD_INFO]" + n + "WDHash=" + hash + n + "[SETTINGS]" + n +
                              "IsSetInStartUp=1" + n + "IsCollapsToTray=1" + n +
                              "IsMolexMonitorON=1" + n);
    EXPECT_EQ(redLines(f), 0);

    // Defaults of the schema.
    EXPECT_EQ(rig.VID(), "0x16c0");
    EXPECT_EQ(rig.PID(), "0x03e8");
    EXPECT_EQ(rig.ResetAfter(), 3);
    EXPECT_EQ(rig.PowerAfter(), 5);
    EXPECT_EQ(rig.PingIPAdr(), "8.8.8.8");
    EXPECT_EQ(rig.ClaymoreAddr(), "127.0.0.1");
    EXPECT_EQ(rig.ClaymorePort(), "3333");
    EXPECT_EQ(rig.GPUDownPercent(), 90);
    EXPECT_EQ(rig.GPUDegrice(), 50);
    EXPECT_TRUE(rig.TPingWD.Enabled());
    EXPECT_EQ(rig.TPingWD.Interval(), 1000);
}

TEST(StartUpTest, IdentifierIsKeptAndAnEmptyOneReplaced) {
    TRigFixture f;
    const QString first = f.Start().WDHash();
    EXPECT_EQ(f.Restart().WDHash(), first);

    f.Dir.Write("config.ini", "[EXPORT_WD_INFO]\nWDHash=\n[SETTINGS]\nIsSetInStartUp=1\n");
    const QString fresh = f.Restart().WDHash();
    EXPECT_EQ(fresh.size(), 32);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(readKey(f, "EXPORT_WD_INFO", "WDHash"), fresh);
}

// Every switch on in the file acts at start as the owner's turning it on
// would; a device value is taken as read, outside the list as well, and
// nothing is written back for it.
TEST(StartUpTest, StoredValuesAreTakenAsReadAndTheSwitchesAct) {
    TRigFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\n"
                              "IsPingInternet=1\nIsPingClaymore=1\nIsIgnorClamorError=1\n"
                              "IsSetInStartUp=1\nIsCollapsToTray=1\nIsGPUMonitoringAMD=1\n"
                              "IsGPUMonitoringNVIDIA=1\nIsCheckGPUDegrices=1\nIsMolexMonitorON=1\n"
                              "ResetAfter=0x4\nPowerAfter=11\n"
                              "[EXPORT_WD_INFO]\nIsSendToServer=1\nWDHash=0123\n");
    TRig& rig = f.Start();

    EXPECT_EQ(rig.ResetAfter(), 4);
    // Outside 1 to 10: used as read, nothing saved.
    EXPECT_EQ(rig.PowerAfter(), 11);
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "0x4");
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "11");
    EXPECT_EQ(testsupport::FileIsThere(f.ShortcutPath()), f.StartupShortcutAvailable);
}

// A device value the device cannot take (a reboot delay or a button hold
// below 1, or past 16 bits) is said once in red, and the last valid value
// (or the default) stays in force; one taken is saved at once.
TEST(DeviceValueTest, ADeviceValueOutsideItsRangeIsRefused) {
    const QString said = "Время перезагрузки %1 мин. недопустимо: нужно от 1 до 65535 мин. "
                         "Используется %2 мин.";
    const QString saidPower = "Время удержания кнопки питания %1 сек. недопустимо: нужно от 1 "
                              "до 65535 сек. Используется %2 сек.";

    TRigFixture f;
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=-5\nPowerAfter=0\n");
    TRig& rig = f.Start();
    EXPECT_EQ(rig.ResetAfter(), 3);
    EXPECT_EQ(f.LogLines().filter(said.arg(-5).arg(3)).size(), 1);
    EXPECT_EQ(rig.PowerAfter(), 5);
    EXPECT_EQ(f.LogLines().filter(saidPower.arg(0).arg(5)).size(), 1);
    EXPECT_EQ(redLines(f), 2);
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "-5"); // nothing written for them
    EXPECT_EQ(readKey(f, "SETTINGS", "PowerAfter"), "0");

    rig.ClearLog();
    rig.OfferResetAfter(7);
    EXPECT_EQ(rig.ResetAfter(), 7);
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "7");

    // "0", then "00" typed: refused both times, said once.
    rig.OfferResetAfter(0);
    rig.OfferResetAfter(0);
    EXPECT_EQ(rig.ResetAfter(), 7);
    EXPECT_EQ(f.LogLines(), QStringList({said.arg(0).arg(7)}));
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "7");

    rig.OfferResetAfter(1);
    EXPECT_EQ(rig.ResetAfter(), 1);

    // Past 16 bits: refused as a delay below one is; "65536" typed digit by
    // digit passes through values that are taken.
    rig.ClearLog();
    for (const int typed : {6, 65, 655, 6553, 65536})
        rig.OfferResetAfter(typed);
    EXPECT_EQ(rig.ResetAfter(), 6553);
    EXPECT_EQ(f.LogLines(), QStringList({said.arg(65536).arg(6553)}));
    EXPECT_EQ(readKey(f, "SETTINGS", "ResetAfter"), "6553");

    // A stored value past 16 bits is refused as a small one is.
    f.Dir.Write("config.ini", "[SETTINGS]\nResetAfter=65536\nPowerAfter=70000\n");
    TRig& again = f.Restart();
    EXPECT_EQ(again.ResetAfter(), 3);
    EXPECT_EQ(again.PowerAfter(), 5);
    EXPECT_EQ(f.LogLines().filter(said.arg(65536).arg(3)).size(), 1);
    EXPECT_EQ(f.LogLines().filter(saidPower.arg(70000).arg(5)).size(), 1);
}

TEST(SettingsFileTest, AnUnwritableFolderIsSaidOnceAtStartThenForEachChange) {
    TRigFixture f;
    f.ProgramDir = f.Dir.File("gone"); // nobody can create files there, root included
    TRig& rig = f.Start();
    // One line for the settings, one for the journal that cannot be kept
    // there either; however many saves fail at start.
    ASSERT_EQ(redLines(f), 2);
    EXPECT_EQ(f.LogLines().filter("Не удалось сохранить настройки в config.ini").size(), 1);
    EXPECT_EQ(f.LogLines().filter("Не удалось записать журнал перезагрузок").size(), 1);
    EXPECT_EQ(rig.WDHash().size(), 32); // in memory all the same

    // Each change the owner makes is told it did not stick; the journal
    // keeps its single line.
    rig.SetIsPingInternet(1);
    rig.MakeLog(6, "");
    rig.MakeLog(1, "Internet. Пропал доступ к Интернет.");
    rig.SetIsPingInternet(0);
    EXPECT_EQ(rig.IsPingInternet(), 0);
    // The system's own words for the failure stand in the parentheses.
    const QRegularExpression unsaved("^Не удалось сохранить настройки в config.ini: не удалось "
                                     "создать временный файл \\(.+\\)\\. "
                                     "Программа работает с настройками в памяти\\.$");
    EXPECT_EQ(f.LogLines().filter(unsaved).size(), 3) << f.LogLines().join('\n').toStdString();
    EXPECT_EQ(f.LogLines().filter("Не удалось записать журнал перезагрузок").size(), 1);
    EXPECT_EQ(redLines(f), 4);
}

TEST(SettingsFileTest, AnUnreadableFileIsReportedAndNeverOverwritten) {
    TRigFixture f;
    ASSERT_TRUE(QDir(f.Dir.Path()).mkdir("config.ini")); // a folder where the file should be
    TRig& rig = f.Start();
    EXPECT_EQ(redLines(f), 1);
    EXPECT_TRUE(f.LogLines().join('\n').contains("Не удалось прочитать config.ini"));
    EXPECT_EQ(rig.ResetAfter(), 3);
    EXPECT_TRUE(QFileInfo(f.Dir.File("config.ini")).isDir());

    // A change the owner makes is told it did not stick.
    rig.SetIsPingInternet(1);
    EXPECT_EQ(f.LogLines()
                  .filter("Не удалось сохранить настройки в config.ini: файл не "
                          "читается (")
                  .size(),
              1);
}

} // namespace
