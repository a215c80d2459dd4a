// BzMiner's /status: "pools" in the order of the algorithms mined, each with
// its algorithm and uptime; "devices" with per-algorithm arrays parallel to
// the pools (hashrate, valid_solutions, rejected_solutions,
// stale_solutions, message). A device whose message array is empty mines
// nothing (one left out with --disable) and is no GPU of the rig's mining.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Bzminer;

bool Mines(const QJsonObject& aDevice) {
    const QJsonValue first = At(aDevice.value(u"message"), 0);
    return first.isString() && !first.toString().isEmpty();
}

} // namespace

TMinerReadResult ReadBzminer(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    if (!o.value(u"devices").isArray() || !o.value(u"pools").isArray())
        return UnknownLayout(kApi, QStringLiteral("нет devices и pools"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    stats.MinerName = QStringLiteral("BzMiner");
    const QJsonArray pools = o.value(u"pools").toArray();
    for (qsizetype p = 0; p < pools.size() && p < kMinerMaxAlgorithms; ++p)
        stats.Algorithms.push_back(Text(pools.at(p).toObject().value(u"algorithm")));
    stats.UptimeSeconds = Seconds(Number(At(o.value(u"pools"), 0).toObject().value(u"uptime_s")));
    const QJsonArray devices = o.value(u"devices").toArray();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices.at(i).toObject();
        if (!Mines(device))
            continue;
        TMinerGpu gpu;
        gpu.Index = int(i);
        gpu.PowerW = PowerW(device.value(u"power"));
        for (size_t a = 0; a < stats.Algorithms.size(); ++a) {
            TMinerAlgoStat stat;
            stat.Algorithm = stats.Algorithms[a];
            stat.HashesPerSecond = Rate(At(device.value(u"hashrate"), qsizetype(a)), 1);
            stat.Accepted = Count(At(device.value(u"valid_solutions"), qsizetype(a)));
            stat.Rejected = Count(At(device.value(u"rejected_solutions"), qsizetype(a)));
            stat.Invalid = Count(At(device.value(u"stale_solutions"), qsizetype(a)));
            gpu.Algorithms.push_back(stat);
        }
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
