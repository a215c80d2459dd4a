// NBMiner's /api/v1/status: the rates in H/s as hashrate_raw and, for the
// second algorithm of a dual mining, hashrate2_raw (hashrate and hashrate2
// are the same rates as display texts, "23.0 M").
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Nbminer;

// The raw key decides as soon as it is present: a null or malformed raw value gives no rate, and
// the display text is not tried instead.
std::optional<double> RawOrText(const QJsonObject& aDevice, QStringView aRawKey,
                                QStringView aTextKey) {
    if (aDevice.contains(aRawKey))
        return Rate(aDevice.value(aRawKey), 1);
    // "23.0 M": a number and a unit prefix.
    const QString text = aDevice.value(aTextKey).toString().trimmed();
    // The last blank parts number from unit: in "23.0 M" it is at 4, leaving "23.0" and "M". With
    // a factor of 1e6 that is 23000000 H/s.
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    // A JSON number also ends up here, since toString() makes it an empty text. The untouched
    // value is therefore passed on and taken as plain H/s.
    if (blank < 0)
        return Rate(aDevice.value(aTextKey), 1);
    // An unknown unit becomes factor 0, which Rate refuses, so the rate is absent rather than
    // wrongly scaled.
    const std::optional<double> factor = HashUnitFactor(QStringView(text).sliced(blank + 1));
    return Rate(NumberText(QStringView(text).first(blank)), factor.value_or(0));
}

} // namespace

TMinerReadResult ReadNbminer(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    const QJsonObject miner = o.value(u"miner").toObject();
    // A missing "miner" has become an empty object above, so this one test covers both levels.
    if (!miner.value(u"devices").isArray())
        return UnknownLayout(kApi, QStringLiteral("нет miner.devices"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    QString version = Text(o.value(u"version"));
    if (version.startsWith(QLatin1Char('v')))
        version.remove(0, 1);
    stats.MinerVersion = version;
    stats.StartedAtUnix = Count(o.value(u"start_time"));
    // The answers on record name no algorithm and no PCI address.
    const bool dual = miner.contains(u"total_hashrate2_raw") || miner.contains(u"total_hashrate2");
    // The empty names hold the places: each GPU gets as many entries as this list, in the same
    // order. "dual" is settled once from the totals, so a device lacking its second rate still
    // gets a second entry, without a value.
    stats.Algorithms.push_back(QString());
    if (dual)
        stats.Algorithms.push_back(QString());
    const QJsonArray devices = miner.value(u"devices").toArray();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices.at(i).toObject();
        TMinerGpu gpu;
        // An entry that is not an object reads as an empty one and still counts as a GPU, numbered
        // by its position.
        gpu.Index = Index(device.value(u"id")).value_or(int(i));
        gpu.Name = Text(device.value(u"info"));
        gpu.TemperatureC = Temperature(device.value(u"temperature"));
        gpu.FanPercent = FanPercent(device.value(u"fan"));
        gpu.PowerW = PowerW(device.value(u"power"));
        TMinerAlgoStat first;
        first.HashesPerSecond = RawOrText(device, u"hashrate_raw", u"hashrate");
        gpu.Algorithms.push_back(first);
        if (dual) {
            TMinerAlgoStat second;
            second.HashesPerSecond = RawOrText(device, u"hashrate2_raw", u"hashrate2");
            gpu.Algorithms.push_back(second);
        }
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
