// T-Rex's /summary: rates in H/s; shares per GPU in each GPU's "shares"
// (0.20 on) or in the parallel "stat_by_gpu" array (0.19 and before); the
// PCI address in pci_domain, pci_bus and pci_id where given.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Trex;

// Without pci_bus there is no address at all, an empty string. With it, a missing domain or id is
// taken as 0, so an entry giving only pci_bus 3 is built from 0, 3, 0.
QString PciOf(const QJsonObject& aGpu) {
    if (!aGpu.contains(u"pci_bus"))
        return QString();
    // Only an absent key becomes 0; a key that is present goes through Number, whose result is
    // passed on as it is.
    const auto part = [&aGpu](QStringView aKey) {
        return aGpu.contains(aKey) ? Number(aGpu.value(aKey)) : std::optional<double>(0);
    };
    return PciFromNumbers(part(u"pci_domain"), Number(aGpu.value(u"pci_bus")), part(u"pci_id"));
}

} // namespace

TMinerReadResult ReadTrex(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    // An empty array passes this test and gives a result with the miner's own data and no GPUs.
    if (!o.value(u"gpus").isArray())
        return UnknownLayout(kApi, QStringLiteral("нет gpus"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    stats.MinerName = Text(o.value(u"name"));
    stats.MinerVersion = Text(o.value(u"version"));
    stats.UptimeSeconds = Seconds(Number(o.value(u"uptime")));
    const QString algorithm = Text(o.value(u"algorithm"));
    // The one algorithm of the answer; each GPU below gets a single stat under the same name, so
    // both lists match at position 0.
    stats.Algorithms.push_back(algorithm);
    const QJsonArray gpus = o.value(u"gpus").toArray();
    const QJsonValue statByGpu = o.value(u"stat_by_gpu");
    for (qsizetype i = 0; i < gpus.size(); ++i) {
        const QJsonObject entry = gpus.at(i).toObject();
        TMinerGpu gpu;
        // gpu_id first, then device_id, then the place in the array: a third entry with neither
        // usable gets 2.
        gpu.Index = Index(entry.value(u"gpu_id"))
                        .value_or(Index(entry.value(u"device_id")).value_or(int(i)));
        gpu.Name = Text(entry.value(u"name"));
        gpu.PciBusId = PciOf(entry);
        gpu.TemperatureC = Temperature(entry.value(u"temperature"));
        gpu.FanPercent = FanPercent(entry.value(u"fan_speed"));
        gpu.PowerW = PowerW(entry.value(u"power"));
        TMinerAlgoStat stat;
        stat.Algorithm = algorithm;
        stat.HashesPerSecond = Rate(entry.value(u"hashrate"), 1);
        // The GPU's own object wins. Otherwise stat_by_gpu is matched by array position i, not by
        // gpu.Index, so i must keep counting entries of gpus.
        const QJsonObject shares = entry.value(u"shares").isObject()
                                       ? entry.value(u"shares").toObject()
                                       : At(statByGpu, i).toObject();
        stat.Accepted = Count(shares.value(u"accepted_count"));
        stat.Rejected = Count(shares.value(u"rejected_count"));
        stat.Invalid = Count(shares.value(u"invalid_count"));
        gpu.Algorithms.push_back(stat);
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
