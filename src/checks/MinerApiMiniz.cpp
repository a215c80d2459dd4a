// miniZ's getstat answer: one "result" entry per GPU, rates in Sol/s
// (speed_sps). miniZ's telemetry port answers the JSON-RPC request whether
// it comes as raw TCP or inside an HTTP request, and may put an HTTP status
// line and headers before the JSON: those are skipped.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Miniz;
constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

QByteArrayView WithoutHttpHead(QByteArrayView aAnswer) {
    if (!aAnswer.startsWith("HTTP/"))
        return aAnswer;
    const qsizetype end =
        aAnswer.first(std::min(aAnswer.size(), kMaxHeaderBytes)).indexOf("\r\n\r\n");
    return end < 0 ? aAnswer : aAnswer.sliced(end + 4);
}

} // namespace

TMinerReadResult ReadMiniz(QByteArrayView aAnswer) {
    if (aAnswer.size() > kMinerAnswerMaxBytes)
        return Failed(Trimmed(aAnswer));
    const TJsonObject root = JsonObjectAnswer(kApi, WithoutHttpHead(aAnswer));
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    if (!o.value(u"result").isArray())
        return UnknownLayout(kApi, QStringLiteral("нет result"));
    for (const QJsonValue& entry : o.value(u"result").toArray())
        if (!entry.isObject())
            return UnknownLayout(kApi, QStringLiteral("в result не объекты GPU"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    stats.MinerName = QStringLiteral("miniZ");
    stats.MinerVersion = Text(o.value(u"version"));
    stats.StartedAtUnix = Count(o.value(u"start_time"));
    stats.Algorithms.push_back(Text(o.value(u"algorithm")));
    const QJsonArray entries = o.value(u"result").toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        TMinerGpu gpu;
        gpu.Index = Index(entry.value(u"gpuid")).value_or(int(i));
        gpu.Name = Text(entry.value(u"name"));
        // A text that is no PCI address (one recorded answer has "busid") is
        // not given.
        gpu.PciBusId = NormalisedPciBusId(Text(entry.value(u"busid")));
        gpu.TemperatureC = Temperature(entry.value(u"temperature"));
        gpu.FanPercent = FanPercent(entry.value(u"gpu_fan_speed"));
        gpu.PowerW = PowerW(entry.value(u"gpu_power_usage"));
        TMinerAlgoStat stat;
        stat.Algorithm = stats.Algorithms[0];
        stat.HashesPerSecond = Rate(entry.value(u"speed_sps"), 1);
        stat.Accepted = Count(entry.value(u"accepted_shares"));
        stat.Rejected = Count(entry.value(u"rejected_shares"));
        gpu.Algorithms.push_back(stat);
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
