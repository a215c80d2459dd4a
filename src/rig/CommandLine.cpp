#include "rig/CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>

#ifndef VARTEK_VERSION
#define VARTEK_VERSION "4.5"
#endif

namespace {

struct TOptionSpec {
    QStringList Names;
    QString ValueName; // empty: a switch
    QString Usage;     // how the option is written in the help
    QString Description;
};

// One table drives both the parser and the help text.
const std::vector<TOptionSpec>& optionTable() {
    static const std::vector<TOptionSpec> table = {
        {{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
         {},
         QStringLiteral("-h, --help"),
         QStringLiteral("показать эту справку и выйти")},
        {{QStringLiteral("v"), QStringLiteral("version")},
         {},
         QStringLiteral("-v, --version"),
         QStringLiteral("показать версию и выйти")},
        {{QStringLiteral("headless")},
         {},
         QStringLiteral("--headless"),
         QStringLiteral("работать без окна, даже если есть экран; журнал событий идёт на "
                        "стандартный вывод")},
        {{QStringLiteral("dir")},
         QStringLiteral("папка"),
         QStringLiteral("--dir ПАПКА"),
         QStringLiteral("папка config.ini и дневных журналов перезагрузок (создаётся, если её "
                        "нет)")},
        {{QStringLiteral("journal")},
         {},
         QStringLiteral("--journal [ДД.ММ.ГГГГ]"),
         QStringLiteral("напечатать журнал перезагрузок за день (по умолчанию за сегодня) и "
                        "выйти")},
        {{QStringLiteral("set-service-password")},
         {},
         QStringLiteral("--set-service-password"),
         QStringLiteral("прочитать пароль сервиса статистики со стандартного ввода, сохранить "
                        "его в защищённом виде и выйти")},
        {{QStringLiteral("set-webhook-url")},
         {},
         QStringLiteral("--set-webhook-url"),
         QStringLiteral("прочитать адрес получателя уведомлений со стандартного ввода, сохранить "
                        "его в защищённом виде и выйти")},
    };
    return table;
}

TCommandLine refused(const QString& aMessage) {
    TCommandLine result;
    result.Action = TCommandAction::Error;
    result.Message = aMessage;
    return result;
}

// "--journal=13.12.2024" means the same as "--journal 13.12.2024"; the
// parser only knows switches and options that always take a value.
QStringList splitJournalValue(const QStringList& aArguments) {
    static const QRegularExpression journalWithValue(QStringLiteral("^(--?journal)=(.*)$"));
    QStringList out;
    for (const QString& arg : aArguments) {
        const QRegularExpressionMatch m = journalWithValue.match(arg);
        if (m.hasMatch())
            out << m.captured(1) << m.captured(2);
        else
            out << arg;
    }
    return out;
}

// An option's name without its dashes and value: "--dir=x" -> "dir".
QString writtenName(const QString& aArgument) {
    QString bare = aArgument.section(u'=', 0, 0);
    while (bare.startsWith(u'-'))
        bare.remove(0, 1);
    return bare;
}

// The unknown option as the user wrote it.
QString writtenAs(const QStringList& aArguments, const QString& aName) {
    for (const QString& arg : aArguments.mid(1))
        if (arg.startsWith(u'-') && writtenName(arg) == aName)
            return arg.section(u'=', 0, 0);
    return (aName.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + aName;
}

QString parserFailure(const QCommandLineParser& aParser, const QStringList& aArguments) {
    const QStringList unknown = aParser.unknownOptionNames();
    if (unknown.isEmpty()) {
        const QString last = aArguments.isEmpty() ? QString() : aArguments.last();
        if (last == QLatin1String("--dir") || last == QLatin1String("-dir"))
            return QStringLiteral("После --dir не указана папка.");
        for (const QString& arg : aArguments.mid(1))
            if (arg.startsWith(u'-') && arg.contains(u'=') &&
                writtenName(arg) != QLatin1String("dir"))
                return QStringLiteral("Параметр %1 не принимает значения.")
                    .arg(arg.section(u'=', 0, 0));
        return QStringLiteral("Ошибка в командной строке: %1").arg(aParser.errorText());
    }
    QStringList written;
    for (const QString& name : unknown)
        written << writtenAs(aArguments, name);
    return (written.size() == 1 ? QStringLiteral("Неизвестный параметр: %1.")
                                : QStringLiteral("Неизвестные параметры: %1."))
        .arg(written.join(QStringLiteral(", ")));
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& aArguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TOptionSpec& lOption : optionTable())
        parser.addOption(QCommandLineOption(lOption.Names, lOption.Description, lOption.ValueName));

    const QStringList arguments = splitJournalValue(aArguments);
    if (!parser.parse(arguments))
        return refused(parserFailure(parser, arguments));

    const QStringList positional = parser.positionalArguments();
    const bool journal = parser.isSet(QStringLiteral("journal"));
    const bool password = parser.isSet(QStringLiteral("set-service-password"));
    const bool webhook = parser.isSet(QStringLiteral("set-webhook-url"));
    if (!journal && !positional.isEmpty())
        return refused(QStringLiteral("Лишний аргумент: %1.").arg(positional.first()));
    if (journal && positional.size() > 1)
        return refused(QStringLiteral("Лишний аргумент: %1.").arg(positional.at(1)));
    if (int(journal) + int(password) + int(webhook) > 1)
        return refused(QStringLiteral("Параметры --journal, --set-service-password и "
                                      "--set-webhook-url нельзя задать вместе."));

    TCommandLine result;
    const QStringList dirs = parser.values(QStringLiteral("dir"));
    if (dirs.size() > 1)
        return refused(QStringLiteral("Параметр --dir задан больше одного раза."));
    if (!dirs.isEmpty()) {
        // "--dir --headless" is a forgotten folder, not a folder named
        // "--headless" ("./-x" still names one).
        if (dirs.first().trimmed().isEmpty() || dirs.first().startsWith(u'-'))
            return refused(QStringLiteral("После --dir не указана папка."));
        result.Dir = dirs.first();
    }
    result.Headless = parser.isSet(QStringLiteral("headless"));

    if (parser.isSet(QStringLiteral("help"))) {
        result.Action = TCommandAction::Help;
    } else if (parser.isSet(QStringLiteral("version"))) {
        result.Action = TCommandAction::Version;
    } else if (journal) {
        result.Action = TCommandAction::Journal;
        if (!positional.isEmpty()) {
            // One or two digits for the day and the month, as people write dates.
            result.JournalDate = QDate::fromString(positional.first(), QStringLiteral("d.M.yyyy"));
            if (!result.JournalDate.isValid())
                return refused(QStringLiteral("Дата журнала должна иметь вид ДД.ММ.ГГГГ, а не "
                                              "«%1».")
                                   .arg(positional.first()));
        }
    } else if (password) {
        result.Action = TCommandAction::SetServicePassword;
    } else if (webhook) {
        result.Action = TCommandAction::SetWebhookUrl;
    }
    return result;
}

QString CommandLineHelp(const QString& aProgramName) {
    QString text =
        QStringLiteral("Использование: %1 [параметры]\n"
                       "Хост-программа USB-сторожа Vartek Korda: раз в секунду подаёт сторожу "
                       "сигнал жизни, пока риг здоров.\n"
                       "Без параметров работает с окном (или без него, если экрана нет).\n\n"
                       "Параметры:\n")
            .arg(aProgramName);
    int width = 0;
    for (const TOptionSpec& lOption : optionTable())
        width = std::max(width, int(lOption.Usage.size()));
    for (const TOptionSpec& lOption : optionTable())
        text += QStringLiteral("  %1  %2\n").arg(lOption.Usage, -width).arg(lOption.Description);
    text += QStringLiteral("\nКоды выхода: 0 — успешно, 1 — не удалось (в том числе папка уже "
                           "занята другой копией программы), 2 — ошибка в параметрах.\n");
    return text;
}

QString ProgramVersionText() {
    return QStringLiteral("Vartek Korda " VARTEK_VERSION);
}
