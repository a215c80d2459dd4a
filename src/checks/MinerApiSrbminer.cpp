// SRBMiner-MULTI's answer on "/", in its two layouts: the first releases
// (0.1.x) give one algorithm, "gpu_devices" and the rates in
// "gpu_hashrate"[0] keyed "GPU0", "GPU1", ...; later ones give an
// "algorithms" array, each with its rates in hashrate.gpu keyed "gpu0",
// "gpu1", ... (and hashrate.cpu keyed "thread0", ... for CPU workers, which
// are no GPUs). Rates in H/s; only totals of shares.
#include "checks/MinerApiRead.h"

namespace minerapi {

namespace {

constexpr TMinerApi kApi = TMinerApi::Srbminer;

// The number N of a key "gpuN" (any letter case); none for other keys.
std::optional<int> GpuKeyNumber(QStringView aKey) {
    if (aKey.size() < 4 || aKey.first(3).compare(u"gpu", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    bool ok = false;
    const int number = aKey.sliced(3).toInt(&ok);
    if (!ok || number < 0 || number > 1023 || aKey.sliced(3).front() == u'+')
        return std::nullopt;
    return number;
}

// The GPUs of "gpu_devices", by the miner's index; then the indexes that
// only the rates name.
struct TGpuList {
    std::vector<TMinerGpu> Gpus;
    TMinerGpu* Find(int aIndex) {
        for (TMinerGpu& gpu : Gpus)
            if (gpu.Index == aIndex)
                return &gpu;
        return nullptr;
    }
    TMinerGpu& Get(int aIndex) {
        if (TMinerGpu* gpu = Find(aIndex))
            return *gpu;
        TMinerGpu gpu;
        gpu.Index = aIndex;
        Gpus.push_back(gpu);
        return Gpus.back();
    }
};

void ReadDevices(const QJsonArray& aDevices, TGpuList& aList) {
    for (qsizetype i = 0; i < aDevices.size(); ++i) {
        const QJsonObject device = aDevices.at(i).toObject();
        std::optional<int> index = Index(device.value(u"device_id"));
        if (!index)
            index = Index(device.value(u"id"));
        if (!index)
            index = GpuKeyNumber(device.value(u"device").toString());
        if (!index || aList.Find(*index) || int(aList.Gpus.size()) >= 4 * kMinerMaxGpus)
            continue;
        TMinerGpu& gpu = aList.Get(*index);
        gpu.Name = Text(device.value(u"model"));
        gpu.PciBusId = PciFromNumbers(0, Number(device.value(u"bus_id")), 0);
        gpu.TemperatureC = Temperature(device.value(u"temperature"));
        gpu.FanRpm = FanRpm(device.value(u"fan_speed_rpm"));
        gpu.HardwareErrors = Count(device.value(u"compute_errors"));
    }
}

// Puts the rates of an object keyed "gpuN" in slot aSlot of each GPU's
// algorithms.
void ReadRates(const QJsonObject& aRates, size_t aSlot, const QString& aAlgorithm,
               TGpuList& aList) {
    for (auto it = aRates.begin(); it != aRates.end(); ++it) {
        const std::optional<int> number = GpuKeyNumber(it.key());
        if (!number || (!aList.Find(*number) && int(aList.Gpus.size()) >= 4 * kMinerMaxGpus))
            continue;
        TMinerGpu& gpu = aList.Get(*number);
        gpu.Algorithms.resize(std::max(gpu.Algorithms.size(), aSlot + 1));
        gpu.Algorithms[aSlot].Algorithm = aAlgorithm;
        gpu.Algorithms[aSlot].HashesPerSecond = Rate(it.value(), 1);
    }
}

} // namespace

TMinerReadResult ReadSrbminer(QByteArrayView aAnswer) {
    const TJsonObject root = JsonObjectAnswer(kApi, aAnswer);
    if (!root.Ok())
        return Failed(root);
    const QJsonObject& o = root.Object;
    // XMRig lists its algorithms' names as "algorithms" too.
    const bool algorithmsLayout =
        o.value(u"algorithms").isArray() &&
        At(o.value(u"algorithms"), 0).toObject().value(u"hashrate").isObject();
    const bool firstLayout = o.value(u"gpu_hashrate").isArray();
    if (!algorithmsLayout && !firstLayout)
        return UnknownLayout(kApi, QStringLiteral("нет ни algorithms, ни gpu_hashrate"));
    TMinerReadResult result;
    TMinerStats& stats = result.Stats;
    stats.MinerName = QStringLiteral("SRBMiner-MULTI");
    stats.MinerVersion = Text(o.value(u"miner_version"));
    stats.UptimeSeconds = Seconds(Number(o.value(u"mining_time")));
    TGpuList list;
    ReadDevices(o.value(u"gpu_devices").toArray(), list);
    if (algorithmsLayout) {
        const QJsonArray algorithms = o.value(u"algorithms").toArray();
        for (qsizetype a = 0; a < algorithms.size() && a < kMinerMaxAlgorithms; ++a) {
            const QJsonObject algorithm = algorithms.at(a).toObject();
            stats.Algorithms.push_back(Text(algorithm.value(u"name")));
            const QJsonObject gpuRates =
                algorithm.value(u"hashrate").toObject().value(u"gpu").toObject();
            ReadRates(gpuRates, size_t(a), stats.Algorithms.back(), list);
        }
    } else {
        stats.Algorithms.push_back(Text(o.value(u"algorithm")));
        ReadRates(At(o.value(u"gpu_hashrate"), 0).toObject(), 0, stats.Algorithms[0], list);
    }
    std::sort(list.Gpus.begin(), list.Gpus.end(),
              [](const TMinerGpu& a, const TMinerGpu& b) { return a.Index < b.Index; });
    for (TMinerGpu& gpu : list.Gpus) {
        // A GPU no algorithm gives a rate for still mines every algorithm:
        // its rates are not given.
        gpu.Algorithms.resize(std::max(gpu.Algorithms.size(), stats.Algorithms.size()));
        for (size_t a = 0; a < gpu.Algorithms.size() && a < stats.Algorithms.size(); ++a)
            gpu.Algorithms[a].Algorithm = stats.Algorithms[a];
        AddGpu(stats, std::move(gpu));
    }
    return result;
}

} // namespace minerapi
