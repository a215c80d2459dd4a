// The command line and the choice of the files' folder, as plain decisions.
#include "rig/CommandLine.h"
#include "rig/DataFolder.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TCommandLine parse(std::initializer_list<const char*> aArgs) {
    QStringList args{QStringLiteral("vartek")};
    for (const char* a : aArgs)
        args << QString::fromUtf8(a);
    return ParseCommandLine(args);
}

TEST(CommandLineTest, Accepted) {
    struct Case {
        std::initializer_list<const char*> Args;
        TCommandAction Action;
        bool Headless;
        const char* Dir;
        QDate Date;
    };
    const Case cases[] = {
        {{}, TCommandAction::Run, false, "", {}},
        {{"--headless"}, TCommandAction::Run, true, "", {}},
        {{"--headless", "--dir", "/var/lib/vartek"},
         TCommandAction::Run,
         true,
         "/var/lib/vartek",
         {}},
        {{"--dir=rig files"}, TCommandAction::Run, false, "rig files", {}},
        {{"-dir", "x"}, TCommandAction::Run, false, "x", {}},
        {{"--help"}, TCommandAction::Help, false, "", {}},
        {{"-h"}, TCommandAction::Help, false, "", {}},
        {{"-?"}, TCommandAction::Help, false, "", {}},
        {{"--version"}, TCommandAction::Version, false, "", {}},
        {{"-v"}, TCommandAction::Version, false, "", {}},
        {{"--version", "--help"}, TCommandAction::Help, false, "", {}},
        {{"--journal"}, TCommandAction::Journal, false, "", {}},
        {{"--journal", "13.12.2024"}, TCommandAction::Journal, false, "", QDate(2024, 12, 13)},
        {{"--journal=1.2.2025"}, TCommandAction::Journal, false, "", QDate(2025, 2, 1)},
        {{"13.12.2024", "--dir", "d", "--journal"},
         TCommandAction::Journal,
         false,
         "d",
         QDate(2024, 12, 13)},
        {{"--set-service-password", "--dir", "/srv"},
         TCommandAction::SetServicePassword,
         false,
         "/srv",
         {}},
        {{"--set-webhook-url", "--dir", "/srv"}, TCommandAction::SetWebhookUrl, false, "/srv", {}},
    };
    for (const Case& c : cases) {
        const TCommandLine cl = parse(c.Args);
        QStringList shown;
        for (const char* a : c.Args)
            shown << a;
        SCOPED_TRACE(shown.join(' ').toStdString() + " -> " + cl.Message.toStdString());
        EXPECT_EQ(cl.Action, c.Action);
        EXPECT_EQ(cl.Headless, c.Headless);
        EXPECT_EQ(cl.Dir, QString::fromUtf8(c.Dir));
        EXPECT_EQ(cl.JournalDate, c.Date);
    }
}

TEST(CommandLineTest, RefusedWithAMessageThatNamesTheFault) {
    struct Case {
        std::initializer_list<const char*> Args;
        const char* MessagePart;
    };
    const Case cases[] = {
        {{"--bogus"}, "Неизвестный параметр: --bogus."},
        {{"-platform", "offscreen"}, "Неизвестный параметр: -platform."},
        {{"--bogus=1", "-x"}, "Неизвестные параметры: --bogus, -x."},
        {{"--dir"}, "После --dir не указана папка."},
        {{"--dir", ""}, "После --dir не указана папка."},
        {{"--dir", "--headless"}, "После --dir не указана папка."},
        {{"--dir", "a", "--dir", "b"}, "--dir задан больше одного раза"},
        {{"stray"}, "Лишний аргумент: stray."},
        {{"--journal", "13.12.2024", "14.12.2024"}, "Лишний аргумент: 14.12.2024."},
        {{"--journal", "2024-12-13"}, "ДД.ММ.ГГГГ, а не «2024-12-13»"},
        {{"--journal", "31.02.2024"}, "ДД.ММ.ГГГГ"},
        {{"--journal", "--set-service-password"}, "нельзя задать вместе"},
        {{"--set-webhook-url", "--set-service-password"}, "нельзя задать вместе"},
        {{"--headless=yes"}, "Параметр --headless не принимает значения."},
    };
    for (const Case& c : cases) {
        const TCommandLine cl = parse(c.Args);
        EXPECT_EQ(cl.Action, TCommandAction::Error) << c.MessagePart;
        EXPECT_TRUE(cl.Message.contains(QString::fromUtf8(c.MessagePart)))
            << cl.Message.toStdString();
    }
}

TEST(CommandLineTest, HelpNamesEveryOptionAndTheExitCodes) {
    const QString help = CommandLineHelp(QStringLiteral("vartek"));
    for (const char* option :
         {"--help", "--version", "--headless", "--dir ПАПКА", "--journal [ДД.ММ.ГГГГ]",
          "--set-service-password", "--set-webhook-url", "2 — ошибка"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
    EXPECT_TRUE(help.startsWith(QStringLiteral("Использование: vartek [параметры]\n")));
    EXPECT_EQ(ProgramVersionText(), QStringLiteral("Vartek Korda 4.5"));
}

TEST(DataFolderTest, ChoosesByWhereTheProgramRuns) {
    struct Case {
        const char* Name;
        TDataFolderInputs In;
        QString Path;
        TDataFolderSource Source;
    };
    const QString home = QStringLiteral("/home/rig/.local/share");
    // "/" here, "C:/" on Windows: an absolute --dir on either system.
    const QString root = QDir::rootPath();
    const Case cases[] = {
        {"own folder",
         {{}, "/tmp", "/home/rig/vartek", false, true, home},
         "/home/rig/vartek",
         TDataFolderSource::BesideExecutable},
        {"installed",
         {{}, "/tmp", "/usr/bin", true, false, home},
         "/home/rig/.local/share/vartek",
         TDataFolderSource::UserData},
        {"installed, run by root who can write there",
         {{}, "/", "/usr/bin", true, true, "/root/.local/share"},
         "/root/.local/share/vartek",
         TDataFolderSource::UserData},
        {"a copy the user cannot write",
         {{}, "/tmp", "/opt/vartek", false, false, home},
         "/home/rig/.local/share/vartek",
         TDataFolderSource::UserData},
        {"no home at all",
         {{}, "/tmp", "/usr/bin", true, false, {}},
         "/usr/bin",
         TDataFolderSource::BesideExecutable},
        {"--dir absolute",
         {root + "var/lib/vartek/", "/tmp", "/usr/bin", true, false, home},
         root + "var/lib/vartek",
         TDataFolderSource::CommandLine},
        {"--dir relative",
         {"rigs/../rig1", "/home/rig", "/usr/bin", true, false, home},
         "/home/rig/rig1",
         TDataFolderSource::CommandLine},
    };
    for (const Case& c : cases) {
        const TDataFolder folder = ChooseDataFolder(c.In);
        EXPECT_EQ(folder.Path, c.Path) << c.Name;
        EXPECT_EQ(folder.Source, c.Source) << c.Name;
    }
    EXPECT_EQ(DataFolderLogLine({"/var/lib/vartek", TDataFolderSource::CommandLine}),
              "Папка настроек и журналов: /var/lib/vartek (задана параметром --dir)");
}

} // namespace
