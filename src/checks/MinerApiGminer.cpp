// GMiner's /stat: one device entry per GPU, "speed" and its shares for the
// first algorithm and "speed2", "accepted_shares2", ... for the second of a
// dual mining; "algorithm" names both ("Ethash + TON"). The rates are in
// speed_unit (and speed_unit2), H/s where the answer gives no unit (1.x).
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Gminer;

std::vector<QString> AlgorithmNames(const QString& aText) {
    std::vector<QString> names;
    for (const QString& part : aText.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        if (int(names.size()) < kMinerMaxAlgorithms)
            names.push_back(Bounded(part));
    if (names.empty())
        names.push_back(QString());
    return names;
}

double Factor(const QJsonObject& aRoot, QStringView aKey) {
    const QJsonValue unit = aRoot.value(aKey);
    if (unit.isUndefined() || unit.isNull())
        return 1;
    return HashUnitFactor(unit.toString()).value_or(0);
}

// The stat of one algorithm of a device; aSuffix "" for the first, "2" for
// the second.
TMinerAlgoStat AlgoStat(const QJsonObject& aDevice, const QString& aName, const QString& aSuffix,
                        double aFactor) {
    TMinerAlgoStat stat;
    stat.Algorithm = aName;
    stat.HashesPerSecond = Rate(aDevice.value(QStringLiteral("speed") + aSuffix), aFactor);
    stat.Accepted = Count(aDevice.value(QStringLiteral("accepted_shares") + aSuffix));
    stat.Rejected = Count(aDevice.value(QStringLiteral("rejected_shares") + aSuffix));
    // GMiner counts stale and invalid shares apart; both are shares lost.
    const std::optional<qint64> stale =
        Count(aDevice.value(QStringLiteral("stale_shares") + aSuffix));
    const std::optional<qint64> invalid =
        Count(aDevice.value(QStringLiteral("invalid_shares") + aSuffix));
    if (stale || invalid)
        stat.Invalid = stale.value_or(0) + invalid.value_or(0);
    return stat;
}

} // namespace

TMinerReadResult ReadGminer(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    // Other miners answer with "devices" too: GMiner's name, its totals or
    // its devices' "speed" tell its own.
    const QJsonArray devices = o.value(u"devices").toArray();
    const bool own = o.value(u"miner").toString().startsWith(u"GMiner") ||
                     o.contains(u"total_accepted_shares") ||
                     (!devices.isEmpty() && devices.first().toObject().contains(u"speed"));
    if (!o.value(u"devices").isArray() || !own)
        return UnknownLayout(kApi, QStringLiteral("нет devices с speed"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    const TNameVersion miner = SplitNameVersion(Text(o.value(u"miner")));
    stats.MinerName = miner.Name;
    stats.MinerVersion = miner.Version;
    stats.UptimeSeconds = Seconds(Number(o.value(u"uptime")));
    stats.Algorithms = AlgorithmNames(Text(o.value(u"algorithm")));
    const double factor = Factor(o, u"speed_unit");
    const double factor2 = Factor(o, u"speed_unit2");
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices.at(i).toObject();
        TMinerGpu gpu;
        gpu.Index = Index(device.value(u"gpu_id")).value_or(int(i));
        gpu.Name = Text(device.value(u"name"));
        gpu.PciBusId = NormalisedPciBusId(Text(device.value(u"bus_id")));
        gpu.TemperatureC = Temperature(device.value(u"temperature"));
        gpu.FanPercent = FanPercent(device.value(u"fan"));
        gpu.PowerW = PowerW(device.value(u"power_usage"));
        gpu.Algorithms.push_back(AlgoStat(device, stats.Algorithms[0], QString(), factor));
        if (device.contains(u"speed2")) {
            const QString second = stats.Algorithms.size() > 1 ? stats.Algorithms[1] : QString();
            gpu.Algorithms.push_back(AlgoStat(device, second, QStringLiteral("2"), factor2));
        }
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
