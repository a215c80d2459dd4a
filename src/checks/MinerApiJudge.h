#pragma once
// The judgement of the miner's API answers: whether the miner mines on every
// card it should. A state object is fed one read result per check with the
// clock's time, the settings and the cards the inventory watches, and returns
// a verdict with the event-log lines to say. Pure: the rig fetches the
// answer, reads it (MinerApi.h), and applies the verdict (journal, health
// gate, safety net).
#include "checks/MinerApi.h"
#include "core/EventKind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <deque>
#include <map>
#include <optional>
#include <vector>

struct TVideoDevicesColl;

// ---------------------------------------------------------------------------
// Settings' values.

// A hash-rate unit as the owner writes it and as the lines show it.
struct THashRateUnit {
    double Factor = 1e6; // H/s in one unit
    QString Name = QStringLiteral("MH/s");
    QString Base = QStringLiteral("H/s"); // "H/s" or "Sol/s": how other multiples are named
    bool operator==(const THashRateUnit&) const = default;
};

struct TMinerHashrateFloor {
    double HashesPerSecond = 0; // a GPU at or below it is down
    THashRateUnit Unit;         // as written: the floor and the rates below it are shown in it
    // Why the text was refused, as a red line (the fallback applies then);
    // empty when it was read or empty.
    QString Error;
};

// MinerHashrateFloor: a number and its unit, "20 MH/s", "1.2 GH/s",
// "900 H/s", "45 Sol/s", "0.5 kH/s"; letter case and blanks anywhere do not
// matter ("20mh/s", "1 200 kH/s"), "/s" may be left out, and "m" is mega
// (nobody mines milli-hashes). A decimal comma is taken ("1,2 GH/s") unless
// three digits follow it ("1,200" may be a thousands separator: refused). A
// number without a unit is refused (a floor of 900 meant as H/s would be
// 900 MH/s), except 0. Empty: GPUClaymorNotDownTo in MH/s, the page check's
// floor. Refused (not a number, no or an unknown unit, negative, above
// 1 PH/s): the same fallback and an Error.
TMinerHashrateFloor ParseMinerHashrateFloor(QStringView aText, int aGPUClaymorNotDownTo);

inline constexpr int kMinerDropPercentRange[] = {0, 100};
inline constexpr int kMinerGraceMinRange[] = {0, 60};
inline constexpr int kMinerMaxNewErrorsRange[] = {0, 1000000};
inline constexpr int kMinerDropPercentDefault = 0;
inline constexpr int kMinerGraceMinDefault = 3;
inline constexpr int kMinerMaxNewErrorsDefault = 0;

// What the judge goes by.
struct TMinerJudgeSettings {
    TMinerHashrateFloor Floor;
    // A GPU below this share of its own median of the last hour is down;
    // 0: off.
    int DropPercent = kMinerDropPercentDefault;
    // Minutes after the miner's start without a verdict on rates; 0: none.
    int GraceMin = kMinerGraceMinDefault;
    // A rejected-share or hardware-error counter rising by more than this
    // between two checks makes the rig sick; 0: off.
    int MaxNewErrors = kMinerMaxNewErrorsDefault;
    // The algorithm the floor and the drop apply to; empty: each GPU's
    // first. Matched in any letter case, blanks, '-' and '_' left out.
    QString Algorithm;
};

// The values as config.ini holds them.
struct TMinerJudgeSettingValues {
    QString MinerHashrateFloor;
    int GPUClaymorNotDownTo = 0;
    int MinerDropPercent = kMinerDropPercentDefault;
    int MinerGraceMin = kMinerGraceMinDefault;
    int MinerMaxNewErrors = kMinerMaxNewErrorsDefault;
    QString MinerAlgorithm;
};

struct TMinerJudgeSettingsRead {
    TMinerJudgeSettings Settings;
    // One red line per value refused (its default or fallback is used).
    QStringList Complaints;
};

// The settings from their stored values: numbers outside their ranges get
// their defaults, a floor that cannot be read the fallback, each with a
// complaint.
TMinerJudgeSettingsRead ReadMinerJudgeSettings(const TMinerJudgeSettingValues& aValues);

// ---------------------------------------------------------------------------
// Rates as the lines show them.

// "27.43 MH/s": two decimals in the multiple that suits the value (H/s,
// kH/s, MH/s, GH/s, TH/s; with aBase "Sol/s": Sol/s, kSol/s, ...).
QString FormatHashRate(double aHashesPerSecond, QStringView aBase = u"H/s");
// "0.00 MH/s": two decimals in the given unit.
QString FormatHashRateIn(double aHashesPerSecond, const THashRateUnit& aUnit);
// "20 MH/s", "1.2 GH/s": the floor as written, without trailing zeros.
QString FormatHashrateFloor(const TMinerHashrateFloor& aFloor);

// ---------------------------------------------------------------------------
// The judgement.

// A card of the rig the miner should mine on.
struct TMinerInventoryCard {
    QString PciAddress; // "0000:03:00.0"
    QString Product;    // vendor, as the inventory names it ("AMD", "NVIDIA")
};

// The cards of the adapter list that have a PCI address (cards the owner
// left out with GPUExclude are not in the list).
std::vector<TMinerInventoryCard> MinerInventoryOf(const TVideoDevicesColl& aList);

enum class TMinerJudgement {
    Healthy,
    Sick,
    NoVerdict, // see TMinerNoVerdict
};

// What a sick verdict found; the values are the codes its reason carries.
enum class TMinerFinding {
    None = 0,
    NotAnswering = -2, // refused or timed out, after the grace
    LowRate = -3,      // at or below the floor, or below its drop share, on two checks in a row
    LostGpu = -5,      // fewer GPUs than before, or a card of the rig missing, two in a row
    NewErrors = -6,    // rejected shares or hardware errors rising too fast
};

// Why there is no verdict. Grace and Pending are no finding at all: what the
// check found before stands. The others are a check that cannot run: a
// reboot mends none of them, the owner or the miner must.
enum class TMinerNoVerdict {
    None,
    Grace,      // the miner started a short while ago, or has not answered yet since our start
    Pending,    // a card is down on this check only: the next one decides
    Unreadable, // an answer came but cannot be read
    AlgorithmNotFound, // the miner shows no algorithm of MinerAlgorithm's name
    NoRates,           // the miner gives no rate for any GPU
};

struct TMinerLogLine {
    TEventKind Kind = ekInfo;
    QString Text;
    bool operator==(const TMinerLogLine&) const = default;
};

struct TMinerApiVerdict {
    TMinerJudgement Judgement = TMinerJudgement::NoVerdict;
    TMinerFinding Finding = TMinerFinding::None;
    // Sick: the journal's reason (MakeLog code 1), "Miner. lolMiner 1.48:
    // GPU #2 (0000:04:00.0) 0.00 MH/s below 20 MH/s. Code -3.".
    QString Reason;
    TMinerNoVerdict NoVerdict = TMinerNoVerdict::None;
    // NoVerdict: why, in Russian, for a red line or a notification.
    QString Why;
    // The per-GPU rates of a readable answer ("#0 (0000:02:00.0) 27.43 MH/s,
    // #1 ..."), cut at kMaxGPULineLength: the line under "Загруженность
    // видеокарт", and the journal's GPU line (code 2) when sick. Empty when
    // nothing could be read.
    QString GpuLine;
    // What to say in the event log, in order.
    std::vector<TMinerLogLine> Lines;
};

// Per GPU, an hour of rates at most, one a check: 120 covers a check every
// 30 s.
inline constexpr int kMinerMedianMaxSamples = 120;
inline constexpr qint64 kMinerMedianWindowSecs = 60 * 60;
// A median of fewer rates says nothing yet.
inline constexpr int kMinerMedianMinSamples = 5;
// GPUs (with their algorithm) whose rates are kept at most.
inline constexpr int kMinerMedianMaxGpus = 4 * kMinerMaxGpus;

class TMinerApiJudge {
  public:
    // aProtocol names the miner in the texts until an answer gives its name.
    explicit TMinerApiJudge(QString aProtocol = QString());

    // One check: the answer read (or the fetcher's refusal or time-out), the
    // clock's time, and the cards of the rig; an empty inventory is no rule.
    TMinerApiVerdict Judge(const TMinerReadResult& aAnswer, const QDateTime& aNow,
                           const TMinerJudgeSettings& aSettings,
                           const std::vector<TMinerInventoryCard>& aInventory = {});

    // The rates kept for the medians, all GPUs together: at most
    // kMinerMedianMaxGpus × kMinerMedianMaxSamples.
    std::size_t KeptSamples() const;

  private:
    struct TSample {
        qint64 AtMs = 0;
        double Rate = 0;
    };
    struct TCheck; // one readable answer and what the rules found in it

    TMinerApiVerdict NotAnswered(const TMinerReadResult& aAnswer, qint64 aNowMs,
                                 const TMinerJudgeSettings& aSettings);
    TMinerApiVerdict Unreadable(const TMinerReadResult& aAnswer);
    TMinerApiVerdict Answered(const TMinerStats& aStats, qint64 aNowMs,
                              const TMinerJudgeSettings& aSettings,
                              const std::vector<TMinerInventoryCard>& aInventory);
    void FollowClock(qint64 aNowMs);
    void CompareCounters(TCheck& aCheck, const TMinerJudgeSettings& aSettings);
    bool NoteRun(const TMinerStats& aStats, qint64 aNowMs, const TMinerJudgeSettings& aSettings,
                 std::vector<TMinerLogLine>& aLines);
    bool InGrace(const TMinerStats& aStats, qint64 aNowMs,
                 const TMinerJudgeSettings& aSettings) const;
    void FindLostCards(TCheck& aCheck, const std::vector<TMinerInventoryCard>& aInventory);
    void JudgeRates(TCheck& aCheck, const TMinerJudgeSettings& aSettings);
    void Conclude(const TCheck& aCheck, const TMinerJudgeSettings& aSettings,
                  TMinerApiVerdict& aVerdict);
    void AddSample(const QString& aKey, qint64 aNowMs, double aRate);
    std::optional<double> Median(const QString& aKey, qint64 aNowMs) const;
    void ForgetStaleHistory(qint64 aNowMs);

    QString FProtocol;
    QString FLabel; // "lolMiner 1.48", from the last readable answer

    std::optional<qint64> FFirstCheckMs; // the first check of this program run
    std::optional<qint64> FLastCheckMs;

    // The miner's run as the answers show it.
    bool FSeenRun = false;
    qint64 FRunSeenMs = 0;  // our clock when the run was first seen
    qint64 FRunStartMs = 0; // its start by its uptime, or when first seen
    std::optional<qint64> FLastUptime;
    bool FGraceGranted = false;
    bool FGraceSaid = false;
    bool FHealthySinceRunStart = false;
    bool FAnswerGap = false; // refused or timed out since the last readable answer

    // GPUs: the most any answer of this program run showed, with their keys.
    std::vector<QString> FMostGpuKeys;
    std::vector<QString> FMostGpuNames; // "GPU #2 (0000:04:00.0)"
    int FLostStreak = 0;
    std::map<QString, int> FLowStreak;               // per GPU key: checks in a row down
    std::map<QString, std::deque<TSample>> FHistory; // per GPU key and algorithm
    std::map<QString, qint64> FCounters;             // of the previous answer, when it was readable
    bool FCountersValid = false;

    // Lines said once per streak.
    bool FUnreadableSaid = false;
    bool FNotAnsweringSaid = false;
    bool FAlgorithmMissingSaid = false;
    bool FNoRatesSaid = false;
    QString FLastNote;
};
