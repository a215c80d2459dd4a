#include "core/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TTempDir;

namespace {

// A file as an owner may have edited it by hand.
const char* const kHandEdited = "; rig 7, edited by hand\r\n"
                                "[settings]\r\n"
                                "  VID =  0x16C0  \r\n"
                                "ResetAfter=\"4\"\r\n"
                                "PowerAfter = 0x0A\r\n"
                                "ClaymoreAddr='10.0.0.5'\r\n"
                                "Quoted=\"  spaced  \"\r\n"
                                "Broken=12abc\r\n"
                                "Mystery=keep me\r\n"
                                "; trailing comment of the section\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "x=1\r\n";

struct ReadCase {
    const char* Section;
    const char* Key;
    const char* Expected;
};

TEST(IniFileTest, ReadsValuesWithPrivateProfileSemantics) {
    TIniFile ini(QStringLiteral("unused"));
    ini.LoadFromText(QString::fromUtf8(kHandEdited));
    const ReadCase cases[] = {
        {"SETTINGS", "vid", "0x16C0"},   // names case-insensitive, value trimmed
        {"Settings", "ResetAfter", "4"}, // one pair of quotes removed
        {"SETTINGS", "ClaymoreAddr", "10.0.0.5"},
        {"SETTINGS", "Quoted", "  spaced  "}, // spaces inside quotes stay
        {"OTHER", "X", "1"},
        {"SETTINGS", "Absent", "<default>"},
        {"Missing", "VID", "<default>"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, QStringLiteral("<default>")), c.Expected)
            << c.Section << "/" << c.Key;
}

TEST(IniFileTest, ReadsIntegersAsDecimalOrHexElseDefault) {
    TIniFile ini(QStringLiteral("unused"));
    ini.LoadFromText(QString::fromUtf8(kHandEdited));
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "ResetAfter", -1), 4);
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "PowerAfter", -1), 10);
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "Broken", -1), -1);
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "Absent", 7), 7);

    const struct {
        const char* Text;
        bool Ok;
        int Value;
    } numbers[] = {
        {"12", true, 12},          {" -3 ", true, -3},        {"0x1f", true, 31},
        {"0XFF", true, 255},       {"0xFFFFFFFF", true, -1},  {"", false, 0},
        {"0x", false, 0},          {"1.5", false, 0},         {"3 minutes", false, 0},
        {"99999999999", false, 0}, {"0x123456789", false, 0}, {"$10", false, 0},
    };
    for (const auto& n : numbers) {
        int v = 0;
        EXPECT_EQ(TIniFile::ParseInteger(n.Text, v), n.Ok) << n.Text;
        if (n.Ok)
            EXPECT_EQ(v, n.Value) << n.Text;
    }
}

TEST(IniFileTest, WritesInPlaceAppendsNewKeysAndKeepsEverythingElse) {
    TTempDir dir;
    dir.Write("config.ini", kHandEdited);
    TIniFile ini(dir.File("config.ini"));
    ASSERT_TRUE(ini.Load());
    ini.WriteInteger("SETTINGS", "resetafter", 9);           // updated where it stands
    ini.WriteString("SETTINGS", "PingIPAddress", "1.1.1.1"); // after the section's last key
    ini.WriteString("EXPORT_WD_INFO", "WDHash", "abc");      // new section at the end
    ini.WriteString("Other", "y", "line\nbreak");            // a value stays on one line
    ASSERT_TRUE(ini.Save());

    EXPECT_EQ(dir.Read("config.ini"), QByteArray("; rig 7, edited by hand\r\n"
                                                 "[settings]\r\n"
                                                 "  VID =  0x16C0  \r\n"
                                                 "ResetAfter=9\r\n"
                                                 "PowerAfter = 0x0A\r\n"
                                                 "ClaymoreAddr='10.0.0.5'\r\n"
                                                 "Quoted=\"  spaced  \"\r\n"
                                                 "Broken=12abc\r\n"
                                                 "Mystery=keep me\r\n"
                                                 "PingIPAddress=1.1.1.1\r\n"
                                                 "; trailing comment of the section\r\n"
                                                 "\r\n"
                                                 "[Other]\r\n"
                                                 "x=1\r\n"
                                                 "y=line break\r\n"
                                                 "[EXPORT_WD_INFO]\r\n"
                                                 "WDHash=abc\r\n"));

    TIniFile again(dir.File("config.ini"));
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.ReadInteger("SETTINGS", "ResetAfter", 0), 9);
    EXPECT_EQ(again.ReadSection("Settings"),
              QStringList({"VID", "ResetAfter", "PowerAfter", "ClaymoreAddr", "Quoted", "Broken",
                           "Mystery", "PingIPAddress"}));
}

TEST(IniFileTest, FirstOccurrenceWinsAndUtf8AndBomSurvive) {
    TTempDir dir;
    dir.Write("a.ini", "\xEF\xBB\xBF[S]\nk=первый\nK=второй\n[s]\nk=третий\n");
    TIniFile ini(dir.File("a.ini"));
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString("S", "k", ""), QStringLiteral("первый"));
    ini.WriteString("s", "K", QStringLiteral("Зависла ОС."));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.Read("a.ini"),
              QByteArray("\xEF\xBB\xBF[S]\nk=Зависла ОС.\nK=второй\n[s]\nk=третий\n"));
}

TEST(IniFileTest, UnchangedContentIsNotWritten) {
    TTempDir dir;
    dir.Write("a.ini", "[S]\nk=1\n");
    TIniFile ini(dir.File("a.ini"));
    ASSERT_TRUE(ini.Load());
    ini.WriteInteger("S", "k", 1);
    EXPECT_FALSE(ini.Modified());
    ini.WriteInteger("S", "k", 2);
    EXPECT_TRUE(ini.Modified());
}

TEST(IniFileTest, MissingFileReadsEmptyAndUnwritablePlaceKeepsTheContent) {
    TTempDir dir;
    TIniFile ini(dir.File("no-such-folder/config.ini"));
    ASSERT_TRUE(ini.Load()); // missing: empty, not an error
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    ini.WriteString("S", "k", "v");
    QString error;
    EXPECT_FALSE(ini.Save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ini.Modified()); // a later Save tries again
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
}

ino_t inodeOf(const QString& aPath) {
    struct stat st {};
    EXPECT_EQ(::stat(aPath.toLocal8Bit().constData(), &st), 0);
    return st.st_ino;
}

// Every line the program does not write survives a load and a save as it
// was; line ends follow the file's own.
TEST(IniFile, TextRoundTripsLineForLine) {
    const char* texts[] = {
        "",
        "[S]\nA=1\n",
        "[S]\r\nA=1\r\n\r\n; note\r\n",
        "top=0\n[S]\n  A = 1 \n# c=2\n\n[T]\nB\n",
        "[S]\nA=1", // no final line break: one is added
    };
    for (const char* text : texts) {
        TIniFile ini(QString{});
        ini.LoadFromText(QString::fromUtf8(text));
        QString expected = QString::fromUtf8(text);
        if (!expected.isEmpty() && !expected.endsWith(u'\n'))
            expected += u'\n';
        EXPECT_EQ(ini.ToText(), expected) << text;
    }

    TIniFile ini(QString{});
    ini.LoadFromText(
        QStringLiteral("top=0\r\n[S]\r\n  A = \"1\" \r\n# c=2\r\n=x\r\n[ s ]\r\nA=2\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("a"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")), QStringList{QStringLiteral("A")});
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("# c")));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("3"));
    EXPECT_TRUE(ini.ToText().contains(QStringLiteral("  A = \"1\" \r\nB=3\r\n# c=2\r\n")))
        << ini.ToText().toStdString();
}

// Writing a value that reads back the same is no change: the file is not
// rewritten (the journal writes the same reason every second).
TEST(IniFile, WritingTheSameValueChangesNothing) {
    const struct {
        const char* Line;
        const char* Value;
        bool Modified;
        const char* After;
    } cases[] = {
        {"Key=1", "1", false, "Key=1"},
        {"Key = 1", "1", false, "Key = 1"},
        {"Key=\"1\"", "1", false, "Key=\"1\""},
        {"key=1", " 1 ", false, "key=1"},
        {"Key = 1", "2", true, "Key=2"},
        {"Key=", "", false, "Key="},
        {"Key=a", "", true, "Key="},
    };
    for (const auto& c : cases) {
        TIniFile ini(QString{});
        ini.LoadFromText(QStringLiteral("[S]\n") + c.Line + u'\n');
        ini.WriteString(QStringLiteral("S"), QStringLiteral("Key"), QString::fromUtf8(c.Value));
        EXPECT_EQ(ini.Modified(), c.Modified) << c.Line << " <- " << c.Value;
        EXPECT_EQ(ini.ToText(), QStringLiteral("[S]\n") + c.After + u'\n') << c.Line;
    }

    testsupport::TTempDir dir;
    const QString path = dir.File(QStringLiteral("config.ini"));
    dir.Write(QStringLiteral("config.ini"), "[SETTINGS]\nResetAfter = 5\n");
    const ino_t before = inodeOf(path);
    TIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    ini.WriteInteger(QStringLiteral("SETTINGS"), QStringLiteral("ResetAfter"), 5);
    EXPECT_TRUE(ini.Save());
    EXPECT_EQ(inodeOf(path), before);
}

// Save replaces the whole file: one that could not be read must stay as it
// is, or every key in it would be lost.
TEST(IniFile, FileThatCannotBeReadIsNotReplaced) {
    testsupport::TTempDir dir;
    const QString path = dir.File(QStringLiteral("config.ini"));
    ASSERT_TRUE(QDir(dir.Path()).mkdir(QStringLiteral("config.ini")));

    TIniFile ini(path);
    QString error;
    EXPECT_FALSE(ini.Load(&error));
    EXPECT_FALSE(error.isEmpty());
    ini.WriteInteger(QStringLiteral("SETTINGS"), QStringLiteral("ResetAfter"), 5);
    error.clear();
    EXPECT_FALSE(ini.Save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
