/*
 * Turns the table returned by SettingsSchema() into two texts, one in Markdown and one in roff,
 * and can put the roff text into an existing manual page. Both generators first collect the opt-in
 * keys and the section names, then go through the whole table again for each section, so a
 * section's keys need not stand together in the table. The table supplies keys, defaults and
 * descriptions, while the introductions are fixed text here. The markers written around the roff
 * section are the ones searched for when a page is updated, so an updated page can be updated
 * again.
 */
#include "rig/SettingsReference.h"

#include "rig/Settings.h"

#include <QStringList>

namespace {

// Both markers start with .\" once the C++ escapes are read, which roff takes as a comment, so
// they never show in the printed page. A page that carries a different wording is not recognised
// by WithSettingsReference.
const QString kManBegin = QStringLiteral(".\\\" BEGIN SETTINGS REFERENCE");
const QString kManEnd = QStringLiteral(".\\\" END SETTINGS REFERENCE");

// A number always gives at least one digit, so an empty result can only come from a text setting.
// Both generators test for that and print a word in its place.
QString DefaultText(const TSettingDef& aDef) {
    return aDef.Text ? aDef.DefaultText : QString::number(aDef.DefaultNumber);
}

// A switch counts as on only at exactly 1, so a default of 0, or any other number but 1, makes it
// opt-in. Settings that are not switches never qualify.
bool OptIn(const TSettingDef& aDef) {
    return aDef.Switch && aDef.DefaultNumber != 1;
}

QStringList OptInKeys() {
    QStringList keys;
    for (const TSettingDef& def : SettingsSchema())
        if (OptIn(def))
            keys << def.Key;
    return keys;
}

// Sections in the order their first key is read.
QStringList Sections() {
    // A section that comes back later in the table is not added twice: keys in sections A, B, A
    // give A, B.
    QStringList sections;
    for (const TSettingDef& def : SettingsSchema())
        if (!sections.contains(def.Section))
            sections << def.Section;
    return sections;
}

// A bare pipe would end the table cell, even between backticks, so a|b becomes a\|b. The
// replacement works on a copy because replace() changes its string in place.
QString MarkdownCell(const QString& aText) {
    return QString(aText).replace(u'|', QStringLiteral("\\|"));
}

// Text for roff: backslashes and minus signs escaped, no line starting a request.
QString Roff(const QString& aText) {
    // Backslashes must go first: the second step adds backslashes of its own, which the first
    // would otherwise turn into \e. So a\b-c becomes a\eb\-c.
    QString out =
        QString(aText).replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
    // The zero-width \& keeps a leading dot or apostrophe from being read as a request. It is
    // added after the escaping so that its own backslash survives.
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

} // namespace

QString SettingsReferenceMarkdown() {
    QStringList md;
    // Empty strings become blank lines when the list is joined. The final arg() binds only to the
    // last literal; joining its keys with backticks and a comma turns A and B into `A`, `B`.
    md << QStringLiteral("# Configuration reference") << QString()
       << QStringLiteral("<!-- Made from the settings table (src/rig/Settings.cpp) by")
       << QStringLiteral("     build/tools/vartek_config_reference; a test fails when this file "
                         "and the table differ. -->")
       << QString()
       << QStringLiteral("`config.ini` holds every setting. It lives in the program's data folder "
                         "(the first line of the event log names it; the service's is "
                         "`/var/lib/vartek`). It is an INI file with the sections below; the "
                         "program reads it at start, and the window's controls write their key "
                         "the moment they change. After editing it by hand, restart the program "
                         "(`systemctl restart vartek` for the service).")
       << QString()
       << QStringLiteral("- A key that is missing, or a number that is not a whole number "
                         "(decimal, or hexadecimal with `0x`), reads as its default.")
       << QStringLiteral("- A switch is on when it is exactly `1`.")
       << QStringLiteral(
              "- A value outside what the watchdog takes is refused: the program says so "
              "in red and keeps the last valid value, or the default.")
       << QStringLiteral("- Keys the program does not know, and comments, are kept byte for byte; "
                         "a file in the Windows-1251 code page stays in it.")
       << QString()
       << QStringLiteral("Opt-in (off until set to `1`): `%1`.")
              .arg(OptInKeys().join(QStringLiteral("`, `")));
    for (const QString& section : Sections()) {
        md << QString() << QStringLiteral("## [%1]").arg(section) << QString()
           << QStringLiteral("| Key | Default | Values | Meaning |")
           << QStringLiteral("|---|---|---|---|");
        // Scanning the full table for every section keeps the rows in table order within their
        // section.
        for (const TSettingDef& def : SettingsSchema()) {
            if (def.Section != section)
                continue;
            const QString value = DefaultText(def);
            // One arg() call fills all five places in a single pass, so a percent sign with a
            // digit inside a description is not taken for a placeholder, as it could be with
            // chained calls. An empty default is shown without backticks to set it apart from a
            // literal value.
            md << QStringLiteral("| `%1` | %2 | %3 | %4%5 |")
                      .arg(def.Key,
                           value.isEmpty() ? QStringLiteral("(empty)")
                                           : QStringLiteral("`%1`").arg(MarkdownCell(value)),
                           MarkdownCell(QString::fromUtf8(def.Doc.Values)),
                           MarkdownCell(QString::fromUtf8(def.Doc.Meaning)),
                           OptIn(def) ? QStringLiteral(" Opt-in.") : QString());
        }
    }
    return md.join(u'\n') + u'\n';
}

QString SettingsReferenceManSection() {
    QStringList man;
    // Fixed lines do not pass through Roff(), so they carry their escapes by hand, and each
    // request has to start its own line. In the opt-in list \% stops roff from hyphenating a key;
    // it is added after Roff(), which would have escaped its backslash. The prefix serves the
    // first key and the replacement the others: A, B becomes \%A, \%B.
    man << kManBegin
        << QStringLiteral(".\\\" Made from the settings table by vartek_config_reference.")
        << QStringLiteral(".SH НАСТРОЙКИ") << QStringLiteral("Все настройки хранятся в")
        << QStringLiteral(".I config.ini")
        << QStringLiteral("в папке данных программы (у службы \\- в")
        << QStringLiteral(".IR /var/lib/vartek ).")
        << QStringLiteral("Программа читает файл при запуске; после правки вручную её нужно "
                          "перезапустить. Отсутствующий ключ или не число читается как значение "
                          "по умолчанию; переключатель включён, только если равен 1. Значение, "
                          "которое сторож не примет, отвергается: программа пишет об этом "
                          "красным и оставляет прежнее.")
        << QStringLiteral(".PP")
        << QStringLiteral("Включаются только вручную (по умолчанию 0): %1.")
               .arg(QStringLiteral("\\%") +
                    Roff(OptInKeys().join(QStringLiteral(", ")))
                        .replace(QStringLiteral(", "), QStringLiteral(", \\%")));
    for (const QString& section : Sections()) {
        man << QStringLiteral(".SS [%1]").arg(section);
        for (const TSettingDef& def : SettingsSchema()) {
            if (def.Section != section)
                continue;
            const QString value = DefaultText(def);
            // The .TP request takes the next output line as the tag and what follows as the
            // indented body, so these three entries must stay in this order. The meaning opens the
            // body line, where Roff() guards against a leading dot.
            man << QStringLiteral(".TP") << QStringLiteral(".B %1").arg(def.Key)
                << QStringLiteral("%1 Значения: %2. По умолчанию: %3.")
                       .arg(Roff(QString::fromUtf8(def.Doc.MeaningRu)),
                            Roff(QString::fromUtf8(def.Doc.ValuesRu)),
                            value.isEmpty() ? QStringLiteral("пусто") : Roff(value));
        }
    }
    man << kManEnd;
    return man.join(u'\n') + u'\n';
}

QString WithSettingsReference(const QString& aManPage) {
    const qsizetype begin = aManPage.indexOf(kManBegin);
    const qsizetype end = aManPage.indexOf(kManEnd);
    // The second test also catches a missing end marker: with begin at 40 and end at -1 the page
    // is rejected, not cut short.
    if (begin < 0 || end < begin)
        return QString();
    // The new section brings its own final newline, so the one after the old end marker is
    // skipped; otherwise every update would add a blank line. When the marker ends the page
    // without a newline, the tail is empty.
    const qsizetype afterEnd = aManPage.indexOf(u'\n', end);
    const QString tail = afterEnd < 0 ? QString() : aManPage.mid(afterEnd + 1);
    return aManPage.left(begin) + SettingsReferenceManSection() + tail;
}
