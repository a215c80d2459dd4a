// The sgminer-style answer to {"command":"summary+devs"}: cgminer and
// sgminer put each command's reply in a one-element array ({"summary":
// [{...}], "devs": [{...}]}), TeamRedMiner the reply itself ({"summary":
// {...}, "devs": {...}}); a reply to "devs" alone is read as well. Each
// reply has a STATUS array whose first entry says S(uccess) or not. A
// device's rate is "KHS <n>s" (or MHS, GHS) over the miner's log interval
// (30 s by default, 120 s and others when set), else its average "KHS av".
#include "checks/MinerApiRead.h"

#include <QRegularExpression>

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Sgminer;

// The reply object of a command: the first element where it is an array.
QJsonObject Reply(const QJsonValue& aValue) {
    if (aValue.isArray())
        return At(aValue, 0).toObject();
    return aValue.toObject();
}

std::optional<double> PrefixFactor(QChar aPrefix) {
    switch (aPrefix.unicode()) {
    case u'K':
        return 1e3;
    case u'M':
        return 1e6;
    case u'G':
        return 1e9;
    case u'T':
        return 1e12;
    default:
        return std::nullopt;
    }
}

// "KHS 30s" and the like first, then "KHS av".
std::optional<double> DeviceRate(const QJsonObject& aDevice) {
    static const QRegularExpression interval(QStringLiteral("^([KMGT])HS (\\d{1,5})s$"));
    for (auto it = aDevice.begin(); it != aDevice.end(); ++it) {
        const QRegularExpressionMatch match = interval.match(it.key());
        if (match.hasMatch())
            return Rate(it.value(), PrefixFactor(match.capturedView(1).front()).value_or(0));
    }
    for (const QChar prefix : {u'K', u'M', u'G', u'T'}) {
        const QString key = QString(prefix) + QStringLiteral("HS av");
        if (aDevice.contains(key))
            return Rate(aDevice.value(key), PrefixFactor(prefix).value_or(0));
    }
    return std::nullopt;
}

std::optional<int> DeviceIndex(const QJsonObject& aDevice) {
    for (const char16_t* key : {u"GPU", u"ASC", u"PGA"})
        if (aDevice.contains(QStringView(key)))
            return Index(aDevice.value(QStringView(key)));
    return std::nullopt;
}

// The STATUS entry of a reply; an error reply ends the read.
std::optional<TMinerReadResult> StatusError(const QJsonObject& aReply, QStringView aCommand) {
    const QJsonObject status = At(aReply.value(u"STATUS"), 0).toObject();
    const QString code = status.value(u"STATUS").toString();
    if (code == u"S" || code == u"I" || code.isEmpty())
        return std::nullopt;
    return UnknownLayout(
        kApi,
        QStringLiteral("%1: %2 %3").arg(aCommand, code, Bounded(status.value(u"Msg").toString())));
}

} // namespace

TMinerReadResult ReadSgminer(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    const bool combined = o.contains(u"devs");
    const QJsonObject devs = combined ? Reply(o.value(u"devs")) : o;
    const QJsonObject summary = Reply(o.value(u"summary"));
    if (!devs.value(u"DEVS").isArray())
        return UnknownLayout(kApi, QStringLiteral("нет DEVS"));
    if (std::optional<TMinerReadResult> error = StatusError(devs, u"devs"))
        return *error;
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    const TNameVersion software =
        SplitNameVersion(Text(At(devs.value(u"STATUS"), 0).toObject().value(u"Description")));
    stats.MinerName = software.Name;
    stats.MinerVersion = software.Version;
    stats.UptimeSeconds =
        Seconds(Number(At(summary.value(u"SUMMARY"), 0).toObject().value(u"Elapsed")));
    // The replies name no algorithm.
    stats.Algorithms.push_back(QString());
    const QJsonArray entries = devs.value(u"DEVS").toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject device = entries.at(i).toObject();
        TMinerGpu gpu;
        gpu.Index = DeviceIndex(device).value_or(int(i));
        gpu.Name = Text(device.value(u"Name"));
        gpu.TemperatureC = Temperature(device.value(u"Temperature"));
        gpu.FanPercent = FanPercent(device.value(u"Fan Percent"));
        gpu.FanRpm = FanRpm(device.value(u"Fan Speed"));
        gpu.HardwareErrors = Count(device.value(u"Hardware Errors"));
        TMinerAlgoStat stat;
        stat.HashesPerSecond = DeviceRate(device);
        stat.Accepted = Count(device.value(u"Accepted"));
        stat.Rejected = Count(device.value(u"Rejected"));
        gpu.Algorithms.push_back(stat);
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
