// XMRig's /2/summary (the miner) and /2/backends (its GPUs). The backends
// answer is an array of backends ("cpu", "opencl", "cuda"); a GPU backend's
// "threads" each name the device they run on (index, bus_id, health), and
// OpenCL often runs two threads on one GPU: a GPU's rate is the sum of its
// threads'. A thread's "hashrate" is [10 s, 60 s, 15 min], null for an
// interval not yet measured; the shortest measured one counts. XMRig counts
// shares for the miner only, not per GPU.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Xmrig;

std::optional<double> ThreadRate(const QJsonValue& aRates) {
    for (qsizetype i = 0; i < 3; ++i)
        if (const std::optional<double> rate = Rate(At(aRates, i), 1))
            return rate;
    return std::nullopt;
}

void ReadSummary(const QJsonObject& aSummary, TMinerStats& aStats) {
    // "ua" is "XMRig/6.21.0 (Linux x86_64) ..."; forks give their own name.
    const QString ua = Text(aSummary.value(u"ua"));
    const qsizetype slash = ua.indexOf(QLatin1Char('/'));
    aStats.MinerName = slash > 0 ? ua.first(slash) : QStringLiteral("XMRig");
    aStats.MinerVersion = Text(aSummary.value(u"version"));
    aStats.UptimeSeconds = Seconds(Number(aSummary.value(u"uptime")));
    aStats.Algorithms.push_back(Text(aSummary.value(u"algo")));
}

struct TDevice {
    QString Type;
    int Index = -1;
    TMinerGpu Gpu;
};

void AddThread(std::vector<TDevice>& aDevices, const QString& aType, const QJsonObject& aThread,
               const QString& aAlgorithm) {
    const std::optional<int> index = Index(aThread.value(u"index"));
    if (!index)
        return;
    const std::optional<double> rate = ThreadRate(aThread.value(u"hashrate"));
    for (TDevice& device : aDevices) {
        if (device.Type != aType || device.Index != *index)
            continue;
        std::optional<double>& sum = device.Gpu.Algorithms[0].HashesPerSecond;
        // A device is measured once all its threads are.
        sum = sum && rate ? std::optional<double>(*sum + *rate) : std::nullopt;
        return;
    }
    if (int(aDevices.size()) >= 4 * kMinerMaxGpus)
        return;
    TDevice device;
    device.Type = aType;
    device.Index = *index;
    TMinerGpu& gpu = device.Gpu;
    gpu.Index = *index;
    gpu.Name = Text(aThread.value(u"name"));
    gpu.PciBusId = NormalisedPciBusId(Text(aThread.value(u"bus_id")));
    const QJsonObject health = aThread.value(u"health").toObject();
    gpu.TemperatureC = Temperature(health.value(u"temperature"));
    gpu.PowerW = PowerW(health.value(u"power"));
    // CUDA gives a fan_speed array of percents, OpenCL an rpm.
    gpu.FanPercent = FanPercent(At(health.value(u"fan_speed"), 0));
    gpu.FanRpm = FanRpm(health.value(u"rpm"));
    TMinerAlgoStat stat;
    stat.Algorithm = aAlgorithm;
    stat.HashesPerSecond = rate;
    gpu.Algorithms.push_back(stat);
    aDevices.push_back(std::move(device));
}

} // namespace

TMinerReadResult ReadXmrig(QByteArrayView aSummary, QByteArrayView aBackends) {
    const TJsonObject summary = JsonObjectAnswer(kApi, aSummary);
    if (!summary.Ok())
        return Failed(summary);
    const QJsonObject& o = summary.Object;
    if (!o.value(u"version").isString() ||
        !o.value(u"hashrate").toObject().value(u"total").isArray())
        return UnknownLayout(kApi, QStringLiteral("в summary нет version и hashrate.total"));
    TMinerReadResult result;
    ReadSummary(summary.Object, result.Stats);
    if (aBackends.isEmpty()) {
        result.Stats.Note = QStringLiteral("без /2/backends: GPU не прочитаны");
        return result;
    }
    const TBytes bytes = Trimmed(aBackends);
    if (!bytes.Ok())
        return Failed(bytes.Error, QStringLiteral("/2/backends: ") + bytes.Detail);
    const TJson backends = ParseJson(bytes.Bytes);
    if (!backends.Ok())
        return Failed(backends.Error, QStringLiteral("/2/backends: ") + backends.Detail);
    if (!backends.Document.isArray())
        return UnknownLayout(kApi, QStringLiteral("/2/backends не массив"));
    std::vector<TDevice> devices;
    const QString algorithm = result.Stats.Algorithms[0];
    for (const QJsonValue& value : backends.Document.array()) {
        const QJsonObject backend = value.toObject();
        const QString type = backend.value(u"type").toString();
        if (type == u"cpu" || backend.value(u"enabled") == QJsonValue(false))
            continue;
        for (const QJsonValue& thread : backend.value(u"threads").toArray())
            AddThread(devices, type, thread.toObject(), algorithm);
    }
    for (TDevice& device : devices)
        AddGpu(result.Stats, std::move(device.Gpu));
    return result;
}

} // namespace minerapi
