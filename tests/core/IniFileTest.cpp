#include "core/IniFile.h"
#include "platform/FileSystem.h"
#include "support/FileSystemProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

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
        if (n.Ok) {
            EXPECT_EQ(v, n.Value) << n.Text;
        }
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
    EXPECT_EQ(again.ReadSections(), QStringList({"settings", "Other", "EXPORT_WD_INFO"}));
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

// A section's index is built on its first lookup: a key is found in any
// letter case, its first line wins, and keys added before and after the
// index was built are found.
TEST(IniFileTest, LookupsAgreeAsASectionGrows) {
    TIniFile ini{QString()};
    ini.LoadFromText(QStringLiteral("[S]\nЁлка=1\nёлка=2\n; note\nkey_0=a\n"));
    for (int i = 1; i <= 40; ++i) {
        ini.WriteString("s", QStringLiteral("Key_%1").arg(i), QString::number(i));
        ASSERT_EQ(ini.ReadString("S", QStringLiteral("ЁЛКА"), ""), "1") << i;
        for (int k = 1; k <= i; ++k)
            ASSERT_EQ(ini.ReadString("S", QStringLiteral("KEY_%1").arg(k), ""), QString::number(k))
                << i;
        ASSERT_FALSE(ini.ValueExists("S", QStringLiteral("key_%1").arg(i + 1))) << i;
    }
    ini.WriteString("S", QStringLiteral("ёЛКА"), "3");
    ini.WriteString("S", "key_0", "b");
    TIniFile again{QString()};
    again.LoadFromBytes(ini.ToBytes());
    for (const TIniFile* file : {&ini, &again}) {
        EXPECT_EQ(file->ReadString("S", QStringLiteral("ёлка"), ""), "3");
        EXPECT_EQ(file->ReadString("S", "KEY_0", ""), "b");
        EXPECT_EQ(file->ReadString("S", "key_40", ""), "40");
        EXPECT_EQ(file->ReadSection("S").size(), 43);
    }
    EXPECT_TRUE(
        ini.ToText().startsWith(QStringLiteral("[S]\nЁлка=3\nёлка=2\n; note\nkey_0=b\nKey_1=1\n")));
}

// Names compare as their lower-case forms do, blanks around them aside,
// whether they stand in the file as ASCII, as UTF-8 or as Windows-1251.
TEST(IniFileTest, NamesMatchAsTheirLowerCaseFormsDo) {
    struct TCase {
        QByteArray Line; // a key line of the file
        QString Asked;
        bool Found;
    };
    const std::vector<TCase> cases = {
        {" ResetAfter\t=1", "RESETAFTER", true},
        {"ResetAfter=1", " resetafter ", true},
        {"\xC0\xE1=1", QStringLiteral("аБ"), true},           // Windows-1251 "Аб"
        {"\xC2\xA0Key\xC2\xA0=1", "key", true},               // UTF-8 no-break spaces
        {"\xA0Key\xA0=1", "KEY", true},                       // Windows-1251 ones
        {"key=1", QStringLiteral("\u212Aey"), true},          // the Kelvin sign lowers to 'k'
        {"s=1", QStringLiteral("\u017F"), false},             // a long s is no 's'
        {"\xC5\xBF=1", "s", false},                           // nor the other way
        {"\xC3\x89t\xC3\xA9=1", QStringLiteral("ÉTÉ"), true}, // "Été"
        {"Key=1", "Ke", false},
        {"Ke=1", "Key", false},
    };
    for (const TCase& c : cases) {
        TIniFile ini{QString()};
        ini.LoadFromBytes("[S]\n" + c.Line + "\n");
        EXPECT_EQ(ini.ValueExists("s", c.Asked), c.Found) << c.Line.toStdString();
        EXPECT_EQ(ini.ReadSection("S").size(), 1) << c.Line.toStdString();
    }
    // A name of blanks only is none: the line is no key.
    TIniFile blank{QString()};
    blank.LoadFromBytes("[S]\n\xC2\xA0=1\n\xA0 =2\n \t=3\n");
    EXPECT_TRUE(blank.ReadSection("S").isEmpty());
    EXPECT_FALSE(blank.ValueExists("S", ""));
}

// Sections are found the same way in a file of a few and of many: the
// first of a name wins, each name is listed once, and sections added later
// are found too.
TEST(IniFileTest, SectionLookupsAgreeAsAFileGrows) {
    QByteArray text = "top=0\n[\xC0]\nk=cp1251\n";
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("[Sec%1]\nk=%2\n[SEC%1]\nk=again\n").arg(i % 10).arg(i).toUtf8();
    TIniFile ini{QString()};
    ini.LoadFromBytes(text);
    QStringList expected = {QStringLiteral("А")};
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("Sec%1").arg(i);
    EXPECT_EQ(ini.ReadSections(), expected);
    EXPECT_EQ(ini.ReadString(QStringLiteral("а"), "k", ""), "cp1251");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ini.ReadString(QStringLiteral("sEC%1").arg(i), "K", ""), QString::number(i));
    EXPECT_FALSE(ini.ValueExists("", "top"));
    for (int i = 0; i < 20; ++i)
        ini.WriteInteger(QStringLiteral("New%1").arg(i), "k", i);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("NEW%1").arg(i), "k", -1), i);
    EXPECT_EQ(ini.ReadSections().size(), 31);

    // A few sections: searched one by one, with the same answers.
    TIniFile few{QString()};
    few.LoadFromText("[A]\nk=1\n[a]\nk=2\n[ b ]\nk=3\n");
    EXPECT_EQ(few.ReadSections(), QStringList({"A", "b"}));
    EXPECT_EQ(few.ReadString("a", "k", ""), "1");
    EXPECT_EQ(few.ReadString("B", "k", ""), "3");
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

// A file the program starts gets the line breaks of the system's own tools
// (Notepad and the older program wrote CRLF); a file that has breaks keeps
// its own on either system, so one carried from Windows to Linux or back,
// or edited there by hand, is not rewritten line by line.
TEST(IniFile, NewFilesTakeTheSystemsLineBreakAndOthersKeepTheirOwn) {
#ifdef _WIN32
    const QByteArray n = "\r\n";
#else
    const QByteArray n = "\n";
#endif
    const struct {
        const char* Name;
        std::optional<QByteArray> Before; // empty: no file yet
        QByteArray After;
    } cases[] = {
        {"no file", std::nullopt, "[S]" + n + "k=v" + n},
        {"an empty file", QByteArray(""), "[S]" + n + "k=v" + n},
        {"one line, no break", QByteArray("; rig 7"), "; rig 7" + n + "[S]" + n + "k=v" + n},
        {"CRLF", QByteArray("[S]\r\nA=1\r\n"), "[S]\r\nA=1\r\nk=v\r\n"},
        {"CRLF, no final break", QByteArray("[S]\r\nA=1"), "[S]\r\nA=1\r\nk=v\r\n"},
        {"LF", QByteArray("[S]\nA=1\n"), "[S]\nA=1\nk=v\n"},
        {"LF, new section", QByteArray("[T]\nA=1\n"), "[T]\nA=1\n[S]\nk=v\n"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        if (c.Before)
            dir.Write("config.ini", *c.Before);
        TIniFile ini(dir.File("config.ini"));
        ASSERT_TRUE(ini.Load()) << c.Name;
        ini.WriteString("S", "k", "v");
        ASSERT_TRUE(ini.Save()) << c.Name;
        EXPECT_EQ(dir.Read("config.ini"), c.After) << c.Name;
        // and on the next save too
        TIniFile again(dir.File("config.ini"));
        ASSERT_TRUE(again.Load());
        again.WriteString("S", "m", "w");
        ASSERT_TRUE(again.Save());
        EXPECT_EQ(dir.Read("config.ini"),
                  c.After + "m=w" + (c.After.endsWith("\r\n") ? "\r\n" : "\n"))
            << c.Name;
    }
}

// Every line the program does not write survives a load and a save as it
// was; line ends follow the file's own.
TEST(IniFile, TextRoundTripsLineForLine) {
    const char* texts[] = {
        "",
        "[S]\nA=1\n",
        "[S]\r\nA=1\r\n\r\n; note\r\n",
        "top=0\n[S]\n  A = 1 \n# c=2\n\n[T]\nB\n",
        "[S]\nA=1",            // no final line break
        "[S]\r\nA=1\nB=2\r\n", // each line keeps its own break
    };
    for (const char* text : texts) {
        TIniFile ini(QString{});
        ini.LoadFromText(QString::fromUtf8(text));
        EXPECT_EQ(ini.ToText(), QString::fromUtf8(text)) << text;
    }
    TIniFile unterminated(QString{});
    unterminated.LoadFromText(QStringLiteral("[S]\r\nA=1"));
    unterminated.WriteString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_EQ(unterminated.ToText(), QStringLiteral("[S]\r\nA=1\r\nB=2\r\n"));

    TIniFile ini(QString{});
    ini.LoadFromText(
        QStringLiteral("top=0\r\n[S]\r\n  A = \"1\" \r\n# c=2\r\n=x\r\n[ s ]\r\nA=2\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("a"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")), QStringList{QStringLiteral("A")});
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("S")}); // "[ s ]" is the same one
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
    const std::optional<platform::FileStamp> before = platform::fileStamp(path.toStdString());
    ASSERT_TRUE(before);
    TIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    ini.WriteInteger(QStringLiteral("SETTINGS"), QStringLiteral("ResetAfter"), 5);
    EXPECT_TRUE(ini.Save());
    EXPECT_EQ(platform::fileStamp(path.toStdString())->inode, before->inode);
}

// A value that begins with U+FEFF (it can come from a miner's page) is text,
// not a byte-order mark: it reads back the same after a save.
TEST(IniFile, ValueLedByZeroWidthNoBreakSpaceReadsBack) {
    const QString value = QString(2, QChar(0xFEFF)) + QStringLiteral("GPU0 30.1 MH/s");
    TIniFile ini(QString{});
    ini.WriteString(QStringLiteral("LOG_DATA"), QStringLiteral("LastMinerLine_1"), value);
    TIniFile again(QString{});
    again.LoadFromBytes(ini.ToBytes());
    EXPECT_EQ(again.ReadString(QStringLiteral("LOG_DATA"), QStringLiteral("LastMinerLine_1"), {}),
              value);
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

QByteArray cp1251(const char* aUtf8) {
    return testsupport::Cp1251FromUtf8(QByteArray(aUtf8));
}

// A config.ini from a Windows install keeps its code page: after a save
// every line the program did not write is the same, byte for byte.
TEST(IniFile, Windows1251FileSurvivesASaveByteForByte) {
    TTempDir dir;
    const QByteArray before = cp1251("; Риг №7 — настроен вручную\r\n"
                                     "[SETTINGS]\r\n"
                                     "ResetAfter=3\r\n"
                                     "Note=Ферма «Север», ящик 2\r\n"
                                     "; ниже не трогать\n"
                                     "ClaymoreAddr=10.0.0.5\r\n"
                                     "[EXPORT_WD_INFO]\r\n"
                                     "ServiceLogin=Пётр");
    dir.Write("config.ini", before);
    TIniFile ini(dir.File("config.ini"));
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString("SETTINGS", "Note", ""), QStringLiteral("Ферма «Север», ящик 2"));
    EXPECT_EQ(ini.ReadString("EXPORT_WD_INFO", "ServiceLogin", ""), QStringLiteral("Пётр"));

    ini.WriteInteger("SETTINGS", "ResetAfter", 5);
    ini.WriteString("EXPORT_WD_INFO", "WDHash", "0123abcd");
    ASSERT_TRUE(ini.Save());
    const QByteArray after = dir.Read("config.ini");
    EXPECT_EQ(after, QByteArray(before)
                         .replace("ResetAfter=3", "ResetAfter=5")
                         .append("\r\nWDHash=0123abcd\r\n"))
        << after.toStdString();

    // The bytes read back the same way after the save.
    TIniFile again(dir.File("config.ini"));
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.ReadString("SETTINGS", "Note", ""), QStringLiteral("Ферма «Север», ящик 2"));
    EXPECT_EQ(again.ReadInteger("SETTINGS", "ResetAfter", 0), 5);
}

TEST(IniFile, ValuesThatAreNotUtf8ReadAsWindows1251) {
    QByteArray all;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0x98) // the one byte the code page leaves undefined
            all += static_cast<char>(b);
    TIniFile ini(QString{});
    ini.LoadFromBytes("[S]\nAll=" + all + "\nUtf8=" + QByteArray("Зависла ОС.") + "\n");
    EXPECT_EQ(ini.ReadString("S", "All", "").toUtf8(), testsupport::Utf8FromCp1251(all));
    EXPECT_EQ(ini.ReadString("S", "Utf8", ""), QStringLiteral("Зависла ОС."));
}

} // namespace
