// Round trips through every miner API reader: the fuzzer's bytes make a
// rig's statistics (GPUs, rates of one or two algorithms, shares,
// temperatures, fans, power, bus numbers, uptime), a renderer written here
// from the recorded answers' layouts writes them as the protocol's miner
// would, and the reader must give back every value that protocol carries,
// GPU by GPU, in the miner's order and units.
#include "MinerApiInvariants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// One algorithm's figures on one GPU. MakeRig draws the counts up to 100,000,000 at most, so the
// renderers' casts to double for JSON lose nothing.
struct TAlgo {
    double Rate = 0; // H/s; a whole number of kH/s where the protocol counts kH/s
    qint64 Accepted = 0;
    qint64 Rejected = 0;
    qint64 Invalid = 0;
};

// The values one GPU should read back as. A renderer writes just those its protocol has a place
// for, and Carries tells Compare which ones to expect. Algos holds TRig::AlgoCount entries, and
// the renderers index it up to that count without a check.
struct TGpu {
    int Bus = 0;
    double Temperature = 1;
    double Fan = 0;
    double Power = 1;
    double FanRpm = 0;
    qint64 HardwareErrors = 0;
    std::vector<TAlgo> Algos;
};

// The rig as drawn, which serves both as input to the renderers and as the expected reading in
// Compare. AlgoCount holds for the whole rig, so all its GPUs mine the same number of algorithms.
struct TRig {
    qint64 Uptime = 0;
    std::vector<TGpu> Gpus;
    int AlgoCount = 1;
};

// What a protocol's answer carries.
struct TCarries {
    // Carries fills these fields by position, so a field added or moved here shifts the meaning of
    // the rows there unless they change with it.
    bool Bus = false;
    bool Temperature = false;
    bool Fan = false;
    bool FanRpm = false;
    bool Power = false;
    bool Shares = false;
    // What counts as invalid differs by protocol: Lolminer writes it as Worker_Errors and Bzminer
    // as stale_solutions.
    bool Invalid = false;
    bool HardwareErrors = false;
    bool Uptime = true;
    // Upper limit for TRig::AlgoCount. It must not exceed the two entries of kAlgoNames, nor the
    // two groups of lists in Claymore.
    int MaxAlgos = 1;
    // Makes MakeRig draw rates in steps of 1000 H/s, so that dividing by 1000 in the renderer
    // leaves a whole number.
    bool KiloRates = false;
};

// Describes the answer as the renderer below writes it, so a row and its renderer must change
// together. A flag set for a value that is not written makes Compare abort on a correct reading; a
// flag left out means that value goes unchecked.
TCarries Carries(TMinerApi aApi) {
    switch (aApi) {
    case TMinerApi::Lolminer:
        return {true, true, true, false, true, true, true, false, true, 2, false};
    case TMinerApi::Trex:
        return {true, true, true, false, true, true, true, false, true, 1, false};
    case TMinerApi::Gminer:
        return {true, true, true, false, true, true, true, false, true, 2, false};
    case TMinerApi::Sgminer:
        return {false, true, true, false, false, true, false, true, true, 1, true};
    case TMinerApi::Ccminer:
        return {true, true, true, false, true, true, false, true, true, 1, true};
    case TMinerApi::Claymore:
        return {false, true, true, false, false, true, true, false, true, 2, true};
    case TMinerApi::Miniz:
        return {true, true, true, false, true, true, false, false, false, 1, false};
    case TMinerApi::Xmrig:
        return {true, true, true, false, true, false, false, false, true, 1, false};
    case TMinerApi::Rigel:
        return {true, true, true, false, true, true, true, false, true, 2, false};
    case TMinerApi::Bzminer:
        return {false, false, false, false, true, true, true, false, true, 2, false};
    case TMinerApi::Srbminer:
        return {true, true, false, true, false, false, false, true, true, 2, false};
    case TMinerApi::Nbminer:
        return {false, true, true, false, true, false, false, false, false, 2, false};
    }
    // Reached for a value with no case above. Render then returns two empty answers, and Compare
    // aborts unless the reader accepts those as a reading without error.
    return {};
}

// The bus form Compare expects from the reader, whatever form the answer used: two lower-case hex
// digits, so bus 10 gives 0000:0a:00.0 and bus 255 gives 0000:ff:00.0.
QString Pci(int aBus) {
    return QStringLiteral("0000:%1:00.0").arg(aBus, 2, 16, QLatin1Char('0'));
}

QByteArray Json(const QJsonObject& aObject) {
    return QJsonDocument(aObject).toJson(QJsonDocument::Compact);
}

// Indexed by algorithm number, so the size of this table limits AlgoCount to 2.
const char* const kAlgoNames[] = {"algoa", "algob"};

// Device data and algorithm data sit in separate arrays joined by position: entry i of
// Worker_Performance belongs to entry i of Workers.
QByteArray Lolminer(const TRig& aRig) {
    QJsonArray workers;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        // The bus is written in decimal here, unlike in Pci. Bus 10 goes out as "10:0" and must
        // come back as 0000:0a:00.0, so a reader taking the digits for hex fails in Compare.
        workers.append(QJsonObject{{"Index", int(i)},
                                   {"Power", g.Power},
                                   {"Core_Temp", g.Temperature},
                                   {"Fan_Speed", g.Fan},
                                   {"PCIE_Address", QStringLiteral("%1:0").arg(g.Bus)}});
    }
    QJsonArray algorithms;
    for (int a = 0; a < aRig.AlgoCount; ++a) {
        QJsonArray rates, accepted, rejected, errors;
        for (const TGpu& g : aRig.Gpus) {
            // The rate is scaled down by the Performance_Factor written below, so the reader has
            // to multiply by it: 2,500,000 H/s goes out as 2.5. The division can round, which the
            // tolerance in Same allows for.
            rates.append(g.Algos[a].Rate / 1e6);
            accepted.append(double(g.Algos[a].Accepted));
            rejected.append(double(g.Algos[a].Rejected));
            errors.append(double(g.Algos[a].Invalid));
        }
        algorithms.append(QJsonObject{{"Algorithm", kAlgoNames[a]},
                                      {"Performance_Unit", "mh/s"},
                                      {"Performance_Factor", 1000000},
                                      {"Worker_Performance", rates},
                                      {"Worker_Accepted", accepted},
                                      {"Worker_Rejected", rejected},
                                      {"Worker_Errors", errors}});
    }
    return Json({{"Software", "lolMiner 1.98"},
                 {"Session", QJsonObject{{"Uptime", double(aRig.Uptime)}}},
                 {"Workers", workers},
                 {"Algorithms", algorithms}});
}

// Uses the first algorithm alone, as Carries limits this protocol to one. The bus comes as a plain
// number beside a zero domain and id, from which the reader must build the form Pci gives.
QByteArray Trex(const TRig& aRig) {
    QJsonArray gpus;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        const TAlgo& a = g.Algos[0];
        gpus.append(QJsonObject{{"gpu_id", int(i)},
                                {"hashrate", a.Rate},
                                {"temperature", g.Temperature},
                                {"fan_speed", g.Fan},
                                {"power", g.Power},
                                {"pci_bus", g.Bus},
                                {"pci_domain", 0},
                                {"pci_id", 0},
                                {"shares", QJsonObject{{"accepted_count", double(a.Accepted)},
                                                       {"rejected_count", double(a.Rejected)},
                                                       {"invalid_count", double(a.Invalid)}}}});
    }
    return Json({{"name", "t-rex"},
                 {"version", "0.26.8"},
                 {"uptime", double(aRig.Uptime)},
                 {"algorithm", kAlgoNames[0]},
                 {"gpus", gpus}});
}

// Both algorithms share one flat object per device, the second under the same keys with "2"
// appended.
QByteArray Gminer(const TRig& aRig) {
    QJsonArray devices;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        QJsonObject device{{"gpu_id", int(i)},
                           {"bus_id", Pci(g.Bus)},
                           {"temperature", g.Temperature},
                           {"fan", g.Fan},
                           {"power_usage", g.Power}};
        for (int a = 0; a < aRig.AlgoCount; ++a) {
            // Algorithm 0 gets speed and accepted_shares, algorithm 1 gets speed2 and
            // accepted_shares2.
            const QString suffix = a ? QStringLiteral("2") : QString();
            device.insert(QStringLiteral("speed") + suffix, g.Algos[a].Rate);
            device.insert(QStringLiteral("accepted_shares") + suffix, double(g.Algos[a].Accepted));
            device.insert(QStringLiteral("rejected_shares") + suffix, double(g.Algos[a].Rejected));
            // TAlgo holds no stale count, so this is a fixed 0 and Compare has nothing to hold it
            // against.
            device.insert(QStringLiteral("stale_shares") + suffix, 0);
            device.insert(QStringLiteral("invalid_shares") + suffix, double(g.Algos[a].Invalid));
        }
        devices.append(device);
    }
    // The joined name has spaces around the plus sign, while Rigel writes it without them.
    const QString algorithm =
        aRig.AlgoCount > 1 ? QStringLiteral("algoa + algob") : QString::fromLatin1(kAlgoNames[0]);
    return Json({{"miner", "GMiner 3.44"},
                 {"uptime", double(aRig.Uptime)},
                 {"algorithm", algorithm},
                 {"speed_unit", "H/s"},
                 {"speed_unit2", "H/s"},
                 {"devices", devices}});
}

// Puts the summary and devs replies into one object, each with its own STATUS. Neither bus nor
// power is written, as the row in Carries says.
QByteArray Sgminer(const TRig& aRig) {
    QJsonArray devs;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        devs.append(QJsonObject{{"GPU", int(i)},
                                {"Temperature", g.Temperature},
                                {"Fan Percent", g.Fan},
                                {"KHS 30s", g.Algos[0].Rate / 1000},
                                {"Accepted", double(g.Algos[0].Accepted)},
                                {"Rejected", double(g.Algos[0].Rejected)},
                                {"Hardware Errors", double(g.HardwareErrors)}});
    }
    const QJsonArray status{QJsonObject{{"STATUS", "S"}, {"Description", "TeamRedMiner 0.10.21"}}};
    const QJsonObject summary{
        {"STATUS", status}, {"SUMMARY", QJsonArray{QJsonObject{{"Elapsed", double(aRig.Uptime)}}}}};
    // The NUL after the JSON text is part of the answer, so the reader has to cope with it before
    // or while parsing.
    return Json({{"summary", summary}, {"devs", QJsonObject{{"STATUS", status}, {"DEVS", devs}}}}) +
           QByteArray(1, '\0');
}

// The first of two answers. It ends at the bar without a NUL, while CcminerThreads adds one, so a
// run covers both endings.
QByteArray CcminerSummary(const TRig& aRig) {
    return "NAME=ccminer;VER=2.3.1;API=1.9;ALGO=algoa;UPTIME=" + QByteArray::number(aRig.Uptime) +
           "|";
}

// One record per GPU, each closed by a bar. A rig without GPUs would leave just the NUL, which is
// why the entry point asks MakeRig for at least one.
QByteArray CcminerThreads(const TRig& aRig) {
    QByteArray out;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        // Power goes out in thousandths of a watt, 150 W as 150000. The rate is printed with 'f'
        // and no decimals because the default format keeps six digits and would turn 1099511627776
        // into 1.09951e+12, beyond the tolerance of Same.
        out += "GPU=" + QByteArray::number(int(i)) + ";BUS=" + QByteArray::number(g.Bus) +
               ";CARD=GPU;TEMP=" + QByteArray::number(g.Temperature) +
               ";FAN=" + QByteArray::number(g.Fan) +
               ";POWER=" + QByteArray::number(qint64(g.Power * 1000)) +
               ";KHS=" + QByteArray::number(g.Algos[0].Rate / 1000, 'f', 0) +
               ";ACC=" + QByteArray::number(g.Algos[0].Accepted) +
               ";REJ=" + QByteArray::number(g.Algos[0].Rejected) +
               ";HWF=" + QByteArray::number(g.HardwareErrors) + "|";
    }
    return out + QByteArray(1, '\0');
}

// The answer is an array whose entries have meaning by position alone, with the GPUs' values
// joined by semicolons inside each string. The order of the entries below must therefore stay as
// it is.
QByteArray Claymore(const TRig& aRig) {
    QStringList rates, second, pairs, lists[6];
    for (const TGpu& g : aRig.Gpus) {
        rates << QString::number(g.Algos[0].Rate / 1000, 'f', 0);
        // With one algorithm each GPU shows "off" here. Compare wants exactly AlgoCount algorithms
        // per GPU, so the reader must not turn "off" into a second one with rate 0.
        second << (aRig.AlgoCount > 1 ? QString::number(g.Algos[1].Rate / 1000, 'f', 0)
                                      : QStringLiteral("off"));
        // Temperature and fan alternate in one list: two GPUs at 60 degrees and 40 %, then 65 and
        // 50, give 60;40;65;50.
        pairs << QString::number(g.Temperature) << QString::number(g.Fan);
        // Runs twice even for one algorithm, so that all six lists get an entry per GPU; the
        // missing algorithm counts as zeros.
        for (int a = 0; a < 2; ++a) {
            const TAlgo algo = a < aRig.AlgoCount ? g.Algos[a] : TAlgo();
            // Three lists per algorithm: accepted, rejected and invalid are lists 0 to 2 for the
            // first and 3 to 5 for the second.
            lists[3 * a] << QString::number(algo.Accepted);
            lists[3 * a + 1] << QString::number(algo.Rejected);
            lists[3 * a + 2] << QString::number(algo.Invalid);
        }
    }
    // Nine entries stand before the six share lists, which take places 9 to 14. Uptime is cut to
    // minutes, which loses nothing because MakeRig draws whole minutes.
    QJsonArray result{QStringLiteral("11.8 - ETH"),
                      QString::number(aRig.Uptime / 60),
                      QStringLiteral("0;0;0"),
                      rates.join(u';'),
                      QStringLiteral("0;0;0"),
                      second.join(u';'),
                      pairs.join(u';'),
                      QStringLiteral("pool:4444"),
                      QStringLiteral("0;0;0;0")};
    for (const QStringList& list : lists)
        result.append(list.join(u';'));
    return Json({{"id", 0}, {"result", result}});
}

// Holds no uptime, so Carries turns that check off. The null error stands for a call that
// succeeded.
QByteArray Miniz(const TRig& aRig) {
    QJsonArray result;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        result.append(QJsonObject{{"gpuid", int(i)},
                                  {"busid", Pci(g.Bus)},
                                  {"temperature", g.Temperature},
                                  {"gpu_fan_speed", g.Fan},
                                  {"gpu_power_usage", g.Power},
                                  {"speed_sps", g.Algos[0].Rate},
                                  {"accepted_shares", double(g.Algos[0].Accepted)},
                                  {"rejected_shares", double(g.Algos[0].Rejected)}});
    }
    return Json({{"id", 0}, {"method", "getstat"}, {"error", QJsonValue()}, {"result", result}});
}

// The first of two answers, giving the uptime. Its total rate is fixed at 0 and does not match the
// GPUs; Compare looks at the rates per GPU, which come from XmrigBackends.
QByteArray XmrigSummary(const TRig& aRig) {
    return Json({{"version", "6.21.0"},
                 {"ua", "XMRig/6.21.0 (Linux x86_64)"},
                 {"uptime", double(aRig.Uptime)},
                 {"algo", kAlgoNames[0]},
                 {"hashrate", QJsonObject{{"total", QJsonArray{0, 0, QJsonValue()}}}}});
}

QByteArray XmrigBackends(const TRig& aRig) {
    QJsonArray threads;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        // Only the first of the three rates has a value and the others are null. Cutting five
        // characters drops the domain, so bus 10 goes out as 0a:00.0 and the reader must put 0000:
        // back in front.
        threads.append(
            QJsonObject{{"index", int(i)},
                        {"hashrate", QJsonArray{g.Algos[0].Rate, QJsonValue(), QJsonValue()}},
                        {"name", "GPU"},
                        {"bus_id", Pci(g.Bus).mid(5)},
                        {"health", QJsonObject{{"temperature", g.Temperature},
                                               {"power", g.Power},
                                               {"fan_speed", QJsonArray{g.Fan}}}}});
    }
    // The cpu entry has no threads and comes first, so a reader that takes the first backend finds
    // no GPUs.
    const QJsonArray backends{
        QJsonObject{{"type", "cpu"}, {"enabled", true}},
        QJsonObject{{"type", "cuda"}, {"enabled", true}, {"threads", threads}}};
    return QJsonDocument(backends).toJson(QJsonDocument::Compact);
}

// Rates and shares are keyed by algorithm name instead of position. The reader must still return
// algoa before algob, since Compare goes by number.
QByteArray Rigel(const TRig& aRig) {
    QJsonArray devices;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        QJsonObject rates, solutions;
        for (int a = 0; a < aRig.AlgoCount; ++a) {
            rates.insert(QLatin1String(kAlgoNames[a]), g.Algos[a].Rate);
            solutions.insert(QLatin1String(kAlgoNames[a]),
                             QJsonObject{{"accepted", double(g.Algos[a].Accepted)},
                                         {"rejected", double(g.Algos[a].Rejected)},
                                         {"invalid", double(g.Algos[a].Invalid)}});
        }
        devices.append(
            QJsonObject{{"id", int(i)},
                        {"selected", true},
                        {"pci_address", Pci(g.Bus)},
                        {"hashrate", rates},
                        {"solution_stat", solutions},
                        {"monitoring_info", QJsonObject{{"core_temperature", g.Temperature},
                                                        {"fan_speed", g.Fan},
                                                        {"power_usage", g.Power}}}});
    }
    return Json({{"name", "rigel"},
                 {"version", "1.19.1"},
                 {"uptime", double(aRig.Uptime)},
                 {"algorithm", aRig.AlgoCount > 1 ? "algoa+algob" : "algoa"},
                 {"hashrate", QJsonObject()},
                 {"devices", devices}});
}

// Devices carry no number, so the reader's Index has to come from their place in the array. Uptime
// stands in the pools, the same in each, and so is present even when the rig has no GPUs.
QByteArray Bzminer(const TRig& aRig) {
    QJsonArray pools, devices;
    for (int a = 0; a < aRig.AlgoCount; ++a)
        pools.append(QJsonObject{{"algorithm", kAlgoNames[a]}, {"uptime_s", double(aRig.Uptime)}});
    for (const TGpu& g : aRig.Gpus) {
        QJsonArray rates, valid, rejected, stale, message;
        for (int a = 0; a < aRig.AlgoCount; ++a) {
            rates.append(g.Algos[a].Rate);
            valid.append(double(g.Algos[a].Accepted));
            rejected.append(double(g.Algos[a].Rejected));
            stale.append(double(g.Algos[a].Invalid));
            message.append(QStringLiteral("Mining"));
        }
        devices.append(QJsonObject{{"hashrate", rates},
                                   {"valid_solutions", valid},
                                   {"rejected_solutions", rejected},
                                   {"stale_solutions", stale},
                                   {"message", message},
                                   {"power", g.Power}});
    }
    return Json({{"pools", pools}, {"devices", devices}});
}

// Rates are kept apart from the devices, under each algorithm and keyed by GPU number. The fan is
// given in rpm instead of percent.
QByteArray Srbminer(const TRig& aRig) {
    QJsonArray devices, algorithms;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        devices.append(QJsonObject{{"device_id", int(i)},
                                   {"bus_id", g.Bus},
                                   {"temperature", g.Temperature},
                                   {"fan_speed_rpm", g.FanRpm},
                                   {"compute_errors", double(g.HardwareErrors)}});
    }
    for (int a = 0; a < aRig.AlgoCount; ++a) {
        // The total lies among the GPU keys, so the reader must not count it as a GPU.
        QJsonObject gpu{{"total", 0}};
        for (size_t i = 0; i < aRig.Gpus.size(); ++i)
            gpu.insert(QStringLiteral("gpu%1").arg(i), aRig.Gpus[i].Algos[a].Rate);
        algorithms.append(
            QJsonObject{{"name", kAlgoNames[a]}, {"hashrate", QJsonObject{{"gpu", gpu}}}});
    }
    return Json({{"miner_version", "2.4.4"},
                 {"mining_time", double(aRig.Uptime)},
                 {"gpu_devices", devices},
                 {"algorithms", algorithms}});
}

// Carries no shares and no bus. start_time is a fixed number unrelated to the rig's uptime, so the
// uptime is not compared.
QByteArray Nbminer(const TRig& aRig) {
    QJsonArray devices;
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& g = aRig.Gpus[i];
        QJsonObject device{{"id", int(i)},
                           {"hashrate_raw", g.Algos[0].Rate},
                           {"temperature", g.Temperature},
                           {"fan", g.Fan},
                           {"power", g.Power}};
        // The second rate's key exists only with two algorithms; without it the reader must report
        // one algorithm per GPU.
        if (aRig.AlgoCount > 1)
            device.insert(QStringLiteral("hashrate2_raw"), g.Algos[1].Rate);
        devices.append(device);
    }
    QJsonObject miner{{"devices", devices}};
    if (aRig.AlgoCount > 1)
        miner.insert(QStringLiteral("total_hashrate2_raw"), 0);
    return Json({{"version", "v42.3"}, {"start_time", 1700000000}, {"miner", miner}});
}

// The one or two answers handed to ReadMinerAnswer. Second stays empty except for Ccminer and
// Xmrig.
struct TRendered {
    QByteArray First;
    QByteArray Second;
};

TRendered Render(TMinerApi aApi, const TRig& aRig) {
    switch (aApi) {
    case TMinerApi::Lolminer:
        return {Lolminer(aRig), {}};
    case TMinerApi::Trex:
        return {Trex(aRig), {}};
    case TMinerApi::Gminer:
        return {Gminer(aRig), {}};
    case TMinerApi::Sgminer:
        return {Sgminer(aRig), {}};
    case TMinerApi::Ccminer:
        return {CcminerSummary(aRig), CcminerThreads(aRig)};
    case TMinerApi::Claymore:
        return {Claymore(aRig), {}};
    case TMinerApi::Miniz:
        return {Miniz(aRig), {}};
    case TMinerApi::Xmrig:
        return {XmrigSummary(aRig), XmrigBackends(aRig)};
    case TMinerApi::Rigel:
        return {Rigel(aRig), {}};
    case TMinerApi::Bzminer:
        return {Bzminer(aRig), {}};
    case TMinerApi::Srbminer:
        return {Srbminer(aRig), {}};
    case TMinerApi::Nbminer:
        return {Nbminer(aRig), {}};
    }
    return {};
}

// Draws a rig within the ranges the protocols can write. FuzzedDataProvider returns the lower
// bound once the bytes run out, so a short input still gives a complete rig. Values a protocol
// does not carry are drawn all the same, which keeps the order of draws per GPU alike.
TRig MakeRig(FuzzedDataProvider& aData, const TCarries& aCarries, int aMinGpus) {
    TRig rig;
    rig.AlgoCount = aData.ConsumeIntegralInRange<int>(1, aCarries.MaxAlgos);
    // Whole minutes: the Claymore-compatible answer counts minutes.
    rig.Uptime = 60 * aData.ConsumeIntegralInRange<qint64>(0, 10'000'000);
    // Up to twelve, so that GPU numbers with two digits occur too.
    const int count = aData.ConsumeIntegralInRange<int>(aMinGpus, 12);
    for (int i = 0; i < count; ++i) {
        TGpu gpu;
        // Stays within the two hex digits of Pci. Draws are independent, so two GPUs can share a
        // bus, and the reader must not merge them.
        gpu.Bus = aData.ConsumeIntegralInRange<int>(0, 255);
        gpu.Temperature = aData.ConsumeIntegralInRange<int>(1, 150);
        gpu.Fan = aData.ConsumeIntegralInRange<int>(0, 100);
        gpu.Power = aData.ConsumeIntegralInRange<int>(1, 1500);
        gpu.FanRpm = aData.ConsumeIntegralInRange<int>(0, 9000);
        gpu.HardwareErrors = aData.ConsumeIntegralInRange<qint64>(0, 1'000'000);
        for (int a = 0; a < rig.AlgoCount; ++a) {
            TAlgo algo;
            // At most 2^40, about 1.1e12. Even times 1000 that stays below 2^53, so a double holds
            // each rate exactly.
            const qint64 units = aData.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
            algo.Rate = aCarries.KiloRates ? double(units) * 1000 : double(units);
            algo.Accepted = aData.ConsumeIntegralInRange<qint64>(0, 100'000'000);
            algo.Rejected = aData.ConsumeIntegralInRange<qint64>(0, 1'000'000);
            algo.Invalid = aData.ConsumeIntegralInRange<qint64>(0, 1'000'000);
            gpu.Algos.push_back(algo);
        }
        rig.Gpus.push_back(gpu);
    }
    return rig;
}

VARTEK_REFERENCE_BEGIN

bool Same(std::optional<double> aRead, double aWritten) {
    // A missing value fails, and so does NaN, for which the comparison is false. The tolerance is
    // relative, 1 H/s at a rate of 1e9, but never less than 1e-9, so that a written 0 can match.
    return aRead && std::fabs(*aRead - aWritten) <= 1e-9 * std::max(1.0, aWritten);
}

// Counts must match exactly; a missing count is not the same as 0.
bool Same(std::optional<qint64> aRead, qint64 aWritten) {
    return aRead && *aRead == aWritten;
}

// Aborts on the first difference, which the fuzzer reports as a crash. Values the protocol does
// not carry are not looked at, even if the reader gives some.
void Compare(const TRig& aRig, const TCarries& aCarries, const TMinerReadResult& aResult) {
    // The sizes must agree before the loop indexes both lists. A rig without GPUs must also read
    // as a success with an empty list.
    if (!aResult.Ok() || aResult.Stats.Gpus.size() != aRig.Gpus.size())
        std::abort();
    if (aCarries.Uptime && aResult.Stats.UptimeSeconds != aRig.Uptime)
        std::abort();
    for (size_t i = 0; i < aRig.Gpus.size(); ++i) {
        const TGpu& want = aRig.Gpus[i];
        const TMinerGpu& got = aResult.Stats.Gpus[i];
        // GPUs are matched by position, so a reordered list shows up here. The count of algorithms
        // is checked before the inner loop indexes them.
        if (got.Index != int(i) || got.Algorithms.size() != size_t(aRig.AlgoCount))
            std::abort();
        if (aCarries.Bus && got.PciBusId != Pci(want.Bus))
            std::abort();
        if ((aCarries.Temperature && !Same(got.TemperatureC, want.Temperature)) ||
            (aCarries.Fan && !Same(got.FanPercent, want.Fan)) ||
            (aCarries.Power && !Same(got.PowerW, want.Power)) ||
            (aCarries.HardwareErrors && !Same(got.HardwareErrors, want.HardwareErrors)))
            std::abort();
        // A drawn fan speed of 0 rpm is left unchecked, so the reader may give 0 or no value for
        // it.
        if (aCarries.FanRpm && want.FanRpm > 0 && !Same(got.FanRpm, want.FanRpm))
            std::abort();
        for (int a = 0; a < aRig.AlgoCount; ++a) {
            const TAlgo& w = want.Algos[a];
            const TMinerAlgoStat& g = got.Algorithms[a];
            // Has no flag in TCarries, because each renderer writes a rate for every algorithm of
            // the rig.
            if (!Same(g.HashesPerSecond, w.Rate))
                std::abort();
            if (aCarries.Shares && (!Same(g.Accepted, w.Accepted) || !Same(g.Rejected, w.Rejected)))
                std::abort();
            if (aCarries.Invalid && !Same(g.Invalid, w.Invalid))
                std::abort();
        }
    }
}

VARTEK_REFERENCE_END

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);
    // The first draw picks the reader, so one corpus serves all protocols. Changing the order of
    // kMinerApis changes what stored inputs test.
    const TMinerApi api = kMinerApis[data.ConsumeIntegralInRange<size_t>(0, kMinerApis.size() - 1)];
    const TCarries carries = Carries(api);
    // A ccminer lists at least one GPU: its empty threads answer is one cut
    // short.
    const TRig rig = MakeRig(data, carries, api == TMinerApi::Ccminer ? 1 : 0);
    // The answer is well formed by construction, so a refusal by the reader counts as a failure in
    // Compare.
    const TRendered answer = Render(api, rig);
    const TMinerReadResult result = ReadMinerAnswer(api, answer.First, answer.Second);
    // Checks the reading by itself, before Compare holds it against the rig.
    minerapifuzz::CheckResult(result);
    Compare(rig, carries, result);
    return 0;
}
