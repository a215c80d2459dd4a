/*
 * Turns one check's reading of a miner into a verdict: healthy, sick with a finding and a reason,
 * or no verdict with the cause. The settings half reads the hashrate floor and the limits from
 * text and numbers, falling back to defaults with a complaint where a value is refused. The judge
 * half is an object kept from check to check: Judge corrects its kept times for a clock set back,
 * then goes by the read error to a silent, an unreadable or an answered miner. An answered miner
 * passes through counters, run detection, grace, lost cards and rates in that order, since later
 * steps use what earlier ones stored, and Conclude picks one outcome. Its memory (run start,
 * streaks, rate history, the fullest card list, the "said" flags) makes the same answer judge
 * differently on a second check.
 */
#include "checks/MinerApiJudge.h"
#include "core/SettingRange.h"

#include "checks/MinerPage.h"
#include "gpu/VideoDevices.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

// A per-GPU floor above this is a typo: no GPU hashes a peta-hash.
constexpr double kMaxFloor = 1e15;
// In UTF-16 units. ReadFloor applies it once blanks are out; the complaint about a refused floor
// quotes no more than this of the owner's text either.
constexpr qsizetype kMaxFloorText = 64;
constexpr qsizetype kMaxDetail = 256;
// Two estimates of the miner's start this far apart are two runs: more
// than an uptime in whole minutes (Claymore's) can be off.
constexpr qint64 kRestartToleranceMs = 90 * 1000;

// A peer's or an owner's text made fit for a line or the journal: control
// characters would break either.
QString Printable(QStringView aText, qsizetype aMax) {
    // Cutting comes after trimming, so leading blanks use up none of aMax. Characters are replaced
    // one for one, which keeps the result within aMax.
    QString out = aText.trimmed().left(aMax).toString();
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    return out;
}

// ------------------------------------------------------------ the floor

struct TUnitPrefix {
    // Lower case, because FloorUnit lowers the owner's text before comparing; an entry with a
    // capital here would not match.
    const char16_t* Written;
    double Factor;
    const char* Shown;
};
// Case carries no meaning: "mh/s" and "MH/s" are both 1e6, as no milli-hash is expected. The empty
// prefix makes a plain "h/s" or "sol/s" match with factor 1.
constexpr TUnitPrefix kPrefixes[] = {
    {u"", 1, ""}, {u"k", 1e3, "k"}, {u"m", 1e6, "M"}, {u"g", 1e9, "G"}, {u"t", 1e12, "T"}};

struct TUnitBase {
    const char16_t* Written;
    const char* Shown;
};
constexpr TUnitBase kBases[] = {{u"sol", "Sol/s"}, {u"h", "H/s"}};

// "mh/s", "MH", "ksol/s": blanks already out.
std::optional<THashRateUnit> FloorUnit(QStringView aText) {
    // "MH/s" becomes "mh/s", then "mh"; the base "h" is found at its end and "m" is left as the
    // prefix, giving factor 1e6, name "MH/s" and base "H/s".
    QString unit = aText.toString().toLower();
    if (unit.endsWith(u"/s"))
        unit.chop(2);
    for (const TUnitBase& base : kBases) {
        const QStringView written(base.Written);
        if (!unit.endsWith(written))
            continue;
        // What is left before the base has to equal a prefix exactly. "xmh" leaves "xm", matches
        // no entry and ends as an unknown unit.
        const QStringView prefix = QStringView(unit).first(unit.size() - written.size());
        for (const TUnitPrefix& p : kPrefixes)
            if (prefix == QStringView(p.Written))
                return THashRateUnit{p.Factor,
                                     QString::fromLatin1(p.Shown) + QLatin1String(base.Shown),
                                     QString::fromLatin1(base.Shown)};
    }
    return std::nullopt;
}

// Either Value is set or Why says what is wrong. End is where the number stops, which is where
// ReadFloor starts reading the unit.
struct TFloorNumber {
    std::optional<double> Value;
    QString Why;
    qsizetype End = 0;
};

// Signs and exponents are left out on purpose of the scan: "-5MH/s" has no number at its start and
// is refused, and "1e3h" reads as 1 with the unknown unit "e3h". A floor read from text is
// therefore not negative.
bool IsNumberChar(QChar aChar) {
    return (aChar >= u'0' && aChar <= u'9') || aChar == u'.' || aChar == u',';
}

TFloorNumber FloorNumber(QStringView aText) {
    TFloorNumber number;
    while (number.End < aText.size() && IsNumberChar(aText[number.End]))
        ++number.End;
    QString digits = aText.first(number.End).toString();
    // Dots and commas count together, so "1.234,5" is refused just as "1.2.3" is.
    const qsizetype separators = digits.count(u'.') + digits.count(u',');
    const bool anyDigit =
        std::any_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!anyDigit) {
        number.Why = QStringLiteral("нужно число с единицей, например «20 MH/s»");
        return number;
    }
    if (separators > 1) {
        number.Why = QStringLiteral("в числе больше одного разделителя");
        return number;
    }
    const qsizetype comma = digits.indexOf(u',');
    // With a single separator left, the characters after the comma are its digits. "1,500" is
    // refused, since it could be 1500 or 1.5; "1,50" is read as 1.50, and "1.500" with a point is
    // read as 1.5.
    if (comma >= 0 && digits.size() - comma - 1 == 3) {
        number.Why = QStringLiteral("«%1» неоднозначно: запятая разделяет тысячи или дробь? "
                                    "Напишите с точкой или без разделителя")
                         .arg(digits);
        return number;
    }
    // The comma has to become a point before the conversion: the C locale takes the point as its
    // decimal sign whatever the system's locale is.
    digits.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(digits, &ok);
    if (ok && std::isfinite(value))
        number.Value = value;
    else
        number.Why = QStringLiteral("«%1» не число").arg(digits);
    return number;
}

// Why the text is no floor; empty when it is one.
QString ReadFloor(QStringView aText, TMinerHashrateFloor& aFloor) {
    // Blanks go from everywhere, not just the ends, so "20 MH/s" is read as "20MH/s" and "1 500
    // MH/s" as 1500 MH/s.
    QString text;
    for (QChar c : aText)
        if (!c.isSpace())
            text += c;
    if (text.size() > kMaxFloorText)
        return QStringLiteral("слишком длинное значение");
    const TFloorNumber number = FloorNumber(text);
    if (!number.Value)
        return number.Why;
    const QStringView unitText = QStringView(text).sliced(number.End);
    // A bare number is accepted for zero alone, which is the same in every unit. aFloor keeps its
    // default unit then. A zero floor still catches a GPU that hashes nothing, because RateDown
    // counts a rate equal to the floor as down.
    if (unitText.isEmpty()) {
        if (*number.Value != 0)
            return QStringLiteral("нет единицы (H/s, kH/s, MH/s, GH/s, Sol/s)");
        aFloor.HashesPerSecond = 0;
        return QString();
    }
    const std::optional<THashRateUnit> unit = FloorUnit(unitText);
    if (!unit)
        return QStringLiteral("неизвестная единица «%1» (H/s, kH/s, MH/s, GH/s, Sol/s)")
            .arg(unitText.toString());
    // "20MH/s" gives 20 * 1e6 = 2e7 H/s. Exactly 1000 TH/s is 1e15 and passes; 1001 TH/s is
    // refused. aFloor is written after this check, so a refused text leaves it untouched.
    const double value = *number.Value * unit->Factor;
    if (value > kMaxFloor)
        return QStringLiteral("больше 1 PH/s");
    aFloor.HashesPerSecond = value;
    aFloor.Unit = *unit;
    return QString();
}

// ------------------------------------------------------------ the answer

// Algorithm names compared as owners and miners write them: "kHeavyHash",
// "kheavyhash", "karlsen-hash".
QString AlgorithmKey(QStringView aName) {
    // Letters and digits alone are kept, in lower case: "karlsen-hash" and "KarlsenHash" both give
    // "karlsenhash". A name of punctuation only gives an empty key, which the callers treat as no
    // name.
    QString key;
    for (QChar c : aName)
        if (c.isLetterOrNumber())
            key += c.toLower();
    return key;
}

// The miner's uptime, from its start where it gives that instead; at most a
// century, as the readers bound it.
std::optional<qint64> UptimeOf(const TMinerStats& aStats, qint64 aNowMs) {
    // The bound also keeps the later multiplication by 1000 within 64 bits. A start given as a
    // Unix time is clamped before the subtraction for the same reason, and a start in the future
    // gives an uptime of 0.
    constexpr qint64 kCentury = qint64(100) * 365 * 24 * 3600;
    std::optional<qint64> uptime = aStats.UptimeSeconds;
    if (!uptime && aStats.StartedAtUnix)
        uptime = aNowMs / 1000 - std::clamp(*aStats.StartedAtUnix, -kCentury, aNowMs / 1000);
    if (uptime)
        uptime = std::clamp<qint64>(*uptime, 0, kCentury);
    return uptime;
}

// The name falls back to aFallback, then to "miner", so a label is never empty; the version is
// added when there is one. Both come from the miner and are made printable first, as the label
// goes into log lines and the reason.
QString MinerLabelOf(const TMinerStats& aStats, const QString& aFallback) {
    QString name = Printable(aStats.MinerName, kMinerMaxTextLength);
    const QString version = Printable(aStats.MinerVersion, kMinerMaxTextLength);
    if (name.isEmpty())
        name = aFallback.isEmpty() ? QStringLiteral("miner") : aFallback;
    return version.isEmpty() ? name : name + u' ' + version;
}

// How one GPU of an answer is known: by its PCI address where the miner
// gives it (an index shifts when a card drops out), else by its index.
struct TGpuId {
    // Ties this GPU to its counters, streaks and rate history on later checks. The leading words
    // "pci", "index" and "position" keep the kinds of key apart, so index 0 is not taken for
    // position 0.
    QString Key;
    QString Name; // "GPU #2 (0000:04:00.0)"
    QString Pci;
};

// The result is parallel to aStats.Gpus: entry i belongs to GPU i, and the other steps of a check
// index both with the same number.
std::vector<TGpuId> GpuIdsOf(const TMinerStats& aStats) {
    std::vector<TGpuId> ids;
    std::set<QString> used;
    for (size_t i = 0; i < aStats.Gpus.size(); ++i) {
        const TMinerGpu& gpu = aStats.Gpus[i];
        TGpuId id;
        id.Pci = Printable(gpu.PciBusId, 32);
        const int number = gpu.Index >= 0 ? gpu.Index : int(i);
        if (!id.Pci.isEmpty())
            id.Key = QStringLiteral("pci ") + id.Pci;
        else if (gpu.Index >= 0)
            id.Key = QStringLiteral("index %1").arg(gpu.Index);
        else
            id.Key = QStringLiteral("position %1").arg(i);
        // GPUs that report the same address or index would share one history. The later one gets
        // its position added: two GPUs with index 0 become "index 0" and "index 0 @1".
        if (!used.insert(id.Key).second) {
            id.Key += QStringLiteral(" @%1").arg(i);
            used.insert(id.Key);
        }
        id.Name = QStringLiteral("GPU #%1").arg(number);
        if (!id.Pci.isEmpty())
            id.Name += QStringLiteral(" (%1)").arg(id.Pci);
        ids.push_back(id);
    }
    return ids;
}

// The position among a GPU's algorithms of the one judged; -1 for none.
int JudgedAlgorithm(const TMinerGpu& aGpu, const TMinerStats& aStats, const QString& aWanted) {
    // With no algorithm asked for, the first one of the GPU is judged. aWanted has to be a key
    // made by AlgorithmKey, since it is compared with such keys.
    if (aWanted.isEmpty())
        return aGpu.Algorithms.empty() ? -1 : 0;
    for (size_t a = 0; a < aGpu.Algorithms.size(); ++a)
        if (AlgorithmKey(aGpu.Algorithms[a].Algorithm) == aWanted)
            return int(a);
    // A GPU that does not name its algorithms has them in the miner's order.
    for (size_t p = 0; p < aStats.Algorithms.size(); ++p)
        if (AlgorithmKey(aStats.Algorithms[p]) == aWanted && p < aGpu.Algorithms.size() &&
            aGpu.Algorithms[p].Algorithm.isEmpty())
            return int(p);
    // The callers have to test for -1 before using the result as an index: such a GPU shows its
    // rates in the listing but is not judged by them.
    return -1;
}

// aAlgorithm must be a valid position. A key looks like "index 2|kheavyhash", or "index 2|0" when
// the GPU leaves the algorithm unnamed. With the name in the key, a switch to another algorithm
// starts a median of its own.
QString HistoryKey(const TGpuId& aId, const TMinerGpu& aGpu, int aAlgorithm) {
    const QString name = AlgorithmKey(aGpu.Algorithms[size_t(aAlgorithm)].Algorithm);
    return aId.Key + u'|' + (name.isEmpty() ? QString::number(aAlgorithm) : name);
}

// aIds and aJudged must have one entry per GPU. The judged rate is written in the floor's base, so
// that it can be compared with the floor by eye; the others are in H/s. A missing rate shows as
// "?", and names appear only when a GPU has several algorithms.
QString GpuLineOf(const TMinerStats& aStats, const std::vector<TGpuId>& aIds,
                  const std::vector<int>& aJudged, const QString& aJudgedBase) {
    QStringList entries;
    for (size_t i = 0; i < aStats.Gpus.size(); ++i) {
        const TMinerGpu& gpu = aStats.Gpus[i];
        QStringList rates;
        for (size_t a = 0; a < gpu.Algorithms.size(); ++a) {
            const TMinerAlgoStat& algo = gpu.Algorithms[a];
            QString rate =
                algo.HashesPerSecond
                    ? FormatHashRate(*algo.HashesPerSecond,
                                     int(a) == aJudged[i] ? QStringView(aJudgedBase) : u"H/s")
                    : QStringLiteral("?");
            if (gpu.Algorithms.size() > 1 && !algo.Algorithm.isEmpty())
                rate += u' ' + Printable(algo.Algorithm, kMinerMaxTextLength);
            rates << rate;
        }
        // Relies on GpuIdsOf starting each name with "GPU ", four characters.
        QString entry = aIds[i].Name.sliced(4); // "#2 (0000:04:00.0)"
        entry += u' ' + (rates.isEmpty() ? QStringLiteral("?") : rates.join(QStringLiteral(" + ")));
        entries << entry;
    }
    return entries.join(QStringLiteral(", ")).left(kMaxGPULineLength);
}

// The multiple that shows a rate with a few digits before the point.
THashRateUnit SuitedUnit(double aHashesPerSecond, QStringView aBase) {
    struct TStep {
        double Factor;
        const char* Prefix;
    };
    // Largest first, because the first step reached wins; in ascending order 25 MH/s would stop at
    // "k".
    static constexpr TStep kSteps[] = {{1e12, "T"}, {1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
    const QString base = aBase.toString();
    // Rounded to two decimals, 999999 H/s is 1.00 MH/s, not 1000.00 kH/s.
    for (const TStep& step : kSteps)
        if (std::fabs(aHashesPerSecond) >= step.Factor * (1 - 5e-6))
            return {step.Factor, QLatin1String(step.Prefix) + base, base};
    return {1, base, base};
}

// A finding in both languages: the journal's reason is English, the event
// log's lines are Russian.
struct TFinding {
    QString Reason; // the part after "Miner. <label>: "
    QString Line;
};

QString ReasonText(const QString& aLabel, const QString& aWhat, TMinerFinding aFinding) {
    return QStringLiteral("Miner. %1: %2. Code %3.").arg(aLabel, aWhat).arg(int(aFinding));
}

// Finds a card of the rig, by PCI address, that the answer leaves out, and reports the first one.
// An empty inventory or an answer without GPUs gives no finding, since there is nothing to
// compare.
std::optional<TFinding> MissingCard(const TMinerStats& aStats, const std::vector<TGpuId>& aIds,
                                    const std::vector<TMinerInventoryCard>& aInventory) {
    if (aInventory.empty() || aStats.Gpus.empty())
        return std::nullopt;
    std::set<QString> shown;
    for (const TGpuId& id : aIds) {
        const QString pci = NormalisedPciBusId(id.Pci);
        // One GPU without a usable address stops the whole comparison: the card seemingly missing
        // could be that very one.
        if (pci.isEmpty())
            return std::nullopt; // the miner does not say which cards it has
        shown.insert(pci);
    }
    // Only vendors the miner mines on: a rig may run one miner for its AMD
    // cards and another for its NVIDIA cards.
    std::set<QString> vendors;
    // A card's Product counts once one card with it is in the answer. If the miner shows one of
    // two cards of product A and the rig also has a card of product B, the second A card is
    // missing and the B card is left alone.
    for (const TMinerInventoryCard& card : aInventory)
        if (shown.count(NormalisedPciBusId(card.PciAddress)))
            vendors.insert(card.Product);
    for (const TMinerInventoryCard& card : aInventory) {
        const QString pci = NormalisedPciBusId(card.PciAddress);
        if (!pci.isEmpty() && vendors.count(card.Product) && !shown.count(pci))
            return TFinding{
                QStringLiteral("GPU (%1) of the rig not in the answer").arg(pci),
                QStringLiteral("видеокарты рига %1 нет в ответе майнера (карту, на которой "
                               "майнер не должен работать, исключите в GPUExclude)")
                    .arg(pci)};
    }
    return std::nullopt;
}

// Whether a GPU's rate is down: at or below the floor, or below the drop
// share of its median (a median of too few rates is none).
std::optional<TFinding> RateDown(const TGpuId& aId, double aRate, std::optional<double> aMedian,
                                 const TMinerJudgeSettings& aSettings) {
    // The floor is tested first, so a rate that fails both tests is reported against the floor.
    // The comparison includes equality, which makes a rate of 0 down even with a floor of 0.
    const TMinerHashrateFloor& floor = aSettings.Floor;
    if (aRate <= floor.HashesPerSecond) {
        const QString rate = FormatHashRateIn(aRate, floor.Unit);
        const QString limit = FormatHashrateFloor(floor);
        const QString how = aRate < floor.HashesPerSecond ? QStringLiteral("below")
                                                          : QStringLiteral("at the floor of");
        return TFinding{QStringLiteral("%1 %2 %3 %4").arg(aId.Name, rate, how, limit),
                        QStringLiteral("%1: %2, порог %3").arg(aId.Name, rate, limit)};
    }
    // With a median of 100 MH/s and DropPercent 80 the limit is 80 MH/s: 79 is down, 80 is not. A
    // DropPercent of 0 or less turns this test off and leaves the floor alone to decide.
    if (aSettings.DropPercent <= 0 || !aMedian || aRate >= *aMedian * aSettings.DropPercent / 100.0)
        return std::nullopt;
    // Both in the multiple that suits the median.
    const THashRateUnit unit = SuitedUnit(*aMedian, floor.Unit.Base);
    const QString rate = FormatHashRateIn(aRate, unit);
    const QString median = FormatHashRateIn(*aMedian, unit);
    return TFinding{QStringLiteral("%1 %2 below %3% of its median of the last hour, %4")
                        .arg(aId.Name, rate)
                        .arg(aSettings.DropPercent)
                        .arg(median),
                    QStringLiteral("%1: %2, меньше %3% своей медианы за час (%4)")
                        .arg(aId.Name, rate)
                        .arg(aSettings.DropPercent)
                        .arg(median)};
}

} // namespace

// ------------------------------------------------------------ settings

TMinerHashrateFloor ParseMinerHashrateFloor(QStringView aText, int aGPUClaymorNotDownTo) {
    // The older setting is in whole MH/s, so 20 gives 2e7 H/s. A blank text returns this fallback
    // with no Error; a refused text returns it with an Error saying why, so the caller can tell a
    // choice from a mistake.
    TMinerHashrateFloor fallback;
    fallback.HashesPerSecond = double(aGPUClaymorNotDownTo) * 1e6;
    if (aText.trimmed().isEmpty())
        return fallback;
    TMinerHashrateFloor floor;
    const QString why = ReadFloor(aText, floor);
    if (why.isEmpty())
        return floor;
    fallback.Error = QStringLiteral("MinerHashrateFloor «%1» не принят: %2. Используется "
                                    "GPUClaymorNotDownTo: %3 MH/s.")
                         .arg(Printable(aText, kMaxFloorText), why)
                         .arg(aGPUClaymorNotDownTo);
    return fallback;
}

// A refused value does not stop the reading: the settings come back usable, and the problems are
// gathered in Complaints for the caller to log.
TMinerJudgeSettingsRead ReadMinerJudgeSettings(const TMinerJudgeSettingValues& aValues) {
    TMinerJudgeSettingsRead read;
    TMinerJudgeSettings& s = read.Settings;
    s.Floor = ParseMinerHashrateFloor(aValues.MinerHashrateFloor, aValues.GPUClaymorNotDownTo);
    if (!s.Floor.Error.isEmpty())
        read.Complaints << s.Floor.Error;
    s.DropPercent = InRangeOrDefault(aValues.MinerDropPercent, kMinerDropPercentRange,
                                     kMinerDropPercentDefault, "MinerDropPercent", read.Complaints);
    s.GraceMin = InRangeOrDefault(aValues.MinerGraceMin, kMinerGraceMinRange, kMinerGraceMinDefault,
                                  "MinerGraceMin", read.Complaints);
    s.MaxNewErrors =
        InRangeOrDefault(aValues.MinerMaxNewErrors, kMinerMaxNewErrorsRange,
                         kMinerMaxNewErrorsDefault, "MinerMaxNewErrors", read.Complaints);
    // Stored close to how the owner wrote it, for the messages that quote it. The judge turns it
    // into an AlgorithmKey at the time of comparing.
    s.Algorithm = Printable(aValues.MinerAlgorithm, kMinerMaxTextLength);
    return read;
}

// ------------------------------------------------------------ formats

QString FormatHashRate(double aHashesPerSecond, QStringView aBase) {
    return FormatHashRateIn(aHashesPerSecond, SuitedUnit(aHashesPerSecond, aBase));
}

QString FormatHashRateIn(double aHashesPerSecond, const THashRateUnit& aUnit) {
    // Also guards the division below. 2.5e7 H/s in a unit with factor 1e6 gives "25.00 MH/s".
    if (!std::isfinite(aHashesPerSecond) || aUnit.Factor <= 0)
        return QStringLiteral("?");
    return QStringLiteral("%1 %2").arg(aHashesPerSecond / aUnit.Factor, 0, 'f', 2).arg(aUnit.Name);
}

// Up to six significant digits and no padding zeros, so a floor reads as it was written: "20
// MH/s", not "20.00 MH/s".
QString FormatHashrateFloor(const TMinerHashrateFloor& aFloor) {
    return QStringLiteral("%1 %2")
        .arg(QString::number(aFloor.HashesPerSecond / aFloor.Unit.Factor, 'g', 6))
        .arg(aFloor.Unit.Name);
}

// Cards excluded by the owner are left out, so that MissingCard does not ask the miner for them;
// cards without a usable address could not be matched and are left out too.
std::vector<TMinerInventoryCard> MinerInventoryOf(const TVideoDevicesColl& aList) {
    std::vector<TMinerInventoryCard> cards;
    for (const TVideoDeviceItem& item : aList.Items) {
        const QString pci = NormalisedPciBusId(item.PciAddress);
        if (!item.Excluded && !pci.isEmpty())
            cards.push_back({pci, item.Product});
    }
    return cards;
}

// ------------------------------------------------------------ the judge

TMinerApiJudge::TMinerApiJudge(QString aProtocol)
    : FProtocol(std::move(aProtocol)),
      FLabel(FProtocol.isEmpty() ? QStringLiteral("miner") : FProtocol) {}

TMinerApiVerdict TMinerApiJudge::Judge(const TMinerReadResult& aAnswer, const QDateTime& aNow,
                                       const TMinerJudgeSettings& aSettings,
                                       const std::vector<TMinerInventoryCard>& aInventory) {
    // An invalid time counts as the moment of the previous check, or 0 on the first one, so no
    // time seems to have passed.
    const qint64 nowMs = aNow.isValid() ? aNow.toMSecsSinceEpoch() : FLastCheckMs.value_or(0);
    FollowClock(nowMs);
    // Only a refused or timed-out request can become a sick miner without an answer. An answer
    // that came but cannot be read proves that something is listening, and goes to Unreadable.
    switch (aAnswer.Error) {
    case TMinerReadError::None:
        return Answered(aAnswer.Stats, nowMs, aSettings, aInventory);
    case TMinerReadError::Refused:
    case TMinerReadError::TimedOut:
        return NotAnswered(aAnswer, nowMs, aSettings);
    case TMinerReadError::CutShort:
    case TMinerReadError::NotValid:
    case TMinerReadError::TooLarge:
    case TMinerReadError::UnknownLayout:
        break;
    }
    return Unreadable(aAnswer);
}

// A clock set back would stretch every wait by as much: what was kept is
// moved back with it.
void TMinerApiJudge::FollowClock(qint64 aNowMs) {
    // Has to be set before anything else runs: NotAnswered reads it without a test.
    if (!FFirstCheckMs)
        FFirstCheckMs = aNowMs;
    if (FLastCheckMs && aNowMs < *FLastCheckMs) {
        // Negative. If the last check was at 1000 s and the clock now says 400 s, this is -600 s:
        // a run first seen at 700 s moves to 100 s and is still 300 s old. The time that really
        // passed between the two checks is not counted. A clock set forward is not corrected.
        const qint64 back = aNowMs - *FLastCheckMs;
        *FFirstCheckMs += back;
        FRunSeenMs += back;
        FRunStartMs += back;
        for (auto& [key, samples] : FHistory)
            for (TSample& sample : samples)
                sample.AtMs += back;
    }
    FLastCheckMs = aNowMs;
}

TMinerApiVerdict TMinerApiJudge::NotAnswered(const TMinerReadResult& aAnswer, qint64 aNowMs,
                                             const TMinerJudgeSettings& aSettings) {
    // Remembered for NoteRun, where a miner that gives no uptime shows a restart by answering
    // again after a silence.
    FAnswerGap = true;
    // The miner may come back as a new run with counters from zero, so the next answer is stored
    // as a new baseline and not compared.
    FCountersValid = false;
    FUnreadableSaid = false;
    const QString detail = Printable(aAnswer.Detail, kMaxDetail);
    const qint64 graceMs = qint64(aSettings.GraceMin) * 60 * 1000;
    // A miner that has not started yet, or restarts, is not a miner that stopped.
    const bool sinceOurStart = aNowMs - *FFirstCheckMs < graceMs;
    // Both clocks have to agree. With 10 minutes of grace, a miner first seen 3 minutes ago that
    // had then been up for 20 gets no waiting, as its start is 23 minutes back.
    const bool sinceItsStart =
        FGraceGranted && aNowMs - FRunSeenMs < graceMs && aNowMs - FRunStartMs < graceMs;
    TMinerApiVerdict verdict;
    if (aSettings.GraceMin > 0 && (sinceOurStart || sinceItsStart)) {
        verdict.NoVerdict = TMinerNoVerdict::Grace;
        verdict.Why = QStringLiteral("Майнер %1 не отвечает (%2): ждём его запуска до %3 мин.")
                          .arg(FLabel, detail)
                          .arg(aSettings.GraceMin);
        // Said once per silence; an answer of either kind clears the flag, so the next silence is
        // announced again.
        if (!FNotAnsweringSaid)
            verdict.Lines.push_back({ekInfo, verdict.Why});
        FNotAnsweringSaid = true;
        return verdict;
    }
    // Past the grace a single unanswered check is enough, unlike a low rate or a lost card, which
    // need two in a row.
    verdict.Judgement = TMinerJudgement::Sick;
    verdict.Finding = TMinerFinding::NotAnswering;
    const QString what = aAnswer.Error == TMinerReadError::TimedOut
                             ? QStringLiteral("not answering (timed out)")
                             : QStringLiteral("not answering (refused)");
    verdict.Reason = ReasonText(FLabel, what, verdict.Finding);
    verdict.Lines.push_back(
        {ekError, QStringLiteral("Не могу получить доступ к майнеру %1: %2").arg(FLabel, detail)});
    return verdict;
}

// Leaves the run, the grace, the streaks and the rate history as they were, and does not count as
// a silence for NoteRun. The counters are dropped as a baseline, so errors are not counted across
// the unread answer.
TMinerApiVerdict TMinerApiJudge::Unreadable(const TMinerReadResult& aAnswer) {
    FCountersValid = false;
    FNotAnsweringSaid = false;
    TMinerApiVerdict verdict;
    verdict.NoVerdict = TMinerNoVerdict::Unreadable;
    verdict.Why = QStringLiteral("Ответ майнера %1 не читается: %2. Решения нет: перезагрузка не "
                                 "исправит API майнера.")
                      .arg(FLabel, Printable(aAnswer.Detail, kMaxDetail));
    if (!FUnreadableSaid)
        verdict.Lines.push_back({ekError, verdict.Why});
    FUnreadableSaid = true;
    return verdict;
}

// Whether this answer comes from another run of the miner than the last
// one: its start (by its uptime) moved, or, for a miner that gives no
// uptime, it answers again after a silence or its counters fell.
bool TMinerApiJudge::NoteRun(const TMinerStats& aStats, qint64 aNowMs,
                             const TMinerJudgeSettings& aSettings,
                             std::vector<TMinerLogLine>& aLines) {
    const std::optional<qint64> uptime = UptimeOf(aStats, aNowMs);
    // The first answer ever counts as a new run, which gives it its start time and, where grace is
    // on, its grace.
    bool restarted = !FSeenRun;
    if (!restarted && uptime) {
        const qint64 startMs = aNowMs - *uptime * 1000;
        // An uptime that stands still is the same run (a miner's bug),
        // which our clock ends the grace of.
        const bool standsStill = FLastUptime && *uptime == *FLastUptime;
        // The second test catches a restart that a growing uptime hides. Say a check shows an
        // uptime of 100 s and the next, 600 s later, shows 200 s: the uptime rose, yet the
        // estimated start moved 500 s later, far beyond the 90 s tolerance. The third test serves
        // a miner that gave no uptime last time and has been silent since.
        restarted = (FLastUptime && *uptime < *FLastUptime) ||
                    (!standsStill && startMs > FRunStartMs + kRestartToleranceMs) ||
                    (!FLastUptime && FAnswerGap);
    } else if (!restarted) {
        restarted = FAnswerGap;
    }
    // Used up here, after the tests above have read it; left set, it would make the next answer
    // without an uptime a restart again.
    FAnswerGap = false;
    FLastUptime = uptime;
    if (!restarted)
        return false;

    const bool first = !FSeenRun;
    FSeenRun = true;
    // Two starts are kept: when our clock first saw this run, and when the miner says it began.
    // The grace has to hold by both, so a miner found long after its launch gets none.
    FRunSeenMs = aNowMs;
    FRunStartMs = uptime ? aNowMs - *uptime * 1000 : aNowMs;
    // A miner that restarts again before it ever hashed as it should gets
    // no second grace: a crash loop would otherwise be fed for ever.
    FGraceGranted = aSettings.GraceMin > 0 && (first || FHealthySinceRunStart);
    if (!first && aSettings.GraceMin > 0 && !FGraceGranted)
        aLines.push_back({ekError, QStringLiteral("Майнер %1 перезапустился, не показав "
                                                  "нормального хешрейта после прошлого запуска: "
                                                  "хешрейт оценивается без ожидания.")
                                       .arg(FLabel)});
    // Must come after the grace has been decided above, which depends on whether the previous run
    // was ever healthy. Conclude sets it again at the first healthy verdict.
    FHealthySinceRunStart = false;
    FGraceSaid = false;
    // The median of the last run says nothing of this one (its settings or
    // algorithm may be new); a new run without grace keeps its streaks.
    FHistory.clear();
    // A graced run starts with no strikes. Without grace the count goes on, so a GPU that was low
    // once before the restart and is low again after it is sick at once.
    if (FGraceGranted) {
        FLowStreak.clear();
        FLostStreak = 0;
    }
    return true;
}

bool TMinerApiJudge::InGrace(const TMinerStats& aStats, qint64 aNowMs,
                             const TMinerJudgeSettings& aSettings) const {
    if (!FGraceGranted || aSettings.GraceMin <= 0)
        return false;
    const qint64 graceMs = qint64(aSettings.GraceMin) * 60 * 1000;
    // Our own clock bounds it too: an uptime that stands still is no grace
    // for ever.
    if (aNowMs - FRunSeenMs >= graceMs)
        return false;
    // The miner's current uptime decides where there is one: at 12 minutes up with 10 minutes of
    // grace, the grace is over even if the miner was first seen a moment ago.
    if (const std::optional<qint64> uptime = UptimeOf(aStats, aNowMs))
        return *uptime * 1000 < graceMs;
    return aNowMs - FRunStartMs < graceMs;
}

void TMinerApiJudge::AddSample(const QString& aKey, qint64 aNowMs, double aRate) {
    std::deque<TSample>& samples = FHistory[aKey];
    // Added before trimming, so the deque holds a sample inside the window and the loop below
    // stops before front() could be called on an empty one. Samples stay ordered by time, oldest
    // in front.
    samples.push_back({aNowMs, aRate});
    while (samples.size() > size_t(kMinerMedianMaxSamples) ||
           samples.front().AtMs <= aNowMs - kMinerMedianWindowSecs * 1000)
        samples.pop_front();
}

std::optional<double> TMinerApiJudge::Median(const QString& aKey, qint64 aNowMs) const {
    const auto found = FHistory.find(aKey);
    if (found == FHistory.end())
        return std::nullopt;
    std::vector<double> rates;
    // The window is applied again here because AddSample trims a history only when that GPU
    // reports a rate; one that was silent for a while may still hold old samples.
    for (const TSample& sample : found->second)
        if (sample.AtMs > aNowMs - kMinerMedianWindowSecs * 1000)
            rates.push_back(sample.Rate);
    if (rates.size() < size_t(kMinerMedianMinSamples))
        return std::nullopt;
    const size_t middle = rates.size() / 2;
    // Puts the middle value in place with nothing larger before it, without a full sort. For 30,
    // 10, 20, 40 the middle is position 2, the upper value is 30, the largest before it is 20, and
    // the median is 25.
    std::nth_element(rates.begin(), rates.begin() + middle, rates.end());
    const double upper = rates[middle];
    if (rates.size() % 2)
        return upper;
    const double lower = *std::max_element(rates.begin(), rates.begin() + middle);
    return (lower + upper) / 2;
}

// Needed besides the trimming in AddSample, which never runs for a GPU that has vanished. The
// newest sample is at the back, so its age tells whether the entire history is out of the window.
void TMinerApiJudge::ForgetStaleHistory(qint64 aNowMs) {
    for (auto it = FHistory.begin(); it != FHistory.end();) {
        if (it->second.empty() || it->second.back().AtMs <= aNowMs - kMinerMedianWindowSecs * 1000)
            it = FHistory.erase(it);
        else
            ++it;
    }
    // A miner that names its GPUs anew on every answer gets no more room
    // than a few full rigs: the GPUs heard of longest ago go first.
    while (FHistory.size() > size_t(kMinerMedianMaxGpus)) {
        // Calling back() is sound because the loop above has erased the empty histories.
        const auto oldest = std::min_element(
            FHistory.begin(), FHistory.end(), [](const auto& aLeft, const auto& aRight) {
                return aLeft.second.back().AtMs < aRight.second.back().AtMs;
            });
        FHistory.erase(oldest);
    }
}

std::size_t TMinerApiJudge::KeptSamples() const {
    std::size_t samples = 0;
    for (const auto& [key, rates] : FHistory)
        samples += rates.size();
    return samples;
}

// The working state of one check, filled in step by step and read by Conclude; what has to survive
// the check lives in the judge's own fields. Stats is a reference, so the answer must outlive it.
struct TMinerApiJudge::TCheck {
    const TMinerStats& Stats;
    qint64 NowMs = 0;
    std::vector<TGpuId> Ids = {};
    std::vector<int> Judged = {}; // per GPU, the position of its judged algorithm; -1: none
    bool Grace = false;
    // The first counter that rose too much. Cleared when a counter fell or a new run began, as the
    // two readings then do not belong together.
    std::optional<TFinding> Errors = std::nullopt;
    std::optional<TFinding> Lost = std::nullopt;
    std::optional<TFinding> Low = std::nullopt;      // down on two checks in a row
    // Set during the grace too, where it does not make the miner sick but keeps it from being
    // called healthy early.
    std::optional<TFinding> FirstLow = std::nullopt; // down on this check
    // Whether at least one judged algorithm came with a rate, be it 0; a miner that reports none
    // cannot be called healthy.
    bool AnyRate = false;
    bool AlgorithmShown = false;
    bool CountersFell = false;
};

TMinerApiVerdict TMinerApiJudge::Answered(const TMinerStats& aStats, qint64 aNowMs,
                                          const TMinerJudgeSettings& aSettings,
                                          const std::vector<TMinerInventoryCard>& aInventory) {
    TMinerApiVerdict verdict;
    // Kept in the judge, so that a later silence is reported under the name and version the miner
    // last gave.
    FLabel = MinerLabelOf(aStats, FProtocol);
    FUnreadableSaid = false;
    FNotAnsweringSaid = false;
    if (aStats.Note != FLastNote && !aStats.Note.isEmpty())
        verdict.Lines.push_back(
            {ekInfo, FLabel + QStringLiteral(": ") + Printable(aStats.Note, kMaxDetail)});
    FLastNote = aStats.Note;

    // Ids and Judged are both filled one entry per GPU, in the answer's order, before any step
    // that indexes them.
    TCheck check{.Stats = aStats, .NowMs = aNowMs, .Ids = GpuIdsOf(aStats)};
    const QString wanted = AlgorithmKey(aSettings.Algorithm);
    for (const TMinerGpu& gpu : aStats.Gpus)
        check.Judged.push_back(JudgedAlgorithm(gpu, aStats, wanted));
    // Runs before NoteRun, because a fallen counter is one of the signs of a restart that NoteRun
    // goes by.
    CompareCounters(check, aSettings);
    // A miner without an uptime shows its restart by its counters only.
    if (check.CountersFell && !aStats.UptimeSeconds && !aStats.StartedAtUnix)
        FAnswerGap = true;
    // The previous counters belong to the old run, so a rise against them says nothing about the
    // new one.
    if (NoteRun(aStats, aNowMs, aSettings, verdict.Lines))
        check.Errors.reset();
    // Asked after NoteRun, which sets the run's times and decides whether grace is granted.
    check.Grace = InGrace(aStats, aNowMs, aSettings);

    verdict.GpuLine = GpuLineOf(aStats, check.Ids, check.Judged, aSettings.Floor.Unit.Base);
    verdict.Lines.push_back({ekInfo, QStringLiteral("Загруженность видеокарт в ") + FLabel});
    if (!verdict.GpuLine.isEmpty())
        verdict.Lines.push_back({ekListing, verdict.GpuLine});

    // Order matters: FindLostCards brings the fullest card list and the lost streak up to date,
    // JudgeRates does the same for the rates, and Conclude reads both.
    FindLostCards(check, aInventory);
    JudgeRates(check, aSettings);
    Conclude(check, aSettings, verdict);
    return verdict;
}

// Counters against the previous check's: a rise too large is sick, a fall
// is a miner that restarted, and no counter of that check says anything.
void TMinerApiJudge::CompareCounters(TCheck& aCheck, const TMinerJudgeSettings& aSettings) {
    // Built anew and swapped in at the end. A GPU absent from this answer loses its baseline, and
    // its counters are not compared on the check where it returns.
    std::map<QString, qint64> counters;
    const auto count = [&](const QString& aKey, std::optional<qint64> aValue, const TGpuId& aId,
                           const char* aWhat, const char* aWhatRu) {
        if (!aValue)
            return;
        counters[aKey] = *aValue;
        const auto before = FCounters.find(aKey);
        if (!FCountersValid || before == FCounters.end())
            return;
        // With MaxNewErrors 5, a counter going from 100 to 105 passes and one going to 106 is a
        // finding. A fall is noted before the limit is looked at, so restarts are still noticed
        // when the limit is 0 and turned off.
        const qint64 rise = *aValue - before->second;
        aCheck.CountersFell = aCheck.CountersFell || rise < 0;
        if (aSettings.MaxNewErrors <= 0 || rise <= aSettings.MaxNewErrors || aCheck.Errors)
            return;
        aCheck.Errors = TFinding{QStringLiteral("%1 %2 new %3, more than %4")
                                     .arg(aId.Name)
                                     .arg(rise)
                                     .arg(QLatin1String(aWhat))
                                     .arg(aSettings.MaxNewErrors),
                                 QStringLiteral("у %1 %2 новых %3 за проверку (допустимо %4)")
                                     .arg(aId.Name)
                                     .arg(rise)
                                     .arg(QString::fromUtf8(aWhatRu))
                                     .arg(aSettings.MaxNewErrors)};
    };
    for (size_t i = 0; i < aCheck.Stats.Gpus.size(); ++i) {
        const TMinerGpu& gpu = aCheck.Stats.Gpus[i];
        const TGpuId& id = aCheck.Ids[i];
        // Rejected shares are kept per algorithm, hardware errors per GPU.
        for (size_t a = 0; a < gpu.Algorithms.size(); ++a)
            count(HistoryKey(id, gpu, int(a)) + QStringLiteral("|rejected"),
                  gpu.Algorithms[a].Rejected, id, "rejected shares", "отклонённых шар");
        count(id.Key + QStringLiteral("|hardware"), gpu.HardwareErrors, id, "hardware errors",
              "ошибок оборудования");
    }
    // Repeated after the loop because the fall may show on a later GPU than the one whose rise was
    // already taken as a finding.
    if (aCheck.CountersFell)
        aCheck.Errors.reset();
    FCounters = std::move(counters);
    FCountersValid = true;
}

// Cards the miner lost: fewer than the most it showed in this program run
// (a starting miner may list its cards one by one), or a card of the rig it
// does not show. Not within the grace.
void TMinerApiJudge::FindLostCards(TCheck& aCheck,
                                   const std::vector<TMinerInventoryCard>& aInventory) {
    // Tries the count first: 5 cards shown after 6 is a loss, named by address if one of the
    // remembered addresses is gone. The rig's own inventory is asked only when the count gives
    // nothing, which also covers a card the miner has not shown since the program started.
    const std::vector<TGpuId>& ids = aCheck.Ids;
    const int shown = int(ids.size());
    const int most = int(FMostGpuKeys.size());
    if (!aCheck.Grace && shown < most) {
        std::set<QString> keys;
        for (const TGpuId& id : ids)
            keys.insert(id.Key);
        QString name; // only an address says which card went
        for (int k = 0; k < most && name.isEmpty(); ++k)
            if (FMostGpuKeys[size_t(k)].startsWith(u"pci ") && !keys.count(FMostGpuKeys[size_t(k)]))
                name = FMostGpuNames[size_t(k)];
        const QString counted = QStringLiteral("%1 GPUs of %2").arg(shown).arg(most);
        const QString countedRu = QStringLiteral("видеокарт %1 из %2").arg(shown).arg(most);
        aCheck.Lost = name.isEmpty()
                          ? TFinding{counted + QStringLiteral(" in the answer"),
                                     QStringLiteral("майнер показывает ") + countedRu}
                          : TFinding{QStringLiteral("%1 lost, %2").arg(name, counted),
                                     QStringLiteral("майнер потерял %1: %2").arg(name, countedRu)};
    }
    if (!aCheck.Grace && !aCheck.Lost)
        aCheck.Lost = MissingCard(aCheck.Stats, ids, aInventory);
    // Runs within the grace as well, so the list grows while a miner brings up its cards. An equal
    // count replaces it too: a card exchanged for another does not count as lost by number, and
    // the new names are used from then on.
    if (shown >= most) {
        FMostGpuKeys.clear();
        FMostGpuNames.clear();
        for (const TGpuId& id : ids) {
            FMostGpuKeys.push_back(id.Key);
            FMostGpuNames.push_back(id.Name);
        }
    }
    // Left alone during the grace, when Lost is not looked for: a check that did not look must not
    // count as one that found the cards present.
    if (!aCheck.Grace)
        FLostStreak = aCheck.Lost ? FLostStreak + 1 : 0;
}

// Rates of the judged algorithm: at or below the floor, or below the share
// of its own median, on two checks in a row. Within the grace a rate says
// nothing yet, unless all of them are fine.
void TMinerApiJudge::JudgeRates(TCheck& aCheck, const TMinerJudgeSettings& aSettings) {
    const QString wanted = AlgorithmKey(aSettings.Algorithm);
    // An owner who named no algorithm cannot have named a missing one. Otherwise it is enough that
    // the miner's list or a GPU's own entry has it.
    aCheck.AlgorithmShown = wanted.isEmpty();
    for (const QString& name : aCheck.Stats.Algorithms)
        aCheck.AlgorithmShown = aCheck.AlgorithmShown || AlgorithmKey(name) == wanted;
    std::map<QString, int> streaks;
    for (size_t i = 0; i < aCheck.Stats.Gpus.size(); ++i) {
        if (aCheck.Judged[i] < 0)
            continue;
        aCheck.AlgorithmShown = true;
        const TMinerGpu& gpu = aCheck.Stats.Gpus[i];
        const TGpuId& id = aCheck.Ids[i];
        const std::optional<double> rate = gpu.Algorithms[size_t(aCheck.Judged[i])].HashesPerSecond;
        // A GPU with no rate is neither low nor fine. It gets no entry in streaks below, so an
        // earlier low check of it is forgotten.
        if (!rate)
            continue;
        aCheck.AnyRate = true;
        const QString historyKey = HistoryKey(id, gpu, aCheck.Judged[i]);
        // The median is taken before AddSample, so the rate is compared with earlier ones and does
        // not pull down its own measure.
        const std::optional<TFinding> down =
            RateDown(id, *rate, Median(historyKey, aCheck.NowMs), aSettings);
        if (!aCheck.FirstLow)
            aCheck.FirstLow = down;
        // The rates of a miner getting ready are no part of its median.
        if (aCheck.Grace)
            continue;
        // A low rate is stored too. A rate that stays low therefore becomes the median in time,
        // after which the floor alone still holds it to be down.
        AddSample(historyKey, aCheck.NowMs, *rate);
        if (!down)
            continue;
        // Counted by GPU and not by algorithm: low on one algorithm and then on another makes two
        // checks in a row.
        const auto before = FLowStreak.find(id.Key);
        const int streak = (before == FLowStreak.end() ? 0 : before->second) + 1;
        streaks[id.Key] = streak;
        if (streak >= 2 && !aCheck.Low)
            aCheck.Low = down;
    }
    // The new map holds just the GPUs low on this check, so one good check ends a streak. During
    // the grace the old map stays as it was.
    if (!aCheck.Grace)
        FLowStreak = std::move(streaks);
    ForgetStaleHistory(aCheck.NowMs);
    if (aCheck.AlgorithmShown)
        FAlgorithmMissingSaid = false;
    if (aCheck.AnyRate)
        FNoRatesSaid = false;
}

void TMinerApiJudge::Conclude(const TCheck& aCheck, const TMinerJudgeSettings& aSettings,
                              TMinerApiVerdict& aVerdict) {
    // Fills in all parts of a sick verdict together, so that Finding, Reason and the logged line
    // describe the same thing.
    const auto sick = [&](TMinerFinding aFinding, const TFinding& aWhat) {
        aVerdict.Judgement = TMinerJudgement::Sick;
        aVerdict.Finding = aFinding;
        aVerdict.Reason = ReasonText(FLabel, aWhat.Reason, aFinding);
        aVerdict.Lines.push_back({ekError, FLabel + QStringLiteral(": ") + aWhat.Line + u'.'});
    };
    // aSaid: said once per streak; null: said every time.
    const auto noVerdict = [&](TMinerNoVerdict aWhy, const QString& aText, bool* aSaid,
                               TEventKind aKind) {
        aVerdict.Judgement = TMinerJudgement::NoVerdict;
        aVerdict.NoVerdict = aWhy;
        aVerdict.Why = aText;
        if (!aSaid || !*aSaid)
            aVerdict.Lines.push_back({aKind, aText});
        if (aSaid)
            *aSaid = true;
    };
    // Lets a miner be called healthy before its grace is over: at least one rate, none down, and
    // no fewer cards than the most seen. That early healthy verdict also earns its next run a
    // grace.
    const bool allFine =
        !aCheck.FirstLow && aCheck.AnyRate && aCheck.Ids.size() >= FMostGpuKeys.size();
    // The first match wins, so sick findings go before the reasons for no verdict. Low needs two
    // checks by its streak, a lost card by FLostStreak, new errors just one. Low and Lost are not
    // set during the grace, which leaves new errors as the one finding that can make a miner sick
    // then.
    if (aCheck.Low)
        sick(TMinerFinding::LowRate, *aCheck.Low);
    else if (FLostStreak >= 2 && aCheck.Lost)
        sick(TMinerFinding::LostGpu, *aCheck.Lost);
    else if (aCheck.Errors)
        sick(TMinerFinding::NewErrors, *aCheck.Errors);
    else if (aCheck.Grace && !allFine)
        noVerdict(TMinerNoVerdict::Grace,
                  QStringLiteral("Майнер %1 запущен недавно: хешрейт не оценивается первые %2 "
                                 "мин. после запуска.")
                      .arg(FLabel)
                      .arg(aSettings.GraceMin),
                  &FGraceSaid, ekInfo);
    else if (!aCheck.AlgorithmShown)
        noVerdict(TMinerNoVerdict::AlgorithmNotFound,
                  QStringLiteral("MinerAlgorithm=%1: у майнера %2 нет такого алгоритма (%3). "
                                 "Хешрейт не оценивается.")
                      .arg(aSettings.Algorithm, FLabel,
                           Printable(QStringList(aCheck.Stats.Algorithms.begin(),
                                                 aCheck.Stats.Algorithms.end())
                                         .join(QStringLiteral(", ")),
                                     kMaxDetail)),
                  &FAlgorithmMissingSaid, ekError);
    else if (!aCheck.AnyRate && !aCheck.Lost)
        noVerdict(TMinerNoVerdict::NoRates,
                  QStringLiteral("Майнер %1 не сообщает хешрейт ни одной видеокарты: хешрейт не "
                                 "оценивается.")
                      .arg(FLabel),
                  &FNoRatesSaid, ekError);
    else if (aCheck.FirstLow || aCheck.Lost)
        noVerdict(TMinerNoVerdict::Pending,
                  QStringLiteral("%1: %2. Решение на следующей проверке.")
                      .arg(FLabel, (aCheck.FirstLow ? *aCheck.FirstLow : *aCheck.Lost).Line),
                  nullptr, ekError);
    else {
        // Reached only when nothing above applied: rates are there, none is down, no card is
        // missing and no counter rose too far. The flag set here is what NoteRun asks for before
        // it grants grace to the next run.
        aVerdict.Judgement = TMinerJudgement::Healthy;
        FHealthySinceRunStart = true;
    }
}
