// The Claymore-compatible JSON-RPC answer: "result" is an array of texts,
// most of them ";"-separated lists with one entry per GPU.
//   [0] version, "11.8 - ETH" (the coin after " - ")
//   [1] running time in minutes
//   [2] total rate; shares; rejected shares      (not per GPU)
//   [3] the first algorithm's rate of each GPU
//   [4] the second algorithm's totals            (not per GPU)
//   [5] the second algorithm's rate of each GPU, "off" when not mining it
//   [6] temperature and fan percent of each GPU, in pairs
//   [7] pools
//   [8] invalid shares and pool switches         (not per GPU)
// miner_getstat2 appends, one entry per GPU each:
//   [9] [10] [11] accepted, rejected and invalid shares of the first
//   algorithm, [12] [13] [14] of the second.
// An Ethash-family miner gives its rates in kH/s, the others in H/s or Sol/s.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Claymore;

std::optional<double> EntryNumber(const QList<QList<QStringView>>& aLists, int aField,
                                  qsizetype aIndex) {
    if (aField >= aLists.size() || aIndex >= aLists[aField].size())
        return std::nullopt;
    return NumberText(aLists[aField][aIndex]);
}

// kH/s for Ethash and Etchash, and where the version names no coin (ethminer
// and its forks mine nothing else); H/s for any other coin.
double DefaultFactor(QStringView aCoin) {
    const QString coin = aCoin.trimmed().toString().toUpper();
    return coin.isEmpty() || coin == u"ETH" || coin == u"ETC" ? 1000 : 1;
}

// "ethminer-0.16.0.dev0", "PM 4.2c", "11.8": name and version.
TNameVersion VersionParts(QStringView aText) {
    const qsizetype dash = aText.indexOf(u'-');
    if (!aText.isEmpty() && !aText.front().isDigit() && dash > 0 && aText.indexOf(u' ') < 0)
        return {Bounded(aText.first(dash)), Bounded(aText.sliced(dash + 1))};
    return SplitNameVersion(aText);
}

} // namespace

TMinerReadResult ReadClaymore(QByteArrayView aAnswer, const TMinerReadOptions& aOptions) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonValue resultValue = root.Object.value(u"result");
    if (!resultValue.isArray()) {
        const QString error = Text(root.Object.value(u"error"));
        return UnknownLayout(kApi, error.isEmpty() ? QStringLiteral("нет result")
                                                   : QStringLiteral("error: ") + error);
    }
    const QJsonArray fields = resultValue.toArray();
    if (fields.size() < 9)
        return UnknownLayout(kApi, QStringLiteral("в result %1 полей вместо 9").arg(fields.size()));
    for (const QJsonValue& field : fields)
        if (!field.isString())
            return UnknownLayout(kApi, QStringLiteral("в result не текст"));
    // Keep the texts alive while their views are in use.
    QStringList texts;
    for (qsizetype i = 0; i < fields.size() && i < 15; ++i)
        texts.push_back(fields.at(i).toString());
    // Each text's entries, as many as the GPUs read can use (two a GPU in
    // the pairs); blanks around them (Claymore writes "41;11; 51;21") are
    // dropped.
    constexpr qsizetype kMaxEntries = 2 * (kMinerMaxGpus + 1);
    QList<QList<QStringView>> lists;
    for (const QString& text : texts) {
        QList<QStringView> entries;
        QStringView rest = text;
        while (!rest.trimmed().isEmpty() && entries.size() < kMaxEntries) {
            const qsizetype semicolon = rest.indexOf(u';');
            entries.push_back((semicolon < 0 ? rest : rest.first(semicolon)).trimmed());
            if (semicolon < 0)
                break;
            rest = rest.sliced(semicolon + 1);
            if (rest.isEmpty())
                entries.push_back(rest); // "a;b;": an empty last entry
        }
        lists.push_back(entries);
    }

    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    const QStringView versionField = texts[0];
    const qsizetype coinAt = versionField.indexOf(u" - ");
    const QStringView coin = coinAt >= 0 ? versionField.sliced(coinAt + 3) : QStringView();
    const TNameVersion version =
        VersionParts(coinAt >= 0 ? versionField.first(coinAt) : versionField);
    stats.MinerName = version.Name;
    stats.MinerVersion = version.Version;
    if (const std::optional<qint64> minutes = Seconds(NumberText(texts[1])))
        stats.UptimeSeconds = Seconds(double(*minutes) * 60);
    const double factor = aOptions.ClaymoreRateFactor.value_or(DefaultFactor(coin));
    stats.Algorithms.push_back(Bounded(coin));
    // The second algorithm is mined where any GPU has a rate for it.
    bool second = false;
    for (QStringView entry : lists[5])
        second = second || NumberText(entry).has_value();
    if (second)
        stats.Algorithms.push_back(QString());

    // As many GPUs as the longest per-GPU field lists: a miner may leave the
    // rates empty and still list temperatures.
    qsizetype count = std::max({lists[3].size(), lists[5].size(), (lists[6].size() + 1) / 2});
    for (int field = 9; field < lists.size(); ++field)
        count = std::max(count, lists[field].size());
    for (qsizetype i = 0; i < count && i <= kMinerMaxGpus; ++i) {
        TMinerGpu gpu;
        gpu.Index = int(i);
        gpu.TemperatureC = Temperature(EntryNumber(lists, 6, 2 * i));
        gpu.FanPercent = FanPercent(EntryNumber(lists, 6, 2 * i + 1));
        TMinerAlgoStat first;
        first.Algorithm = stats.Algorithms[0];
        first.HashesPerSecond = Rate(EntryNumber(lists, 3, i), factor);
        first.Accepted = Count(EntryNumber(lists, 9, i));
        first.Rejected = Count(EntryNumber(lists, 10, i));
        first.Invalid = Count(EntryNumber(lists, 11, i));
        gpu.Algorithms.push_back(first);
        if (second) {
            TMinerAlgoStat stat;
            stat.HashesPerSecond = Rate(EntryNumber(lists, 5, i), factor);
            stat.Accepted = Count(EntryNumber(lists, 12, i));
            stat.Rejected = Count(EntryNumber(lists, 13, i));
            stat.Invalid = Count(EntryNumber(lists, 14, i));
            gpu.Algorithms.push_back(stat);
        }
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
