#include "journal/JournalTable.h"

#include "core/IniFile.h"
#include "journal/Journal.h"
#include "journal/RebootLoop.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace {

constexpr int cMaxRuns = 24 * 60 * 60; // as many as a day has seconds

QString printable(const QString& aText) {
    QString out = aText;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    return out;
}

QString cell(const TIniFile& aDay, const char* aPrefix, int aRun) {
    const QString value =
        aDay.ReadString(cLogSection, QLatin1String(aPrefix) + QString::number(aRun), QString());
    return value.isEmpty() ? QStringLiteral("-") : printable(value);
}

} // namespace

QString JournalTableText(const TIniFile& aDay, const QString& aTitle) {
    const int runs =
        std::clamp(aDay.ReadInteger(cLogSection, QStringLiteral("StartCount"), 0), 0, cMaxRuns);
    QString text = aTitle + u'\n';
    if (runs == 0)
        return text + QStringLiteral("Запусков за этот день не записано.\n");
    text += QStringLiteral("Запусков: %1\n\n").arg(runs);

    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("№"), QStringLiteral("Начало"), QStringLiteral("Длительность"),
                    QStringLiteral("AMD"), QStringLiteral("NVIDIA"), QStringLiteral("Причина"),
                    QStringLiteral("Строка майнера")});
    for (int n = 1; n <= runs; ++n)
        rows.push_back({QString::number(n), cell(aDay, "StartTime_", n),
                        cell(aDay, "DurationOfWork_", n), cell(aDay, "AMD_CARDS_COUNT_", n),
                        cell(aDay, "NVIDIA_CARDS_COUNT_", n), cell(aDay, "RebootReson_", n),
                        cell(aDay, "LastMinerLine_", n)});

    // The long free texts come last, so the short columns stay aligned
    // whatever their length.
    const int columns = int(rows.front().size());
    std::vector<int> width(columns, 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < columns; ++c)
            width[c] = std::max(width[c], int(row[c].size()));
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < columns; ++c) {
            const bool last = c == columns - 1;
            line += last ? row[c] : row[c].leftJustified(width[c]) + QStringLiteral("  ");
        }
        text += line + u'\n';
    }
    return text + JournalRunNotesText(aDay, runs);
}
