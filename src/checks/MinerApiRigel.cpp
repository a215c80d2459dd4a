// Rigel's HTTP API: "algorithm" names the algorithms mined, joined by "+"
// in their order (the per-device "hashrate" and "solution_stat" objects are
// keyed by the same names, and JSON objects keep no order); devices not
// "selected" for mining are no GPUs of the rig's mining.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Rigel;

} // namespace

TMinerReadResult ReadRigel(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    // The root "hashrate" serves only to recognise the layout; the rates themselves are read from
    // each device's own object.
    if (!o.value(u"devices").isArray() || !o.value(u"algorithm").isString() ||
        !o.value(u"hashrate").isObject())
        return UnknownLayout(kApi,
                             QStringLiteral("нет devices, algorithm и hashrate по алгоритмам"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    stats.MinerName = Text(o.value(u"name"));
    stats.MinerVersion = Text(o.value(u"version"));
    stats.UptimeSeconds = Seconds(Number(o.value(u"uptime")));
    // Split before bounding: Text would cut the joined names at kMinerMaxTextLength and could lose
    // the last ones. An empty text still gives one algorithm, with an empty name.
    const QStringList algorithms = o.value(u"algorithm").toString().split(QLatin1Char('+'));
    for (qsizetype a = 0; a < algorithms.size() && a < kMinerMaxAlgorithms; ++a)
        stats.Algorithms.push_back(Bounded(algorithms[a]));
    const QJsonArray devices = o.value(u"devices").toArray();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices.at(i).toObject();
        // Only an explicit false skips a device. A missing "selected" is undefined, which does not
        // equal false, so the device is kept.
        if (device.value(u"selected") == QJsonValue(false))
            continue;
        TMinerGpu gpu;
        // The fallback counts skipped devices too: if the first of two is not selected, the second
        // still gets index 1.
        gpu.Index = Index(device.value(u"id")).value_or(int(i));
        gpu.Name = Text(device.value(u"name"));
        gpu.PciBusId = NormalisedPciBusId(Text(device.value(u"pci_address")));
        // Without this object the readings are not given, but the GPU is still listed.
        const QJsonObject monitoring = device.value(u"monitoring_info").toObject();
        gpu.TemperatureC = Temperature(monitoring.value(u"core_temperature"));
        gpu.FanPercent = FanPercent(monitoring.value(u"fan_speed"));
        gpu.PowerW = PowerW(monitoring.value(u"power_usage"));
        const QJsonObject rates = device.value(u"hashrate").toObject();
        const QJsonObject solutions = device.value(u"solution_stat").toObject();
        // Going through the stored names gives every GPU the same algorithms in the same order.
        // One the device does not report still gets an entry, with no values, and names past
        // kMinerMaxAlgorithms are not looked up.
        for (const QString& name : stats.Algorithms) {
            TMinerAlgoStat stat;
            stat.Algorithm = name;
            stat.HashesPerSecond = Rate(rates.value(name), 1);
            const QJsonObject solution = solutions.value(name).toObject();
            stat.Accepted = Count(solution.value(u"accepted"));
            stat.Rejected = Count(solution.value(u"rejected"));
            stat.Invalid = Count(solution.value(u"invalid"));
            gpu.Algorithms.push_back(stat);
        }
        // Skipped devices never get here, so they take no place in the bounded list.
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
