// lolMiner's /summary, in its two layouts: 1.0 to 1.3 (one algorithm, a
// "GPUs" array) and 1.4 on (a "Workers" array and an "Algorithms" array
// whose per-worker arrays run parallel to it, one entry per algorithm of a
// dual or triple mining).
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Lolminer;

// lolMiner 1.46 writes a worker name made only of digits without quotes
// ("Worker": 004), which no JSON parser takes. The value is quoted here so
// that the rest of the answer can be read; the worker name itself is not
// used.
QByteArray WithWorkerNameQuoted(QByteArrayView aText, bool& aMended) {
    static constexpr QByteArrayView kKey = "\"Worker\":";
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype at = aText.indexOf(kKey); at >= 0; at = aText.indexOf(kKey, at + 1)) {
        qsizetype value = at + kKey.size();
        while (value < aText.size() && (aText[value] == ' ' || aText[value] == '\t'))
            ++value;
        qsizetype end = value;
        while (end < aText.size() && QByteArrayView("0123456789").contains(aText[end]))
            ++end;
        const bool bare = end > value &&
                          (end == aText.size() || QByteArrayView(",}\r\n \t").contains(aText[end]));
        if (!bare)
            continue;
        out.append(aText.sliced(copied, value - copied));
        out.append('"').append(aText.sliced(value, end - value)).append('"');
        copied = end;
        aMended = true;
    }
    out.append(aText.sliced(copied));
    return out;
}

// lolMiner writes the address as the bus and device numbers CUDA and
// OpenCL report, in decimal ("13:0" for bus 0x0d), the form its
// --devicesbypcie option takes.
QString PciOf(const QJsonValue& aValue) {
    const QStringList parts = Text(aValue).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return QString();
    bool busOk = false;
    bool deviceOk = false;
    const int bus = parts[0].toInt(&busOk);
    const int device = parts[1].toInt(&deviceOk);
    return busOk && deviceOk ? PciBusIdFromNumbers(0, bus, device) : QString();
}

void ReadSoftware(const QJsonObject& aRoot, TMinerStats& aStats) {
    const TNameVersion software = SplitNameVersion(Text(aRoot.value(u"Software")));
    aStats.MinerName = software.Name;
    aStats.MinerVersion = software.Version;
    const QJsonObject session = aRoot.value(u"Session").toObject();
    aStats.UptimeSeconds = Seconds(Number(session.value(u"Uptime")));
    aStats.StartedAtUnix = Count(session.value(u"Startup"));
}

// The factor of an algorithm's rates: its Performance_Factor where given,
// else its Performance_Unit.
std::optional<double> AlgorithmFactor(const QJsonObject& aAlgorithm) {
    const std::optional<double> factor = Number(aAlgorithm.value(u"Performance_Factor"));
    if (factor && *factor > 0)
        return factor;
    return HashUnitFactor(aAlgorithm.value(u"Performance_Unit").toString());
}

TMinerReadResult ReadWorkersLayout(const QJsonObject& aRoot) {
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    ReadSoftware(aRoot, stats);
    const QJsonArray workers = aRoot.value(u"Workers").toArray();
    QJsonArray algorithms = aRoot.value(u"Algorithms").toArray();
    while (algorithms.size() > kMinerMaxAlgorithms)
        algorithms.removeLast();
    for (const QJsonValue& algorithm : algorithms)
        stats.Algorithms.push_back(Text(algorithm.toObject().value(u"Algorithm")));
    for (qsizetype i = 0; i < workers.size(); ++i) {
        const QJsonObject worker = workers.at(i).toObject();
        TMinerGpu gpu;
        gpu.Index = Index(worker.value(u"Index")).value_or(int(i));
        gpu.Name = Text(worker.value(u"Name"));
        gpu.PciBusId = PciOf(worker.value(u"PCIE_Address"));
        gpu.TemperatureC = Temperature(worker.value(u"Core_Temp"));
        gpu.FanPercent = FanPercent(worker.value(u"Fan_Speed"));
        gpu.PowerW = PowerW(worker.value(u"Power"));
        for (const QJsonValue& value : algorithms) {
            const QJsonObject algorithm = value.toObject();
            TMinerAlgoStat stat;
            stat.Algorithm = Text(algorithm.value(u"Algorithm"));
            const std::optional<double> factor = AlgorithmFactor(algorithm);
            stat.HashesPerSecond =
                Rate(At(algorithm.value(u"Worker_Performance"), i), factor.value_or(0));
            stat.Accepted = Count(At(algorithm.value(u"Worker_Accepted"), i));
            stat.Rejected = Count(At(algorithm.value(u"Worker_Rejected"), i));
            stat.Invalid = Count(At(algorithm.value(u"Worker_Errors"), i));
            gpu.Algorithms.push_back(stat);
        }
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

// 1.0 wrote "Temps (deg C)", 1.2 on "Temp (deg C)".
TMinerReadResult ReadGpusLayout(const QJsonObject& aRoot) {
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    ReadSoftware(aRoot, stats);
    const QJsonObject session = aRoot.value(u"Session").toObject();
    const QString algorithm = Text(aRoot.value(u"Mining").toObject().value(u"Algorithm"));
    stats.Algorithms.push_back(algorithm);
    const double factor = HashUnitFactor(session.value(u"Performance_Unit").toString()).value_or(0);
    const QJsonArray gpus = aRoot.value(u"GPUs").toArray();
    for (qsizetype i = 0; i < gpus.size(); ++i) {
        const QJsonObject entry = gpus.at(i).toObject();
        TMinerGpu gpu;
        gpu.Index = Index(entry.value(u"Index")).value_or(int(i));
        gpu.Name = Text(entry.value(u"Name"));
        gpu.PciBusId = PciOf(entry.value(u"PCIE_Address"));
        const QJsonValue temperature = entry.contains(u"Temp (deg C)")
                                           ? entry.value(u"Temp (deg C)")
                                           : entry.value(u"Temps (deg C)");
        gpu.TemperatureC = Temperature(temperature);
        gpu.FanPercent = FanPercent(entry.value(u"Fan Speed (%)"));
        gpu.PowerW = PowerW(entry.value(u"Consumption (W)"));
        gpu.HardwareErrors = Count(entry.value(u"Session_HWErr"));
        TMinerAlgoStat stat;
        stat.Algorithm = algorithm;
        stat.HashesPerSecond = Rate(entry.value(u"Performance"), factor);
        // Submitted minus accepted also counts shares still pending: the
        // layout gives no rejected count of its own.
        stat.Accepted = Count(entry.value(u"Session_Accepted"));
        gpu.Algorithms.push_back(stat);
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace

TMinerReadResult ReadLolminer(QByteArrayView aAnswer) {
    TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    QString note;
    if (root.Error == TMinerReadError::NotValid) {
        bool mended = false;
        const QByteArray mendedText = WithWorkerNameQuoted(Trimmed(aAnswer).Bytes, mended);
        if (mended) {
            const TJsonObject second = JsonObjectAnswer(kApi, mendedText);
            if (second.Ok()) {
                root = second;
                note = QStringLiteral(
                    "имя воркера без кавычек (ошибка lolMiner 1.46) прочитано как текст");
            }
        }
    }
    if (!root.Ok())
        return Failed(root);
    TMinerReadResult result;
    if (root.Object.value(u"Workers").isArray() && root.Object.value(u"Algorithms").isArray())
        result = ReadWorkersLayout(root.Object);
    else if (root.Object.value(u"GPUs").isArray() && root.Object.value(u"Session").isObject())
        result = ReadGpusLayout(root.Object);
    else
        return UnknownLayout(kApi,
                             QStringLiteral("нет ни Workers и Algorithms, ни GPUs и Session"));
    if (!note.isEmpty())
        result.Stats.Note =
            result.Stats.Note.isEmpty() ? note : note + QStringLiteral("; ") + result.Stats.Note;
    return result;
}

} // namespace minerapi
