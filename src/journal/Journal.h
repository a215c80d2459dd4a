#pragma once
// The reboot journal: one INI file per day beside the executable, section
// LOG_DATA, one group of keys per start of the program that day. A call
// applies one operation to the day file as it stands on disk, saves the file
// only when its content changed and returns the day's runs as read back.
//
// Dates and times always use fixed formats (dd.MM.yyyy for the file name,
// H:mm:ss for times and durations) rather than the regional settings, so
// the journal date and the "0:00:00" defaults hold on every machine.
//
// The current date and time are passed in; nothing here reads the clock.
#include "core/IniFile.h"
#include "platform/FileSystem.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One run of the day as read back from the journal.
struct TLogItem {
    int LogLineNum = 0;
    // Journal date, a blank, and the start of the run that followed this one
    // (the moment the rig came back); "0:00:00" while none followed.
    QString LogStartTime;
    QString LogDurationOfWork;
    QString LogRebootReson;
    QString LogLastMinerLine;
    // The program's normal close path ended the run (ClosedByOwner_N).
    bool LogClosedByOwner = false;
};

using TLogsColl = std::vector<TLogItem>;

// Operation codes of MakeLog.
enum TLogOperation : int {
    loNewRun = 0,           // close run N and open run N+1
    loRebootReson = 1,      // RebootReson_N := the argument
    loLastMinerLine = 2,    // LastMinerLine_N := the argument
    loAmdCardsCount = 4,    // AMD_CARDS_COUNT_N := the argument
    loNvidiaCardsCount = 5, // NVIDIA_CARDS_COUNT_N := the argument
    loClearUsbReson = 6,    // withdraw the USB-driver reason of run N
    loMinerRestart = 7,     // MinerRestart_N := the argument
    loRebootLoop = 8,       // RebootLoop_N := the argument
    loClosedByOwner = 9,    // ClosedByOwner_N := the argument
    loWithdrawReson = 10,   // the heartbeat resumed: move run N's reason into its note
};

inline const QString cLogSection = QStringLiteral("LOG_DATA");
inline const QString cFrozenReson = QStringLiteral("OS was frozen. Зависла ОС.");
inline const QString cUsbDriverReson = QStringLiteral("The driver of USB controller not respond.");
// Written instead of the freeze reason for a run the normal close path ended.
inline const QString cClosedByOwnerReson =
    QStringLiteral("Closed by the owner. Закрыта владельцем.");
// Reasons a run withdrew because the heartbeat resumed after them: readers
// of the older journal ignore the key.
inline const QString cWithdrawnResonKey = QStringLiteral("WithdrawnReson_");
// Entries kept in one run's note of withdrawn reasons; older ones are
// counted, so a check that flaps all day cannot grow the file without end.
constexpr int cMaxWithdrawnEntries = 10;
inline const QString cLogSeparator = QString(47, u'_');
// Journal date of a date text that is not in the dd.MM.yyyy form.
inline const QString cUnknownJournalDate = QStringLiteral("1899-12-31");

// "13.12.2024" for 13 December 2024.
QString LogDateText(const QDate& aDate);
// "13.12.2024.ini".
QString LogFileName(const QDate& aDate);
// "2024-12-13" from "13.12.2024"; cUnknownJournalDate for a text whose length
// is not exactly 10.
QString JournalDate(const QString& aDateText);
// The note of withdrawn reasons `aNote` with one more entry: "H:mm:ss
// reason", with the miner line in brackets when there is one, separated by
// " | ", oldest first; beyond cMaxWithdrawnEntries the oldest go and a
// leading "(+K) " counts every entry dropped.
QString AddWithdrawnReson(const QString& aNote, int aNowSecs, const QString& aReson,
                          const QString& aMinerLine);

// A time of day or a duration as "H:mm:ss"; `aSecs` is clamped to 0..86399.
QString LogTimeText(int aSecs);
// Seconds since midnight of a "H:mm:ss" text (one or two digits per field);
// -1 when the text is not such a time.
int ParseLogTime(const QString& aText);

struct TMakeLogResult {
    int StartsCount = 0;     // "StartCount" as read at the start of the call
    TLogsColl LogsList;      // the recorded runs up to StartsCount, after the operation
    bool SaveFailed = false; // a change could not be stored (see Error)
    bool Saved = false;      // a change was stored
    QString Error;           // why the file could not be read or written
};

// Applies operation `aOperId` to the day file of `aNow` in folder `aDir`,
// read afresh. Unknown codes change nothing; the list is rebuilt whatever the
// code.
TMakeLogResult MakeLog(const QString& aDir, const QDateTime& aNow, int aOperId,
                       const QString& aRebootReson);

// File times are coarse (two seconds on FAT): a file changed this recently
// may change again without its stamp showing it.
constexpr long long cDayFileSettleNs = 3'000'000'000LL;

// Whether the day file read when it had stamp `aRead` is still the one on
// disk, now stamped `aNow`. A missing file is never taken as unchanged.
bool DayFileUnchanged(const std::optional<platform::FileStamp>& aRead,
                      const std::optional<platform::FileStamp>& aNow);

// The heartbeat journals every second. This keeps the day file as last read
// and reads it again only when its stamp says it changed on disk (a save of
// ours, a hand edit, a file put back after a crash, a new day), so the file
// stays the only truth; every call gives what MakeLog above would.
class TJournalDay {
  public:
    using TStampOf = std::function<std::optional<platform::FileStamp>(const std::string&)>;
    explicit TJournalDay(TStampOf aStampOf = platform::fileStamp);

    TMakeLogResult MakeLog(const QString& aDir, const QDateTime& aNow, int aOperId,
                           const QString& aRebootReson);

    // How many times the day file has been read.
    int FileReads() const { return FFileReads; }

  private:
    void Read(const QString& aPath, const QDate& aDay,
              const std::optional<platform::FileStamp>& aStamp, QString& aErrors);

    TStampOf FStampOf;
    QString FPath;
    TIniFile FIni{QString()};
    // Of the file FIni holds; empty: read it again at the next call.
    std::optional<platform::FileStamp> FStamp;
    std::vector<int> FRuns; // the recorded runs, as FIni holds them
    TLogsColl FLogs;        // FRuns as read back
    int FFileReads = 0;
};

struct TCheckLogFileResult {
    bool Created = false; // the day file was missing and has been started
    bool SaveFailed = false;
    QString Error;
};

// Starts the day file of `aToday` when it does not exist: the run under way
// goes on as run 1 of the day, started one second past midnight.
TCheckLogFileResult CheckLogFile(const QString& aDir, const QDate& aToday);
