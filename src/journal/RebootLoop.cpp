/*
 * Judges from the journal whether the rig keeps rebooting for one cause. ReadJournalledRuns joins
 * yesterday's and today's day files into a list of ended runs, oldest first, each ended by the
 * start of the next. DecideRebootLoop walks that list back from its newest run, so it depends on
 * this order, and compares causes by the prefix of the reason text. JournalRunNotesText stands
 * apart from this and prints the optional notes of a loaded day file.
 */
#include "journal/RebootLoop.h"

#include "core/IniFile.h"
#include "journal/Journal.h"

#include <QDir>
#include <algorithm>

namespace {

constexpr int cMaxRunsPerDay = 24 * 60 * 60;

QString value(const TIniFile& aDay, const QString& aPrefix, int aRun) {
    return aDay.ReadString(cLogSection, aPrefix + QString::number(aRun), QString());
}

struct TDayRun {
    int Number = 0;
    QDateTime Start;
    QString Reason;
    bool ClosedByOwner = false;
    bool Closed = false; // a later start gave it its duration
};

// A day file that does not load gives no runs, the same as a day without starts. Runs without a
// start time are skipped, so Number can jump.
std::vector<TDayRun> readDay(const QString& aDir, const QDate& aDate) {
    TIniFile lDay(QDir(aDir).filePath(LogFileName(aDate)));
    std::vector<TDayRun> lRuns;
    if (!lDay.Load())
        return lRuns;
    const int lCount = std::clamp(lDay.ReadInteger(cLogSection, QStringLiteral("StartCount"), 0), 0,
                                  cMaxRunsPerDay);
    for (int n = 1; n <= lCount; ++n) {
        const QString lStart = value(lDay, QStringLiteral("StartTime_"), n);
        if (lStart.isEmpty())
            continue;
        TDayRun lRun;
        lRun.Number = n;
        const int lSecs = ParseLogTime(lStart);
        // A start that does not parse leaves Start invalid but keeps the run; DecideRebootLoop
        // then stops at the run before it, whose End is this start.
        if (lSecs >= 0)
            lRun.Start = QDateTime(aDate, QTime(0, 0).addSecs(lSecs));
        lRun.Reason = value(lDay, QStringLiteral("RebootReson_"), n);
        lRun.ClosedByOwner = !value(lDay, cClosedByOwnerKey, n).isEmpty();
        lRun.Closed = !value(lDay, QStringLiteral("DurationOfWork_"), n).isEmpty();
        lRuns.push_back(lRun);
    }
    return lRuns;
}

} // namespace

// Matches the beginning of the text, case included. An empty reason, a freeze or an owner's close
// falls through to Other, which DecideRebootLoop does not count as a loop.
TRebootCause CauseOfReason(const QString& aReason) {
    if (aReason.startsWith(QLatin1String("Internet.")))
        return TRebootCause::Internet;
    // "Miner." is the reason of the miners' APIs, which name the miner after it.
    if (aReason.startsWith(QLatin1String("Phoenix.")) ||
        aReason.startsWith(QLatin1String("Claymore")) ||
        aReason.startsWith(QLatin1String("Miner.")))
        return TRebootCause::Miner;
    if (aReason.startsWith(QLatin1String("GPU #")))
        return TRebootCause::Gpu;
    return TRebootCause::Other;
}

QString CauseName(TRebootCause aCause) {
    switch (aCause) {
    case TRebootCause::Internet:
        return QStringLiteral("Internet");
    case TRebootCause::Miner:
        return QStringLiteral("Phoenix");
    case TRebootCause::Gpu:
        return QStringLiteral("GPU");
    case TRebootCause::Other:
        break;
    }
    return QStringLiteral("Other");
}

std::vector<TJournalledRun> ReadJournalledRuns(const QString& aDir, const QDate& aToday) {
    std::vector<TDayRun> lYesterday = readDay(aDir, aToday.addDays(-1));
    const std::vector<TDayRun> lToday = readDay(aDir, aToday);
    // The day roll-over carries the run under way into the new file as run
    // 1, a second past midnight; yesterday's copy of it was never closed.
    const bool lCarried = !lToday.empty() && lToday.front().Number == 1 &&
                          lToday.front().Start == QDateTime(aToday, QTime(0, 0, 1));
    // Left in, yesterday's copy would be given an end at 0:00:01 and could count as a reboot that
    // did not happen.
    if (lCarried && !lYesterday.empty() && !lYesterday.back().Closed)
        lYesterday.pop_back();

    std::vector<TDayRun> lAll = std::move(lYesterday);
    lAll.insert(lAll.end(), lToday.begin(), lToday.end());
    std::vector<TJournalledRun> lRuns;
    // The last run has no following start and is left out: starts at 10:00, 10:20 and 10:45 give
    // two runs, ended at 10:20 and 10:45.
    for (std::size_t i = 0; i + 1 < lAll.size(); ++i)
        lRuns.push_back({lAll[i + 1].Start, lAll[i].Reason, lAll[i].ClosedByOwner});
    return lRuns;
}

std::optional<TRebootLoop> DecideRebootLoop(const std::vector<TJournalledRun>& aRuns,
                                            const QDateTime& aNow,
                                            const TRebootLoopPolicy& aPolicy) {
    // The check for an empty list also guards back() below.
    if (aPolicy.Limit <= 0 || aPolicy.Hours <= 0 || aRuns.empty())
        return std::nullopt;
    const QDateTime lSince = aNow.addSecs(-qint64(aPolicy.Hours) * 3600);
    const TRebootCause lCause = CauseOfReason(aRuns.back().Reason);
    if (lCause == TRebootCause::Other)
        return std::nullopt;
    int lReboots = 0;
    for (auto lRun = aRuns.rbegin(); lRun != aRuns.rend(); ++lRun) {
        // The first run that does not fit ends the count, as only an unbroken series is a loop.
        // With Hours 2, Limit 3 and now 12:00, Internet runs ended at 9:50, 10:10, 11:00 and 11:40
        // count three: 9:50 lies before 10:00, and 3 reaches the limit.
        if (lRun->ClosedByOwner || CauseOfReason(lRun->Reason) != lCause || !lRun->End.isValid() ||
            lRun->End < lSince || lRun->End > aNow)
            break;
        ++lReboots;
    }
    if (lReboots < aPolicy.Limit)
        return std::nullopt;
    return TRebootLoop{lCause, lReboots};
}

QString JournalRunNotesText(const TIniFile& aDay, int aRuns) {
    QString lText;
    const auto lNote = [&](int aRun, const QString& aWhat, QString aValue) {
        // A hand-edited file must not steer the terminal.
        for (QChar& c : aValue)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = u'?';
        // Keys a run lacks print nothing, so lText stays empty and the heading is left out when no
        // run has a note.
        if (!aValue.isEmpty())
            lText += QStringLiteral("%1  %2: %3\n").arg(aRun).arg(aWhat, aValue);
    };
    for (int n = 1; n <= std::clamp(aRuns, 0, cMaxRunsPerDay); ++n) {
        lNote(n, QStringLiteral("перезапуск майнера"), value(aDay, cMinerRestartKey, n));
        lNote(n, QStringLiteral("защита от циклических перезагрузок"),
              value(aDay, cRebootLoopKey, n));
        lNote(n, QStringLiteral("закрыта владельцем"), value(aDay, cClosedByOwnerKey, n));
        lNote(n, QStringLiteral("сняты после возобновления пинга"),
              value(aDay, cWithdrawnResonKey, n));
    }
    return lText.isEmpty() ? lText : QStringLiteral("\nЗаметки:\n") + lText;
}
