#include "journal/Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int cSecsPerDay = 24 * 60 * 60;
// A day cannot hold more starts than it has seconds; a larger count is a
// damaged file and must not make every call loop for ages.
constexpr int cMaxStartsCount = cSecsPerDay;

QString key(const char* aPrefix, int aRun) {
    return QLatin1String(aPrefix) + QString::number(aRun);
}

QString logFilePath(const QString& aDir, const QDate& aDate) {
    return QDir(aDir).filePath(LogFileName(aDate));
}

int readStartsCount(const TIniFile& aIni) {
    return std::clamp(aIni.ReadInteger(cLogSection, QStringLiteral("StartCount"), 0), 0,
                      cMaxStartsCount);
}

void newRun(TIniFile& aIni, int aRun, int aNowSecs) {
    aIni.WriteInteger(cLogSection, QStringLiteral("StartCount"), aRun + 1);
    if (aRun > 0) {
        int start = ParseLogTime(aIni.ReadString(cLogSection, key("StartTime_", aRun), {}));
        if (start < 0)
            start = aNowSecs;
        // A clock that went back since the start (no clock battery, network
        // time not yet set) gives no real duration: record none.
        aIni.WriteString(cLogSection, key("DurationOfWork_", aRun),
                         LogTimeText(std::max(0, aNowSecs - start)));
        // No reason: the run froze, unless the normal close path ended it.
        if (aIni.ReadString(cLogSection, key("RebootReson_", aRun), {}).isEmpty()) {
            const bool closed =
                !aIni.ReadString(cLogSection, key("ClosedByOwner_", aRun), {}).isEmpty();
            aIni.WriteString(cLogSection, key("RebootReson_", aRun),
                             closed ? cClosedByOwnerReson : cFrozenReson);
        }
    }
    aIni.WriteString(cLogSection, key("spl_", aRun), cLogSeparator);
    aIni.WriteString(cLogSection, key("StartTime_", aRun + 1), LogTimeText(aNowSecs));
}

// The heartbeat runs again: what the run recorded led to no reboot. It goes
// into the run's note, so that the next start judges the run afresh.
void withdrawReson(TIniFile& aIni, int aRun, int aNowSecs) {
    const QString resonKey = key("RebootReson_", aRun);
    const QString reson = aIni.ReadString(cLogSection, resonKey, {});
    if (aRun < 1 || reson.isEmpty())
        return;
    const QString lineKey = key("LastMinerLine_", aRun);
    const QString line = aIni.ReadString(cLogSection, lineKey, {});
    const QString noteKey = cWithdrawnResonKey + QString::number(aRun);
    aIni.WriteString(
        cLogSection, noteKey,
        AddWithdrawnReson(aIni.ReadString(cLogSection, noteKey, {}), aNowSecs, reson, line));
    aIni.WriteString(cLogSection, resonKey, QString());
    if (!line.isEmpty())
        aIni.WriteString(cLogSection, lineKey, QString());
}

void applyOperation(TIniFile& aIni, int aRun, int aOperId, const QString& aRebootReson,
                    int aNowSecs) {
    const char* prefix = nullptr;
    switch (aOperId) {
    case loNewRun:
        newRun(aIni, aRun, aNowSecs);
        return;
    case loClearUsbReson: {
        const QString resonKey = key("RebootReson_", aRun);
        if (aRun >= 1 && aIni.ReadString(cLogSection, resonKey, aRebootReson) == cUsbDriverReson)
            aIni.WriteString(cLogSection, resonKey, QString());
        return;
    }
    case loWithdrawReson:
        withdrawReson(aIni, aRun, aNowSecs);
        return;
    case loRebootReson:
        prefix = "RebootReson_";
        break;
    case loLastMinerLine:
        prefix = "LastMinerLine_";
        break;
    case loAmdCardsCount:
        prefix = "AMD_CARDS_COUNT_";
        break;
    case loNvidiaCardsCount:
        prefix = "NVIDIA_CARDS_COUNT_";
        break;
    case loMinerRestart:
        prefix = "MinerRestart_";
        break;
    case loRebootLoop:
        prefix = "RebootLoop_";
        break;
    case loClosedByOwner:
        prefix = "ClosedByOwner_";
        break;
    default:
        return;
    }
    if (aRun >= 1)
        aIni.WriteString(cLogSection, key(prefix, aRun), aRebootReson);
}

// Runs up to aStartCount that have their start time, in order. The count
// alone is not trusted: a hand-edited StartCount near the cap would have
// every call (one a second) build tens of thousands of entries.
std::vector<int> recordedRuns(const TIniFile& aIni, int aStartCount) {
    static const QString prefix = QStringLiteral("StartTime_");
    std::vector<int> runs;
    for (const QString& k : aIni.ReadSection(cLogSection)) {
        if (!k.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(k).mid(prefix.size());
        if (digits.isEmpty() || digits.front() == u'0' ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (ok && n <= aStartCount)
            runs.push_back(n);
    }
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    return runs;
}

TLogsColl readLogs(const TIniFile& aIni, const std::vector<int>& aRuns,
                   const QString& aJournalDate) {
    const QString zero = QStringLiteral("0:00:00");
    TLogsColl list;
    list.reserve(aRuns.size());
    for (const int n : aRuns) {
        TLogItem item;
        item.LogLineNum = n;
        item.LogStartTime = aJournalDate + QLatin1Char(' ') +
                            aIni.ReadString(cLogSection, key("StartTime_", n + 1), zero);
        item.LogDurationOfWork = aIni.ReadString(cLogSection, key("DurationOfWork_", n), zero);
        item.LogRebootReson = aIni.ReadString(cLogSection, key("RebootReson_", n), {});
        item.LogLastMinerLine = aIni.ReadString(cLogSection, key("LastMinerLine_", n), {});
        item.LogClosedByOwner =
            !aIni.ReadString(cLogSection, key("ClosedByOwner_", n), {}).isEmpty();
        list.push_back(std::move(item));
    }
    return list;
}

void addError(QString& aErrors, const QString& aError) {
    if (!aErrors.isEmpty())
        aErrors += QStringLiteral("; ");
    aErrors += aError;
}

} // namespace

QString LogDateText(const QDate& aDate) {
    return aDate.toString(QStringLiteral("dd.MM.yyyy"));
}

QString LogFileName(const QDate& aDate) {
    return LogDateText(aDate) + QStringLiteral(".ini");
}

QString JournalDate(const QString& aDateText) {
    if (aDateText.size() != 10)
        return cUnknownJournalDate;
    return aDateText.mid(6, 4) + QLatin1Char('-') + aDateText.mid(3, 2) + QLatin1Char('-') +
           aDateText.left(2);
}

QString AddWithdrawnReson(const QString& aNote, int aNowSecs, const QString& aReson,
                          const QString& aMinerLine) {
    static const QString separator = QStringLiteral(" | ");
    static const QRegularExpression dropped(QStringLiteral("^\\(\\+(\\d{1,9})\\) "));
    // An entry never holds the separator, so the note splits back into its
    // entries whatever a miner's page put into its line.
    const auto clean = [](QString aText) { return aText.replace(u'|', u'/').simplified(); };
    QString entry = LogTimeText(aNowSecs) + QLatin1Char(' ') + clean(aReson);
    if (!aMinerLine.isEmpty())
        entry += QStringLiteral(" (%1)").arg(clean(aMinerLine));

    QString rest = aNote;
    long long gone = 0;
    const QRegularExpressionMatch m = dropped.match(rest);
    if (m.hasMatch()) {
        gone = m.captured(1).toLongLong();
        rest = rest.mid(m.capturedLength());
    }
    QStringList entries = rest.split(separator, Qt::SkipEmptyParts);
    entries << entry;
    while (entries.size() > cMaxWithdrawnEntries) {
        entries.removeFirst();
        ++gone;
    }
    const QString kept = entries.join(separator);
    return gone > 0 ? QStringLiteral("(+%1) %2").arg(gone).arg(kept) : kept;
}

QString LogTimeText(int aSecs) {
    const int s = std::clamp(aSecs, 0, cSecsPerDay - 1);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

int ParseLogTime(const QString& aText) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = re.match(aText.trimmed());
    if (!m.hasMatch())
        return -1;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).toInt();
    if (h > 23 || min > 59 || s > 59)
        return -1;
    return (h * 60 + min) * 60 + s;
}

TMakeLogResult MakeLog(const QString& aDir, const QDateTime& aNow, int aOperId,
                       const QString& aRebootReson) {
    return TJournalDay().MakeLog(aDir, aNow, aOperId, aRebootReson);
}

bool DayFileUnchanged(const std::optional<platform::FileStamp>& aRead,
                      const std::optional<platform::FileStamp>& aNow) {
    if (!aRead || !aNow)
        return false;
    const platform::FileStamp& a = *aRead;
    const platform::FileStamp& b = *aNow;
    // A file stamped within a tick of the file times after a write may be
    // written again unseen. (A clock set back since makes the file look that
    // fresh too: it is read every time until the clock catches up.)
    const bool settled = std::max(a.modifiedNs, a.changedNs) < a.takenNs - cDayFileSettleNs;
    return settled && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

TJournalDay::TJournalDay(TStampOf aStampOf) : FStampOf(std::move(aStampOf)) {}

void TJournalDay::Read(const QString& aPath, const QDate& aDay,
                       const std::optional<platform::FileStamp>& aStamp, QString& aErrors) {
    FPath = aPath;
    FIni = TIniFile(aPath);
    QString error;
    if (FIni.Load(&error))
        FStamp = aStamp;
    else {
        FStamp.reset();
        addError(aErrors, QStringLiteral("%1 не читается (%2)").arg(FIni.FileName(), error));
    }
    ++FFileReads;
    // A StartCount beyond the runs the file records counts as the last
    // recorded run, so a new run follows it without a gap.
    FRuns = recordedRuns(FIni, readStartsCount(FIni));
    FLogs = readLogs(FIni, FRuns, JournalDate(LogDateText(aDay)));
}

TMakeLogResult TJournalDay::MakeLog(const QString& aDir, const QDateTime& aNow, int aOperId,
                                    const QString& aRebootReson) {
    TMakeLogResult result;
    const QDate today = aNow.date();
    const QString path = logFilePath(aDir, today);
    // Stamped before it is read: a change in between shows at the next call.
    const std::optional<platform::FileStamp> stamp =
        FStampOf(QFile::encodeName(path).toStdString());
    if (path != FPath || !DayFileUnchanged(FStamp, stamp))
        Read(path, today, stamp, result.Error);

    const int run = FRuns.empty() ? 0 : FRuns.back();
    result.StartsCount = run;
    applyOperation(FIni, run, aOperId, aRebootReson, aNow.time().msecsSinceStartOfDay() / 1000);
    if (FIni.Modified()) {
        // What is on disk now, saved or not, is read at the next call.
        FStamp.reset();
        QString error;
        result.Saved = FIni.Save(&error);
        result.SaveFailed = !result.Saved;
        if (result.SaveFailed)
            addError(result.Error, QStringLiteral("%1: %2").arg(FIni.FileName(), error));
        FLogs = readLogs(FIni, FRuns, JournalDate(LogDateText(today)));
    }
    result.LogsList = FLogs;
    return result;
}

TCheckLogFileResult CheckLogFile(const QString& aDir, const QDate& aToday) {
    TCheckLogFileResult result;
    const QString path = logFilePath(aDir, aToday);
    if (QFileInfo::exists(path))
        return result;
    TIniFile ini(path);
    ini.WriteInteger(cLogSection, QStringLiteral("StartCount"), 1);
    ini.WriteString(cLogSection, QStringLiteral("spl_0"), cLogSeparator);
    ini.WriteString(cLogSection, QStringLiteral("StartTime_1"), LogTimeText(1));
    QString error;
    if (ini.Save(&error)) {
        result.Created = true;
    } else {
        result.SaveFailed = true;
        result.Error = QStringLiteral("%1: %2").arg(path, error);
    }
    return result;
}
