// The judgement of the miners' API answers: sequences of answers (recorded
// ones where a fixture shows the case) and the verdict of each check, and
// the settings' values it judges by.
#include "checks/MinerApiJudge.h"

#include "MinerApiFixtures.h"
#include "gpu/VideoDevices.h"
#include "journal/RebootLoop.h"

#include <QTimeZone>

namespace {

using namespace minerapitest;

// ---------------------------------------------------------------- settings

struct TFloorCase {
    // The text exactly as a user might type it: stray spaces, a no-break space, a decimal comma or
    // another letter case included.
    const char* Text;
    double HashesPerSecond;
    const char* Unit; // as the floor is shown
    bool Refused;     // Error set, the fallback (GPUClaymorNotDownTo = 7) used
};

// Accepted texts give their own rate and unit. Blank text takes the fallback silently, while text
// that cannot be read takes the same fallback and sets Error. "0" is a value of its own, not
// blank: it gives a floor of 0 and no fallback.
TEST(MinerHashrateFloorTest, ReadsARateWithItsUnit) {
    const TFloorCase kCases[] = {
        {"20 MH/s", 20e6, "MH/s", false},
        {"1.2 GH/s", 1.2e9, "GH/s", false},
        {"900 H/s", 900, "H/s", false},
        {"45 Sol/s", 45, "Sol/s", false},
        {"0.5 kH/s", 500, "kH/s", false},
        {"2 ksol/s", 2000, "kSol/s", false},
        {"20mh/s", 20e6, "MH/s", false},
        {" 20 MH / s ", 20e6, "MH/s", false},
        {"20 MH", 20e6, "MH/s", false},
        {"1,2 GH/s", 1.2e9, "GH/s", false},
        {"1,25 GH/s", 1.25e9, "GH/s", false},
        {"1 200 kH/s", 1.2e6, "kH/s", false},
        {"20\u00a0MH/s", 20e6, "MH/s", false},
        {"0", 0, "MH/s", false},
        {"", 7e6, "MH/s", false},
        {"   ", 7e6, "MH/s", false},
        // A number without a unit means nothing certain (900 H/s or MH/s?).
        {"20", 7e6, "MH/s", true},
        // A thousands separator or a decimal comma?
        {"1,200 MH/s", 7e6, "MH/s", true},
        {"1.2.3 MH/s", 7e6, "MH/s", true},
        {"1,2.5 GH/s", 7e6, "MH/s", true},
        {"-5 MH/s", 7e6, "MH/s", true},
        {"abc", 7e6, "MH/s", true},
        {"MH/s", 7e6, "MH/s", true},
        {"20 MW/s", 7e6, "MH/s", true},
        {"20 M", 7e6, "MH/s", true},
        {"2000 TH/s", 7e6, "MH/s", true},
    };
    for (const TFloorCase& c : kCases) {
        SCOPED_TRACE(c.Text);
        // The fallback is a number of whole MH/s, so 7 appears as 7e6 H/s with the unit MH/s in
        // the rows that use it.
        const TMinerHashrateFloor floor = ParseMinerHashrateFloor(QString::fromUtf8(c.Text), 7);
        EXPECT_DOUBLE_EQ(floor.HashesPerSecond, c.HashesPerSecond);
        EXPECT_EQ(floor.Unit.Name, QString::fromUtf8(c.Unit));
        EXPECT_EQ(!floor.Error.isEmpty(), c.Refused) << floor.Error.toStdString();
        // A refusal must quote the trimmed text under the setting's name and say which fallback is
        // used instead, so the user can find the bad value from the line alone.
        if (c.Refused) {
            EXPECT_TRUE(floor.Error.startsWith(QStringLiteral("MinerHashrateFloor «") +
                                               QString::fromUtf8(c.Text).trimmed()))
                << floor.Error.toStdString();
            EXPECT_TRUE(floor.Error.contains(u"GPUClaymorNotDownTo: 7 MH/s"));
        }
    }
}

// Three reads: the lowest values, the highest values and values just outside the limits. Zero is
// valid for the numeric settings and must be kept, not taken for a missing value.
TEST(MinerJudgeSettingsTest, RefusedValuesTakeTheirDefaultsWithALine) {
    // The second value is the fallback floor in MH/s. It is 0 here and must not show, since the
    // floor text can be read. The algorithm's name loses its outer spaces but keeps its letter
    // case.
    const TMinerJudgeSettingsRead kept = ReadMinerJudgeSettings(
        {QStringLiteral("1.2 GH/s"), 0, 0, 0, 0, QStringLiteral("  kHeavyHash ")});
    EXPECT_TRUE(kept.Complaints.isEmpty()) << kept.Complaints.join(u'\n').toStdString();
    EXPECT_DOUBLE_EQ(kept.Settings.Floor.HashesPerSecond, 1.2e9);
    EXPECT_EQ(kept.Settings.DropPercent, 0);
    EXPECT_EQ(kept.Settings.GraceMin, 0);
    EXPECT_EQ(kept.Settings.MaxNewErrors, 0);
    EXPECT_EQ(kept.Settings.Algorithm, u"kHeavyHash");

    // The limits themselves belong to the range: 100 percent, 60 minutes and 1000000 errors pass
    // without a complaint. The null floor text takes the fallback, 30 MH/s.
    const TMinerJudgeSettingsRead edges =
        ReadMinerJudgeSettings({QString(), 30, 100, 60, 1000000, QString()});
    EXPECT_TRUE(edges.Complaints.isEmpty());
    EXPECT_DOUBLE_EQ(edges.Settings.Floor.HashesPerSecond, 30e6);
    EXPECT_EQ(edges.Settings.DropPercent, 100);
    EXPECT_EQ(edges.Settings.GraceMin, 60);

    // Each bad value is replaced on its own: the floor by the fallback of 5 MH/s, the other three
    // by their default constants.
    const TMinerJudgeSettingsRead refused =
        ReadMinerJudgeSettings({QStringLiteral("fast"), 5, 101, -1, -3, QString()});
    EXPECT_DOUBLE_EQ(refused.Settings.Floor.HashesPerSecond, 5e6);
    EXPECT_EQ(refused.Settings.DropPercent, kMinerDropPercentDefault);
    EXPECT_EQ(refused.Settings.GraceMin, kMinerGraceMinDefault);
    EXPECT_EQ(refused.Settings.MaxNewErrors, kMinerMaxNewErrorsDefault);
    // Fatal, because the complaints are indexed below. They come in the order of the settings:
    // floor, drop, grace, errors.
    ASSERT_EQ(refused.Complaints.size(), 4);
    EXPECT_TRUE(refused.Complaints[0].startsWith(u"MinerHashrateFloor «fast»"));
    EXPECT_EQ(refused.Complaints[1], u"MinerDropPercent=101 вне пределов 0-100, используется 0.");
    EXPECT_EQ(refused.Complaints[2], u"MinerGraceMin=-1 вне пределов 0-60, используется 3.");
    EXPECT_TRUE(refused.Complaints[3].startsWith(u"MinerMaxNewErrors=-3"));
}

TEST(HashRateFormatTest, ShowsTheMultipleThatSuitsTheRate) {
    const std::tuple<double, const char16_t*, const char*> kCases[] = {
        {0, u"H/s", "0.00 H/s"},         {999, u"H/s", "999.00 H/s"},
        {999999, u"H/s", "1.00 MH/s"},   {1500, u"H/s", "1.50 kH/s"},
        {27.43e6, u"H/s", "27.43 MH/s"}, {1.05e9, u"H/s", "1.05 GH/s"},
        {2.5e12, u"H/s", "2.50 TH/s"},   {1500, u"Sol/s", "1.50 kSol/s"},
    };
    for (const auto& [rate, base, shown] : kCases)
        EXPECT_EQ(FormatHashRate(rate, base), QString::fromUtf8(shown));
    // A floor is shown in the unit it was written in and without padding zeros, with a point even
    // where the user typed a comma.
    EXPECT_EQ(FormatHashrateFloor(ParseMinerHashrateFloor(u"1,2 GH/s", 0)), u"1.2 GH/s");
    // The empty text falls back to 20, which is shown in MH/s.
    EXPECT_EQ(FormatHashrateFloor(ParseMinerHashrateFloor(u"", 20)), u"20 MH/s");
}

// ---------------------------------------------------------------- answers

const QDateTime kStart(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());

// Goes through the real reader, so these sequences also depend on how each protocol is parsed. The
// result is not checked here, because a cut-short answer is a wanted input in one of the
// sequences.
TMinerReadResult Recorded(TMinerApi aApi, const char* aFile) {
    const TMinerReadResult result = ReadMinerAnswer(aApi, Fixture(aFile));
    return result;
}

// The three lolMiner answers describe one rig of four cards. The card at 0000:04:00.0, GPU #2, is
// the one that drops to zero in the second and is gone from the third.
const char* kLolHealthy = "lolminer/1.48_healthy.json";
const char* kLolAtZero = "lolminer/1.48_gpu-at-0.json";
const char* kLolMissing = "lolminer/1.48_gpu-missing.json";
TMinerReadResult Lol(const char* aFile) {
    return Recorded(TMinerApi::Lolminer, aFile);
}

// A miner of one algorithm, its GPUs at 0000:01:00.0, 0000:02:00.0, ...
struct TRigAnswer {
    // Seconds since the miner started; std::nullopt plays a miner that gives no uptime. Most
    // sequences start at 5000, far beyond the 180 s grace, so the grace plays no part in them.
    std::optional<qint64> Uptime;
    // One rate per GPU, in MH/s; the length of this list sets the number of GPUs.
    std::vector<double> MHs;
    // May be shorter than MHs. GPUs beyond its end report 0 rejected shares, and an explicit
    // std::nullopt makes the counter absent.
    std::vector<std::optional<qint64>> Rejected = {};
    std::vector<std::optional<qint64>> HardwareErrors = {};
    const char* Name = "testminer";
};

// Builds the statistics directly, without a protocol's reader, so that a step can set exactly the
// rate, uptime or counter it is about.
TMinerReadResult Rig(const TRigAnswer& aRig) {
    TMinerReadResult result;
    result.Stats.MinerName = QString::fromUtf8(aRig.Name);
    result.Stats.MinerVersion = QStringLiteral("1.0");
    result.Stats.UptimeSeconds = aRig.Uptime;
    result.Stats.Algorithms = {QStringLiteral("ethash")};
    for (size_t i = 0; i < aRig.MHs.size(); ++i) {
        TMinerGpu gpu;
        gpu.Index = int(i);
        // Bus numbers start at 1: GPU #0 gets 0000:01:00.0 and GPU #1 gets 0000:02:00.0, the
        // addresses the expected reasons quote.
        gpu.PciBusId = PciBusIdFromNumbers(0, qint64(i) + 1);
        TMinerAlgoStat algo{QStringLiteral("ethash"), aRig.MHs[i] * 1e6, 0, 0, 0};
        if (i < aRig.Rejected.size())
            algo.Rejected = aRig.Rejected[i];
        // Without an entry the counter stays as a new TMinerGpu has it, unlike the rejected
        // shares, which start at 0.
        if (i < aRig.HardwareErrors.size())
            gpu.HardwareErrors = aRig.HardwareErrors[i];
        gpu.Algorithms.push_back(algo);
        result.Stats.Gpus.push_back(gpu);
    }
    return result;
}

// An answer that gave no statistics. The detail text is fixed because a test of the log lines
// looks for it in the line that reports the failure.
TMinerReadResult Failed(TMinerReadError aError) {
    TMinerReadResult result;
    result.Error = aError;
    result.Detail = QStringLiteral("причина");
    return result;
}

// ---------------------------------------------------------------- sequences

struct TStep {
    // May be negative or smaller than the step before, which plays a system clock that was set
    // back.
    int AtSecs; // after the first check
    TMinerReadResult Answer;
    TMinerJudgement Judgement;
    TMinerFinding Finding = TMinerFinding::None;
    TMinerNoVerdict NoVerdict = TMinerNoVerdict::None;
    // Left empty, it means the reason is not compared, not that the reason must be empty.
    QString Reason = {}; // the whole journal reason, when given
};

// Finding, NoVerdict and Reason keep their defaults, so a healthy step also demands that the judge
// reports neither a finding nor a cause for waiting.
TStep Healthy(int aAt, TMinerReadResult aAnswer) {
    return {aAt, std::move(aAnswer), TMinerJudgement::Healthy};
}
// Without aReason only the judgement and the finding are compared. Rows that give it pin the whole
// text, address, unit and code included.
TStep Sick(int aAt, TMinerReadResult aAnswer, TMinerFinding aFinding, const char* aReason = "") {
    return {aAt,      std::move(aAnswer),    TMinerJudgement::Sick,
            aFinding, TMinerNoVerdict::None, QString::fromUtf8(aReason)};
}
// The judge had something to weigh but must not act yet. The cause tells apart a first low check
// (Pending), a young miner (Grace) and an answer that cannot be judged.
TStep Waits(int aAt, TMinerReadResult aAnswer, TMinerNoVerdict aWhy) {
    return {aAt, std::move(aAnswer), TMinerJudgement::NoVerdict, TMinerFinding::None, aWhy};
}

// One run of the judge from its creation: the steps share its memory and are judged in the order
// they are listed.
struct TSequence {
    const char* Name;
    TMinerJudgeSettingValues Settings;
    std::vector<TStep> Steps;
    // The cards the rig is known to have. It stays empty where only the miner's own earlier
    // answers should tell what is missing.
    std::vector<TMinerInventoryCard> Inventory = {};
    // Handed to the judge when it is created. It names the miner in the reason until an answer has
    // given a name; with both empty the reason says "miner".
    const char* Protocol = "";
};

// Settings with the given floor and the rest at their defaults. The grace of 3 minutes is the
// reason for the steps at 179 and 180 s: the first is still inside it, the second is not.
TMinerJudgeSettingValues Floor(const char* aFloor, int aGraceMin = 3) {
    TMinerJudgeSettingValues values;
    values.MinerHashrateFloor = QString::fromUtf8(aFloor);
    values.MinerGraceMin = aGraceMin;
    return values;
}

// Feeds the steps to a single judge. Streaks, medians, known GPUs and the grace carry over from
// step to step, so a wrong result early in a sequence can make later steps fail too.
void Judged(const TSequence& aSequence) {
    SCOPED_TRACE(aSequence.Name);
    const TMinerJudgeSettingsRead settings = ReadMinerJudgeSettings(aSequence.Settings);
    // A refused setting would be replaced by its default and the sequence would then be judged by
    // other values than it states, so this stops it at once.
    ASSERT_TRUE(settings.Complaints.isEmpty()) << settings.Complaints.join(u'\n').toStdString();
    TMinerApiJudge judge(QString::fromUtf8(aSequence.Protocol));
    for (size_t i = 0; i < aSequence.Steps.size(); ++i) {
        const TStep& step = aSequence.Steps[i];
        SCOPED_TRACE("check " + std::to_string(i) + " at " + std::to_string(step.AtSecs) + " s");
        // The step's time is passed in, so hours of checks run without waiting and do not depend
        // on the real clock.
        const TMinerApiVerdict verdict = judge.Judge(step.Answer, kStart.addSecs(step.AtSecs),
                                                     settings.Settings, aSequence.Inventory);
        // Compared as int so that gtest prints a number for a value of the enum; the reason and
        // the cause of waiting are added to explain it.
        EXPECT_EQ(int(verdict.Judgement), int(step.Judgement))
            << verdict.Reason.toStdString() << verdict.Why.toStdString();
        EXPECT_EQ(int(verdict.Finding), int(step.Finding)) << verdict.Reason.toStdString();
        EXPECT_EQ(int(verdict.NoVerdict), int(step.NoVerdict)) << verdict.Why.toStdString();
        if (!step.Reason.isEmpty()) {
            EXPECT_EQ(verdict.Reason, step.Reason);
        }
        // Checked on every sick step, also where the row gives no reason: the text must be
        // recognised as the miner check's and stay on one line.
        if (verdict.Judgement == TMinerJudgement::Sick) {
            // The reboot-loop guard, the metrics and the statistics count it
            // as the miner check's.
            EXPECT_EQ(CauseOfReason(verdict.Reason), TRebootCause::Miner);
            EXPECT_FALSE(verdict.Reason.contains(u'\n'));
        } else {
            // A reason belongs to a sick verdict only; a judge that waits must explain itself in
            // Why.
            EXPECT_TRUE(verdict.Reason.isEmpty());
        }
    }
}

using F = TMinerFinding;
using N = TMinerNoVerdict;

// One low check only gives Pending, the second in a row gives the verdict, and a good check
// between them starts the count again. A rate equal to the floor counts as low: 20 MH/s is
// reported at a floor of 20, 20.01 is healthy.
TEST(MinerApiJudgeTest, ARateAtOrBelowTheFloorOnTwoChecksInARow) {
    // In EachGpuKeepsItsOwnStreak GPU #0 is low at 0 s, GPU #1 at 60 s and both at 120 s. Only GPU
    // #1 has then been low twice in a row, so the reason names it alone. A judge that counted low
    // checks for the whole rig would already report at 60 s.
    const TSequence kSequences[] = {
        {"LolminerGpuAtZeroTwice",
         Floor("20 MH/s"),
         {Healthy(0, Lol(kLolHealthy)), Waits(60, Lol(kLolAtZero), N::Pending),
          Sick(120, Lol(kLolAtZero), F::LowRate,
               "Miner. lolMiner 1.48: GPU #2 (0000:04:00.0) 0.00 MH/s below 20 MH/s. Code -3."),
          Sick(180, Lol(kLolAtZero), F::LowRate), Healthy(240, Lol(kLolHealthy))}},
        {"LolminerGpuAtZeroOnAlternateChecks",
         Floor("20 MH/s"),
         {Waits(0, Lol(kLolAtZero), N::Pending), Healthy(60, Lol(kLolHealthy)),
          Waits(120, Lol(kLolAtZero), N::Pending), Healthy(180, Lol(kLolHealthy))}},
        {"EachGpuKeepsItsOwnStreak",
         Floor("20 MH/s"),
         {Waits(0, Rig({5000, {0, 30}}), N::Pending), Waits(60, Rig({5060, {30, 0}}), N::Pending),
          Sick(120, Rig({5120, {0, 0}}), F::LowRate,
               "Miner. testminer 1.0: GPU #1 (0000:02:00.0) 0.00 MH/s below 20 MH/s. Code -3.")}},
        {"ExactlyAtTheFloor",
         Floor("20 MH/s"),
         {Waits(0, Rig({5000, {20}}), N::Pending),
          Sick(60, Rig({5060, {20}}), F::LowRate,
               "Miner. testminer 1.0: GPU #0 (0000:01:00.0) 20.00 MH/s at the floor of 20 MH/s. "
               "Code -3."),
          Healthy(120, Rig({5120, {20.01}}))}},
        // The page check's floor in whole MH/s, compared with the exact rate:
        // cut to whole MH/s, a floor of 0 would stop every Sol/s and CPU miner.
        {"GPUClaymorNotDownToWhenTheFloorIsEmpty",
         Floor(""),
         {Healthy(0, Rig({5000, {0.4}})), Waits(60, Rig({5060, {0}}), N::Pending),
          Sick(120, Rig({5120, {0}}), F::LowRate,
               "Miner. testminer 1.0: GPU #0 (0000:01:00.0) 0.00 MH/s at the floor of 0 MH/s. "
               "Code -3.")}},
        // Claymore's uptime is in whole minutes: 0 here, and standing still.
        {"ClaymoreUptimeThatStandsStillEndsItsGraceByOurClock",
         Floor("20 MH/s"),
         {Healthy(0, Recorded(TMinerApi::Claymore, "claymore/11.8-eth_getstat1_healthy.json")),
          Waits(60, Recorded(TMinerApi::Claymore, "claymore/11.8-eth_getstat1_gpu-at-0.json"),
                N::Grace),
          Waits(179, Recorded(TMinerApi::Claymore, "claymore/11.8-eth_getstat1_gpu-at-0.json"),
                N::Grace),
          Waits(180, Recorded(TMinerApi::Claymore, "claymore/11.8-eth_getstat1_gpu-at-0.json"),
                N::Pending),
          Sick(240, Recorded(TMinerApi::Claymore, "claymore/11.8-eth_getstat1_gpu-at-0.json"),
               F::LowRate, "Miner. claymore 11.8: GPU #4 0.00 MH/s below 20 MH/s. Code -3.")},
         {},
         "claymore"},
        {"MinizInSolutions",
         Floor("5 Sol/s", 0),
         {Healthy(0, Recorded(TMinerApi::Miniz, "miniz/1.2_two-gpus_second-copied.json")),
          Waits(60, Recorded(TMinerApi::Miniz, "miniz/1.2_two-gpus_gpu-at-0_second-copied.json"),
                N::Pending),
          Sick(120, Recorded(TMinerApi::Miniz, "miniz/1.2_two-gpus_gpu-at-0_second-copied.json"),
               F::LowRate,
               "Miner. miniZ: GPU #1 (0000:02:00.0) 0.00 Sol/s below 5 Sol/s. Code -3.")}},
        // A name the miner chose cannot break the journal's lines.
        {"HostileMinerName",
         Floor("20 MH/s"),
         {Waits(0, Rig({5000, {0}, {}, {}, "evil\nRebootReson_1=x"}), N::Pending),
          Sick(60, Rig({5060, {0}, {}, {}, "evil\nRebootReson_1=x"}), F::LowRate,
               "Miner. evil?RebootReson_1=x 1.0: GPU #0 (0000:01:00.0) 0.00 MH/s below 20 MH/s. "
               "Code -3.")}},
    };
    // Each sequence gets a new judge inside Judged, so nothing carries over from one row to the
    // next.
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// The floor of 1 MH/s lies far below every rate used here, so only the comparison with a GPU's own
// median can make a step low.
TEST(MinerApiJudgeTest, ARateBelowItsDropShareOfItsOwnMedian) {
    TMinerJudgeSettingValues halfOfMedian = Floor("1 MH/s");
    // Half of the median of 30 is 15: 14.9 is low, and 15 itself is not, unlike a rate that is
    // exactly at the floor.
    halfOfMedian.MinerDropPercent = 50;
    // The drop percentage is left at its default of 0, which turns the comparison off: even 2 MH/s
    // after a median of 30 is healthy.
    TMinerJudgeSettingValues dropOff = Floor("1 MH/s");
    // Five checks a minute apart, from 0 to 240 s, give just enough rates for a median of 30. The
    // uptime grows with the clock so that no step looks like a restart.
    const auto fiveAt30 = [] {
        std::vector<TStep> steps;
        for (int i = 0; i < 5; ++i)
            steps.push_back(Healthy(60 * i, Rig({5000 + 60 * i, {30}})));
        return steps;
    };
    // Appends the steps a row is about to that common start; they begin at 300 s or later.
    const auto then = [&](std::vector<TStep> aMore) {
        std::vector<TStep> steps = fiveAt30();
        steps.insert(steps.end(), aMore.begin(), aMore.end());
        return steps;
    };
    // TooFewRates has four rates of 30 when the first 10 arrives at 240 s, so that check passes.
    // The 10 is then the fifth rate, the median of 30, 30, 30, 30 and 10 is 30, and the next 10
    // lies below 15. In AnHourAgoIsForgotten the last rate of 30, from 240 s, is 3760 s old at
    // 4000 s.
    const TSequence kSequences[] = {
        {"BelowHalf", halfOfMedian,
         then({Waits(300, Rig({5300, {14.9}}), N::Pending),
               Sick(360, Rig({5360, {14.9}}), F::LowRate,
                    "Miner. testminer 1.0: GPU #0 (0000:01:00.0) 14.90 MH/s below 50% of its "
                    "median of the last hour, 30.00 MH/s. Code -3.")})},
        {"HalfIsNotBelow", halfOfMedian,
         then({Healthy(300, Rig({5300, {15}})), Healthy(360, Rig({5360, {15}}))})},
        {"Off", dropOff, then({Healthy(300, Rig({5300, {2}})), Healthy(360, Rig({5360, {2}}))})},
        // Four rates are no median yet; with the fifth there is one.
        {"TooFewRates",
         halfOfMedian,
         {Healthy(0, Rig({5000, {30}})), Healthy(60, Rig({5060, {30}})),
          Healthy(120, Rig({5120, {30}})), Healthy(180, Rig({5180, {30}})),
          Healthy(240, Rig({5240, {10}})), Waits(300, Rig({5300, {10}}), N::Pending),
          Sick(360, Rig({5360, {10}}), F::LowRate)}},
        // A restarted miner may run with new settings: its old median goes.
        {"ARestartForgetsTheMedian", halfOfMedian,
         then({Healthy(300, Rig({20, {10}})), Healthy(480, Rig({200, {10}})),
               Healthy(540, Rig({260, {10}}))})},
        // Rates older than an hour are no part of the median.
        {"AnHourAgoIsForgotten", halfOfMedian,
         then({Healthy(4000, Rig({9000, {10}})), Healthy(4060, Rig({9060, {10}}))})},
    };
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// With no algorithm named, the first one in the answer is judged and the others may stand at zero.
// With one named, only that one counts, also when the first is at zero.
TEST(MinerApiJudgeTest, DualMiningJudgesOneAlgorithm) {
    const char* kSecondAtZero =
        "rigel/stat_dual_second-algo-at-0_built-from-monitor-types_no-public-sample.json";
    const char* kFirstAtZero =
        "rigel/stat_dual_gpu-at-0_built-from-monitor-types_no-public-sample.json";
    // Shortens the rows below; the file name is the only thing that differs between them.
    const auto rigel = [](const char* aFile) { return Recorded(TMinerApi::Rigel, aFile); };
    // The floor has to suit the named algorithm: karlsenhash runs at about 1 GH/s here, etchash at
    // about 47 MH/s.
    TMinerJudgeSettingValues karlsen = Floor("0.5 GH/s");
    karlsen.MinerAlgorithm = QStringLiteral("KarlsenHash");
    TMinerJudgeSettingValues karlsenSpelledOtherwise = karlsen;
    // Must still match the miner's "karlsenhash". If the hyphen or the letter case mattered, the
    // row that uses it would give AlgorithmNotFound instead of Healthy.
    karlsenSpelledOtherwise.MinerAlgorithm = QStringLiteral("karlsen-hash");
    TMinerJudgeSettingValues unknown = Floor("20 MH/s");
    // Does not occur in the answer. The judge must then wait on every check and not fall back to
    // the first algorithm, although that one is at zero.
    unknown.MinerAlgorithm = QStringLiteral("autolykos");
    const TSequence kSequences[] = {
        {"SecondAlgorithmAtZero",
         Floor("20 MH/s"),
         {Healthy(0, rigel(kSecondAtZero)), Healthy(60, rigel(kSecondAtZero)),
          Healthy(120, rigel(kSecondAtZero))}},
        {"LolminerTonAtZero",
         Floor("20 MH/s"),
         {Healthy(0, Lol("lolminer/1.46_dual_worker-unquoted_built-from-issue-1311.json")),
          Healthy(60, Lol("lolminer/1.46_dual_worker-unquoted_built-from-issue-1311.json"))}},
        {"FirstAlgorithmAtZero",
         Floor("20 MH/s"),
         {Waits(0, rigel(kFirstAtZero), N::Pending),
          Sick(60, rigel(kFirstAtZero), F::LowRate,
               "Miner. rigel 1.19.1: GPU #0 (0000:01:00.0) 0.00 MH/s below 20 MH/s. Code -3.")}},
        {"NamedAlgorithmAtZero",
         karlsen,
         {Waits(0, rigel(kSecondAtZero), N::Pending),
          Sick(60, rigel(kSecondAtZero), F::LowRate,
               "Miner. rigel 1.19.1: GPU #1 (0000:04:00.0) 0.00 GH/s below 0.5 GH/s. Code -3.")}},
        {"FirstAlgorithmAtZeroWhileAnotherIsNamed",
         karlsenSpelledOtherwise,
         {Healthy(0, rigel(kFirstAtZero)), Healthy(60, rigel(kFirstAtZero))}},
        {"NamedAlgorithmTheMinerDoesNotShow",
         unknown,
         {Waits(0, rigel(kFirstAtZero), N::AlgorithmNotFound),
          Waits(60, rigel(kFirstAtZero), N::AlgorithmNotFound)}},
    };
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// A card counts as lost when an earlier answer of the miner or the rig's inventory knows it and
// the present answer lacks it. Like a low rate, this takes two checks in a row, and the card's
// return in between cancels it.
TEST(MinerApiJudgeTest, ACardTheMinerLostOnTwoChecksInARow) {
    // T-Rex names its GPUs by index only in these answers, so no lost card can be pointed out: the
    // reason gives just the counts, 7 of 8.
    const auto trex = [](const char* aFile) { return Recorded(TMinerApi::Trex, aFile); };
    // The same four addresses as in the healthy lolMiner answer, so that answer accounts for the
    // whole AMD part of the rig.
    const std::vector<TMinerInventoryCard> kAmdRig = {{"0000:02:00.0", cProductAMD},
                                                      {"0000:03:00.0", cProductAMD},
                                                      {"0000:04:00.0", cProductAMD},
                                                      {"0000:08:00.0", cProductAMD}};
    // Adds two NVIDIA cards that the lolMiner answers never show. They must not be reported as
    // lost, because the miner has no card of that vendor in its answers, while a missing AMD card
    // must be.
    std::vector<TMinerInventoryCard> mixedRig = kAmdRig;
    mixedRig.push_back({"0000:0a:00.0", cProductNVIDIA});
    mixedRig.push_back({"0000:0b:00.0", cProductNVIDIA});
    const TSequence kSequences[] = {
        {"LolminerLosesACard",
         Floor("20 MH/s"),
         {Healthy(0, Lol(kLolHealthy)), Waits(60, Lol(kLolMissing), N::Pending),
          Sick(120, Lol(kLolMissing), F::LostGpu,
               "Miner. lolMiner 1.48: GPU #2 (0000:04:00.0) lost, 3 GPUs of 4. Code -5.")}},
        {"TrexLosesACardItNamesByIndexOnly",
         Floor("20 MH/s"),
         {Healthy(0, trex("trex/0.19.1_healthy.json")),
          Waits(60, trex("trex/0.19.1_gpu-missing.json"), N::Pending),
          Sick(120, trex("trex/0.19.1_gpu-missing.json"), F::LostGpu,
               "Miner. t-rex 0.19.1: 7 GPUs of 8 in the answer. Code -5.")}},
        {"LostOnOneCheckOnly",
         Floor("20 MH/s"),
         {Healthy(0, Lol(kLolHealthy)), Waits(60, Lol(kLolMissing), N::Pending),
          Healthy(120, Lol(kLolHealthy)), Waits(180, Lol(kLolMissing), N::Pending)}},
        // The miner never had the card in this program run: the inventory
        // knows it.
        {"CardOfTheRigMissingSinceTheStart",
         Floor("20 MH/s"),
         {Waits(0, Lol(kLolMissing), N::Pending),
          Sick(60, Lol(kLolMissing), F::LostGpu,
               "Miner. lolMiner 1.48: GPU (0000:04:00.0) of the rig not in the answer. Code -5.")},
         mixedRig},
        // The NVIDIA cards are another miner's.
        {"CardsOfAVendorTheMinerDoesNotMineOn",
         Floor("20 MH/s"),
         {Healthy(0, Lol(kLolHealthy)), Healthy(60, Lol(kLolHealthy))},
         mixedRig},
        // Without bus ids nothing tells which cards the miner has.
        {"InventoryAndAMinerWithoutBusIds",
         Floor("20 MH/s"),
         {Healthy(0, trex("trex/0.19.1_gpu-missing.json")),
          Healthy(60, trex("trex/0.19.1_gpu-missing.json"))},
         mixedRig},
    };
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// A low rate gets no verdict until the miner has run for the grace of 180 s: 179 is within it, 180
// is not. Good rates are healthy even then. Once the grace ends, the low streak starts from its
// first check, so a verdict needs one more.
TEST(MinerApiJudgeTest, NoVerdictOnRatesWithinTheGrace) {
    // In CrashLoop the uptime falls from 30 to 20 before any good check, and the step gives
    // Pending although 20 s is less than the grace. In RestartAfterHashingWell the same fall
    // follows a good check and opens a new grace. In ClockSetBack the grace is counted anew from
    // -86400 s and so ends at -86220 s.
    const TSequence kSequences[] = {
        {"UptimeUpToTheGrace",
         Floor("20 MH/s"),
         {Waits(0, Rig({179, {0}}), N::Grace), Waits(1, Rig({180, {0}}), N::Pending),
          Sick(61, Rig({240, {0}}), F::LowRate)}},
        {"NoUptimeGraceFromTheFirstAnswer",
         Floor("20 MH/s"),
         {Waits(0, Rig({std::nullopt, {0}}), N::Grace),
          Waits(179, Rig({std::nullopt, {0}}), N::Grace),
          Waits(180, Rig({std::nullopt, {0}}), N::Pending),
          Sick(240, Rig({std::nullopt, {0}}), F::LowRate)}},
        {"NoGrace",
         Floor("20 MH/s", 0),
         {Waits(0, Rig({10, {0}}), N::Pending), Sick(60, Rig({70, {0}}), F::LowRate)}},
        {"AllFineWithinTheGrace", Floor("20 MH/s"), {Healthy(0, Rig({30, {30}}))}},
        // A miner that keeps restarting before it hashed as it should gets
        // one grace, not one per restart.
        {"CrashLoop",
         Floor("20 MH/s"),
         {Waits(0, Rig({30, {0}}), N::Grace), Waits(60, Rig({20, {0}}), N::Pending),
          Sick(120, Rig({25, {0}}), F::LowRate)}},
        {"RestartAfterHashingWell",
         Floor("20 MH/s"),
         {Healthy(0, Rig({5000, {30}})), Waits(60, Rig({20, {0}}), N::Grace),
          Waits(120, Rig({80, {0}}), N::Grace), Waits(240, Rig({200, {0}}), N::Pending),
          Sick(300, Rig({260, {0}}), F::LowRate)}},
        // Set back a day, the clock would hold the grace for a day.
        {"ClockSetBack",
         Floor("20 MH/s"),
         {Waits(0, Rig({std::nullopt, {0}}), N::Grace),
          Waits(-86400, Rig({std::nullopt, {0}}), N::Grace),
          Waits(-86221, Rig({std::nullopt, {0}}), N::Grace),
          Waits(-86220, Rig({std::nullopt, {0}}), N::Pending)}},
        // Counters that fall are the only sign of a restart without an uptime.
        {"CountersFallWithoutAnUptime",
         Floor("20 MH/s"),
         {Healthy(0, Rig({std::nullopt, {30}, {50}})),
          Healthy(200, Rig({std::nullopt, {30}, {60}})),
          Waits(260, Rig({std::nullopt, {0}, {3}}), N::Grace)}},
    };
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// A miner that does not answer is sick on the first such check after the grace; no second one is
// needed. An answer that arrives but cannot be read never gives a sick verdict here, it only
// waits.
TEST(MinerApiJudgeTest, AMinerThatDoesNotAnswerOrCannotBeRead) {
    // The grace of a silent miner runs by the judge's clock: from the first check, or from a
    // restart seen in an answer. So a timeout at 300 s is sick after a first check at 0 s, while a
    // refusal at 300 s still waits when the uptime of 30 s at 240 s showed a restart. In
    // LowStreakGoesOnOverAnUnreadableAnswer the unread check neither adds to the streak nor ends
    // it.
    const TSequence kSequences[] = {
        {"RefusedFromOurStartUntilTheGraceEnds",
         Floor("20 MH/s"),
         {Waits(0, Failed(TMinerReadError::Refused), N::Grace),
          Waits(179, Failed(TMinerReadError::Refused), N::Grace),
          Sick(180, Failed(TMinerReadError::Refused), F::NotAnswering,
               "Miner. lolminer: not answering (refused). Code -2.")},
         {},
         "lolminer"},
        {"RefusedWithoutGrace",
         Floor("20 MH/s", 0),
         {Sick(0, Failed(TMinerReadError::Refused), F::NotAnswering,
               "Miner. miner: not answering (refused). Code -2.")}},
        {"StopsAnsweringAfterRunning",
         Floor("20 MH/s"),
         {Healthy(0, Rig({5000, {30}})),
          Sick(300, Failed(TMinerReadError::TimedOut), F::NotAnswering,
               "Miner. testminer 1.0: not answering (timed out). Code -2."),
          Healthy(360, Rig({5360, {30}}))}},
        {"RefusedWhileItRestarts",
         Floor("20 MH/s"),
         {Healthy(0, Rig({5000, {30}})), Waits(240, Rig({30, {0}}), N::Grace),
          Waits(300, Failed(TMinerReadError::Refused), N::Grace), Healthy(360, Rig({150, {30}}))}},
        // A reboot does not mend a miner's broken API.
        {"UnreadableAnswers",
         Floor("20 MH/s"),
         {Healthy(0, Rig({5000, {30}})),
          Waits(60, Failed(TMinerReadError::NotValid), N::Unreadable),
          Waits(120, Recorded(TMinerApi::Xmrig, "xmrig/6.22.1_summary_cut-short_issue-3568.json"),
                N::Unreadable),
          Waits(180, Failed(TMinerReadError::UnknownLayout), N::Unreadable),
          Waits(240, Failed(TMinerReadError::TooLarge), N::Unreadable),
          Healthy(300, Rig({5300, {30}}))}},
        {"LowStreakGoesOnOverAnUnreadableAnswer",
         Floor("20 MH/s"),
         {Waits(0, Rig({5000, {0}}), N::Pending),
          Waits(60, Failed(TMinerReadError::CutShort), N::Unreadable),
          Sick(120, Rig({5120, {0}}), F::LowRate)}},
        {"NoRatesAtAll",
         Floor("20 MH/s", 0),
         {Waits(0, Recorded(TMinerApi::Srbminer, "srbminer/0.5.6_cpu-only.json"), N::NoRates)}},
    };
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// The rise is taken between two neighbouring checks, not from the start of the miner, and a single
// check is enough for the verdict.
TEST(MinerApiJudgeTest, ErrorCountersRisingTooFast) {
    TMinerJudgeSettingValues ten = Floor("20 MH/s");
    // The limit itself is allowed: from 0 to 10 is a rise of 10 and healthy, from 10 to 21 is 11
    // and sick. The default of 0 turns the rule off, as the row with a rise of 1000 shows.
    ten.MinerMaxNewErrors = 10;
    // The rates stay at 30 MH/s throughout, above the floor of 20, so the counters alone decide.
    // After the verdict at 21 the next comparison starts from 21, which makes 25 a rise of only 4.
    // In NotAcrossASilence the rise from 0 to 1000 spans a check without an answer and is not
    // counted.
    const TSequence kSequences[] = {
        {"RejectedShares",
         ten,
         {Healthy(0, Rig({5000, {30, 30}, {0, 0}})), Healthy(60, Rig({5060, {30, 30}, {0, 10}})),
          Sick(120, Rig({5120, {30, 30}, {0, 21}}), F::NewErrors,
               "Miner. testminer 1.0: GPU #1 (0000:02:00.0) 11 new rejected shares, more than "
               "10. Code -6."),
          Healthy(180, Rig({5180, {30, 30}, {0, 25}})),
          // Fallen: the miner restarted; no verdict from the counter.
          Healthy(240, Rig({5240, {30, 30}, {0, 2}}))}},
        // One counter that falls shows a restart: the others of that check
        // compare with another run's.
        {"ACounterFallsWhileAnotherRises",
         ten,
         {Healthy(0, Rig({5000, {30, 30}, {100, 0}})),
          Healthy(60, Rig({5060, {30, 30}, {0, 20}}))}},
        {"HardwareErrors",
         ten,
         {Healthy(0, Rig({5000, {30}, {}, {5}})),
          Sick(60, Rig({5060, {30}, {}, {100}}), F::NewErrors,
               "Miner. testminer 1.0: GPU #0 (0000:01:00.0) 95 new hardware errors, more than "
               "10. Code -6.")}},
        {"Off",
         Floor("20 MH/s"),
         {Healthy(0, Rig({5000, {30}, {0}, {0}})), Healthy(60, Rig({5060, {30}, {1000}, {1000}}))}},
        // A silence between two answers is no interval of one check.
        {"NotAcrossASilence",
         ten,
         {Healthy(0, Rig({5000, {30}, {0}})), Waits(60, Failed(TMinerReadError::Refused), N::Grace),
          Healthy(120, Rig({5120, {30}, {1000}}))}},
    };
    for (const TSequence& sequence : kSequences)
        Judged(sequence);
}

// ---------------------------------------------------------------- lines

std::vector<TMinerLogLine> LinesOf(TMinerApiJudge& aJudge, const TMinerReadResult& aAnswer,
                                   int aAtSecs, const char* aFloor = "20 MH/s") {
    // The judge comes in by reference and keeps its memory between calls, so a test sees what is
    // said once and what is repeated. Settings are read anew each time and carry nothing over.
    return aJudge
        .Judge(aAnswer, kStart.addSecs(aAtSecs), ReadMinerJudgeSettings(Floor(aFloor)).Settings)
        .Lines;
}

// The line of rates is returned as GpuLine and also logged: a title with the miner's name and
// version, then the same text as a listing.
TEST(MinerApiJudgeLinesTest, TheRatesOfEveryGpu) {
    TMinerApiJudge judge;
    const TMinerApiVerdict healthy =
        judge.Judge(Lol(kLolHealthy), kStart, ReadMinerJudgeSettings(Floor("20 MH/s")).Settings);
    // The second and third cards share one rate, so only the index and the address tell their
    // entries apart.
    const QString kLine =
        QStringLiteral("#0 (0000:02:00.0) 27.43 MH/s, #1 (0000:03:00.0) 29.37 MH/s, "
                       "#2 (0000:04:00.0) 29.37 MH/s, #3 (0000:08:00.0) 26.90 MH/s");
    EXPECT_EQ(healthy.GpuLine, kLine);
    const std::vector<TMinerLogLine> kLines = {
        {ekInfo, QStringLiteral("Загруженность видеокарт в lolMiner 1.48")}, {ekListing, kLine}};
    EXPECT_EQ(healthy.Lines, kLines);

    // A new judge for each miner, so that the GPUs of the one before are not remembered as missing
    // cards. With two algorithms both rates are listed, each followed by its name.
    TMinerApiJudge dual;
    // Each rate picks its own multiple here, so a zero reads 0.00 H/s. A reason for a low rate
    // uses the floor's unit instead and says 0.00 GH/s for the same card.
    EXPECT_EQ(
        dual.Judge(Recorded(TMinerApi::Rigel, "rigel/stat_dual_second-algo-at-0_built-from-"
                                              "monitor-types_no-public-sample.json"),
                   kStart, ReadMinerJudgeSettings(Floor("20 MH/s")).Settings)
            .GpuLine,
        u"#0 (0000:01:00.0) 47.10 MH/s etchash + 1.05 GH/s karlsenhash, #1 (0000:04:00.0) 46.90 "
        u"MH/s etchash + 0.00 H/s karlsenhash");

    // GPU #0 of this answer is listed without an address, and the line then leaves out the
    // brackets altogether. The rates stay in Sol/s.
    TMinerApiJudge sols;
    EXPECT_EQ(sols.Judge(Recorded(TMinerApi::Miniz, "miniz/1.2_two-gpus_second-copied.json"),
                         kStart, ReadMinerJudgeSettings(Floor("5 Sol/s")).Settings)
                  .GpuLine,
              u"#0 20.30 Sol/s, #1 (0000:02:00.0) 21.10 Sol/s");
}

// ekError marks the lines meant here as red; other kinds are not counted.
int RedLines(const std::vector<TMinerLogLine>& aLines) {
    return int(std::count_if(aLines.begin(), aLines.end(),
                             [](const TMinerLogLine& aLine) { return aLine.Kind == ekError; }));
}

// A broken API would otherwise repeat the same error on every check. The first unreadable answer
// is reported, the following ones are silent, and a readable answer lets the next failure be
// reported again.
TEST(MinerApiJudgeLinesTest, OneRedLinePerStreakOfUnreadableAnswers) {
    TMinerApiJudge judge;
    const TMinerReadResult kBroken = Failed(TMinerReadError::NotValid);
    // The order of the calls matters, as they share one judge; a braced list is evaluated from
    // left to right. The good answer at 180 s gives no red line itself but ends the streak, so the
    // counts are 1, 0, 0, 0, 1.
    const int kRed[] = {RedLines(LinesOf(judge, kBroken, 0)), RedLines(LinesOf(judge, kBroken, 60)),
                        RedLines(LinesOf(judge, kBroken, 120)),
                        RedLines(LinesOf(judge, Rig({5000, {30}}), 180)),
                        RedLines(LinesOf(judge, kBroken, 240))};
    EXPECT_EQ(std::vector<int>(std::begin(kRed), std::end(kRed)),
              (std::vector<int>{1, 0, 0, 0, 1}));
    // Still the streak that began at 240 s: not only the red line is left out, there are no lines
    // at all.
    const std::vector<TMinerLogLine> lines = LinesOf(judge, kBroken, 250);
    EXPECT_TRUE(lines.empty());
    // A second judge shows the first report by itself: exactly one line, which carries the detail
    // that Failed put into the answer.
    TMinerApiJudge fresh;
    const std::vector<TMinerLogLine> first = LinesOf(fresh, kBroken, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].Text.contains(u"не читается: причина")) << first[0].Text.toStdString();
}

// The three uptimes, 10, 70 and 130 s, all lie within the grace of 180 s, so a notice on each
// check would give three lines instead of one.
TEST(MinerApiJudgeLinesTest, TheGraceIsSaidOnce) {
    TMinerApiJudge judge;
    // Matches a part of the notice only, so the miner's name and the figures around it may change
    // without breaking the test.
    const auto graceLines = [](const std::vector<TMinerLogLine>& aLines) {
        return std::count_if(aLines.begin(), aLines.end(), [](const TMinerLogLine& aLine) {
            return aLine.Text.contains(u"запущен недавно");
        });
    };
    EXPECT_EQ(graceLines(LinesOf(judge, Rig({10, {0}}), 0)), 1);
    EXPECT_EQ(graceLines(LinesOf(judge, Rig({70, {0}}), 60)), 0);
    EXPECT_EQ(graceLines(LinesOf(judge, Rig({130, {0}}), 120)), 0);
}

// ---------------------------------------------------------------- memory

TEST(MinerApiJudgeMemoryTest, AnHourOfRatesPerGpuAtMost) {
    TMinerJudgeSettings settings = ReadMinerJudgeSettings(Floor("1 MH/s")).Settings;
    // Set after reading, to turn on the comparison with the median that the kept rates serve.
    settings.DropPercent = 50;
    // Round brackets matter: this is kMinerMaxGpus rates of 30 each, while braces would make a
    // list of two numbers.
    std::vector<double> rates(kMinerMaxGpus, 30);
    TMinerApiJudge steady;
    // Three hours of checks every 10 s.
    for (int at = 0; at < 3 * 3600; at += 10)
        steady.Judge(Rig({5000 + at, rates}), kStart.addSecs(at), settings);
    // Three hours at 10 s make 1080 checks. The count is compared exactly: every GPU holds as many
    // rates as the limit allows, no more and no fewer.
    EXPECT_EQ(steady.KeptSamples(), size_t(kMinerMaxGpus) * kMinerMedianMaxSamples);

    // A miner that gives its GPUs new addresses on every answer.
    TMinerApiJudge churning;
    // Sixty answers, all within one hour, so no rate is old enough to be dropped by age. Only a
    // limit on the number of GPUs remembered can keep the memory bounded.
    for (int at = 0; at < 3600; at += 60) {
        TMinerReadResult answer = Rig({5000 + at, rates});
        // The check's number goes into the first part of the address, so no address comes back in
        // a later answer and each GPU is seen exactly once.
        for (size_t i = 0; i < answer.Stats.Gpus.size(); ++i)
            answer.Stats.Gpus[i].PciBusId = PciBusIdFromNumbers(at / 60 + 1, qint64(i));
        churning.Judge(answer, kStart.addSecs(at), settings);
    }
    // Each remembered GPU has a single rate here, so the number of rates kept is also the number
    // of GPUs kept.
    EXPECT_LE(churning.KeptSamples(), size_t(kMinerMedianMaxGpus));
}

// The judge compares inventory addresses with those of the miners' answers, so they must have the
// same form: 0A in the list becomes 0a.
TEST(MinerInventoryTest, CardsWithAnAddress) {
    TVideoDevicesColl list;
    list.Items.push_back(NewVideoDeviceItem(cProductAMD, "Radeon RX 580", "RX-580", 0));
    list.Items.back().PciAddress = QStringLiteral("0000:0A:00.0");
    // Given no address, so it must be left out: the judge could never match it with a GPU of an
    // answer and would have to take it for lost.
    list.Items.push_back(NewVideoDeviceItem(cProductNVIDIA, "GeForce RTX 3060", "RTX-3060", 0));
    const std::vector<TMinerInventoryCard> cards = MinerInventoryOf(list);
    // Fatal, because the only card is read by index right after.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].PciAddress, u"0000:0a:00.0");
    EXPECT_EQ(cards[0].Product, cProductAMD);
}

} // namespace
