// The ccminer-style text API: an answer is records ended by "|", a record
// ";"-separated KEY=VALUE fields, and the answer may end with a NUL. The
// summary| answer is one record (NAME, VER, ALGO, UPTIME, ...), threads|
// one record per GPU (GPU, BUS, CARD, TEMP, FAN, RPM, POWER in mW, KHS in
// kH/s, ACC, REJ, HWF).
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

// Turns the ccminer text answers into miner statistics. ReadCcminer parses the summary first and
// the threads after it, both through ParseRecords, which cuts an answer into records of key and
// value views or gives an error naming the request. The Field helpers look keys up in a record and
// make a missing one an empty text or no number. ThreadGpu builds one GPU from a threads record,
// under the algorithm that the summary named, so the summary has to be read first.
constexpr TMinerApi kApi = TMinerApi::Ccminer;
constexpr qsizetype kMaxRecords = 1024;
constexpr qsizetype kMaxFields = 256;

using TRecord = QList<std::pair<QByteArrayView, QByteArrayView>>;

// The records hold views, not copies: the bytes of the answer must outlive them.
struct TRecords : TStep {
    QList<TRecord> Records;
};

TRecords ParseRecords(QByteArrayView aAnswer, const QString& aWhat) {
    TRecords out;
    const TBytes bytes = Trimmed(aAnswer);
    if (!bytes.Ok()) {
        out.Error = bytes.Error;
        out.Detail = aWhat + QStringLiteral(": ") + bytes.Detail;
        return out;
    }
    // An answer cut inside its first record still starts KEY=.
    qsizetype key = 0;
    // Without the uchar cast a byte above 0x7f could turn negative and be looked up as a huge code
    // point.
    while (key < bytes.Bytes.size() &&
           (QChar::isLetterOrNumber(uchar(bytes.Bytes[key])) || bytes.Bytes[key] == '_'))
        ++key;
    // Comes before the check for the closing bar, so that text of another kind is NotValid and not
    // CutShort. "NAME=ccm" passes here and is found cut below; "NAM" fails here.
    if (key == 0 || key >= bytes.Bytes.size() || bytes.Bytes[key] != '=') {
        out.Error = TMinerReadError::NotValid;
        out.Detail = aWhat + QStringLiteral(": ответ не записи KEY=VALUE");
        return out;
    }
    if (!bytes.Bytes.endsWith('|')) {
        out.Error = TMinerReadError::CutShort;
        out.Detail = aWhat + QStringLiteral(": ответ оборван (нет завершающего |)");
        return out;
    }
    // The closing bar is dropped first, or it would leave an empty record at the end: "A=1|B=2|"
    // gives two records.
    for (QByteArrayView rest = bytes.Bytes.chopped(1);;) {
        const qsizetype bar = rest.indexOf('|');
        const QByteArrayView text = bar < 0 ? rest : rest.first(bar);
        TRecord record;
        // With <= an empty record still gets one pass and is refused for its missing "=", as in
        // "A=1||".
        for (qsizetype from = 0; from <= text.size();) {
            const qsizetype semicolon = text.indexOf(';', from);
            const qsizetype end = semicolon < 0 ? text.size() : semicolon;
            const QByteArrayView field = text.sliced(from, end - from);
            from = end + 1;
            if (field.isEmpty() && end == text.size() && !record.isEmpty())
                break; // "A=1;B=2;": a closing separator
            const qsizetype eq = field.indexOf('=');
            // "=5" is refused for its empty key, while "A=" is kept with an empty value.
            if (eq <= 0 || record.size() >= kMaxFields) {
                out.Error = TMinerReadError::NotValid;
                out.Detail =
                    aWhat +
                    QStringLiteral(": поле без KEY=VALUE в записи %1").arg(out.Records.size() + 1);
                return out;
            }
            // Split at the first "=" only: "A=b=c" gives the value "b=c".
            record.push_back({field.first(eq), field.sliced(eq + 1)});
        }
        out.Records.push_back(record);
        if (bar < 0)
            break;
        // Reached only when another record follows, so exactly kMaxRecords records still pass.
        if (out.Records.size() >= kMaxRecords) {
            out.Error = TMinerReadError::TooLarge;
            out.Detail = aWhat + QStringLiteral(": больше %1 записей").arg(kMaxRecords);
            return out;
        }
        rest = rest.sliced(bar + 1);
    }
    return out;
}

// The first of duplicate keys wins. A key with an empty value counts as present.
std::optional<QByteArrayView> Field(const TRecord& aRecord, QByteArrayView aKey) {
    for (const auto& [key, value] : aRecord)
        if (key == aKey)
            return value;
    return std::nullopt;
}

QString FieldText(const TRecord& aRecord, QByteArrayView aKey) {
    const std::optional<QByteArrayView> value = Field(aRecord, aKey);
    return value ? Bounded(QString::fromUtf8(*value)) : QString();
}

std::optional<double> FieldNumber(const TRecord& aRecord, QByteArrayView aKey) {
    const std::optional<QByteArrayView> value = Field(aRecord, aKey);
    return value ? NumberText(QString::fromLatin1(*value)) : std::nullopt;
}

TMinerGpu ThreadGpu(const TRecord& aRecord, const QString& aAlgorithm) {
    TMinerGpu gpu;
    // -1 stands for a GPU value that gives no index; the caller checks only that the key is there.
    gpu.Index = Index(FieldNumber(aRecord, "GPU")).value_or(-1);
    gpu.PciBusId = PciFromNumbers(0, FieldNumber(aRecord, "BUS"), 0);
    gpu.Name = FieldText(aRecord, "CARD");
    gpu.TemperatureC = Temperature(FieldNumber(aRecord, "TEMP"));
    gpu.FanPercent = FanPercent(FieldNumber(aRecord, "FAN"));
    // RPM=0 beside a turning fan's percent: the miner could not read it.
    const std::optional<double> rpm = FieldNumber(aRecord, "RPM");
    gpu.FanRpm = rpm && *rpm > 0 ? FanRpm(rpm) : std::nullopt;
    const std::optional<double> milliwatts = FieldNumber(aRecord, "POWER");
    // 125000 mW becomes 125 W, and a missing POWER stays missing instead of becoming 0.
    gpu.PowerW = PowerW(milliwatts ? std::optional<double>(*milliwatts / 1000) : std::nullopt);
    gpu.HardwareErrors = Count(FieldNumber(aRecord, "HWF"));
    TMinerAlgoStat stat;
    stat.Algorithm = aAlgorithm;
    stat.HashesPerSecond = Rate(FieldNumber(aRecord, "KHS"), 1000);
    stat.Accepted = Count(FieldNumber(aRecord, "ACC"));
    stat.Rejected = Count(FieldNumber(aRecord, "REJ"));
    gpu.Algorithms.push_back(stat);
    return gpu;
}

} // namespace

TMinerReadResult ReadCcminer(QByteArrayView aSummary, QByteArrayView aThreads) {
    const TRecords summary = ParseRecords(aSummary, QStringLiteral("summary"));
    if (!summary.Ok())
        return Failed(summary);
    // A parse without error has stored at least one record, so front() exists.
    const TRecord& head = summary.Records.front();
    if (!Field(head, "NAME") && !Field(head, "VER") && !Field(head, "ALGO"))
        return UnknownLayout(kApi, QStringLiteral("в summary нет NAME, VER и ALGO"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    stats.MinerName = FieldText(head, "NAME");
    stats.MinerVersion = FieldText(head, "VER");
    stats.UptimeSeconds = Seconds(FieldNumber(head, "UPTIME"));
    // Added even when ALGO is missing, as an empty text: the loop over the threads reads
    // Algorithms[0].
    stats.Algorithms.push_back(FieldText(head, "ALGO"));
    // No threads answer is not an error: the summary's values go out with a note and no GPUs.
    if (aThreads.isEmpty()) {
        stats.Note = QStringLiteral("без threads|: GPU не прочитаны");
        return result;
    }
    const TRecords threads = ParseRecords(aThreads, QStringLiteral("threads"));
    if (!threads.Ok())
        return Failed(threads);
    for (const TRecord& record : threads.Records) {
        // One record without GPU fails the whole answer, including the GPUs already added.
        if (!Field(record, "GPU"))
            return UnknownLayout(kApi, QStringLiteral("запись threads без GPU"));
        AddGpu(stats, ThreadGpu(record, stats.Algorithms[0]));
    }
    return result;
}

} // namespace minerapi
