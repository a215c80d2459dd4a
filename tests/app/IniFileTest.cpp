#include "app/IniFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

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
