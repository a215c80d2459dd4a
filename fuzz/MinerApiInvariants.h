/*
 * A reading goes through CheckResult, which walks from the result to its cards and on to their
 * algorithms, handing texts, measurements and counts to the small helpers. The first broken rule
 * aborts the process, which the fuzzer records as a crash; a plain return means each check held.
 */
#pragma once
// What every miner API reading must be, whatever the answer: the bounds of
// MinerApi.h kept, no number that is not a real reading, an error always
// explained and never with stats.
#include "FuzzSupport.h"
#include "checks/MinerApi.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

namespace minerapifuzz {

VARTEK_REFERENCE_BEGIN

inline void CheckValue(const std::optional<double>& aValue, double aMin, double aMax) {
    // An absent value passes. NaN compares false with both bounds, so without isfinite it would
    // slip through.
    if (aValue && (!std::isfinite(*aValue) || *aValue < aMin || *aValue > aMax))
        std::abort();
}

inline void CheckCount(const std::optional<qint64>& aValue) {
    // Up to 2^53 a double holds every whole number exactly.
    if (aValue && (*aValue < 0 || *aValue > (qint64(1) << 53)))
        std::abort();
}

inline void CheckText(const QString& aText) {
    if (aText.size() > kMinerMaxTextLength)
        std::abort();
}

inline void CheckResult(const TMinerReadResult& aResult) {
    // Aborts both on success with a Detail and on failure without one.
    if (aResult.Ok() != aResult.Detail.isEmpty())
        std::abort();
    const TMinerStats& stats = aResult.Stats;
    if (!aResult.Ok()) {
        if (!stats.Gpus.empty() || !stats.MinerName.isEmpty())
            std::abort();
        return;
    }
    // Static, so the pattern is compiled once, not on each input. Hex letters must be lower case:
    // 0000:0a:00.0 matches, 0000:0A:00.0 does not.
    static const QRegularExpression pci(
        QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{2}:[01][0-9a-f]\\.[0-7]$"));
    CheckText(stats.MinerName);
    CheckText(stats.MinerVersion);
    if (stats.UptimeSeconds && *stats.UptimeSeconds < 0)
        std::abort();
    if (int(stats.Gpus.size()) > kMinerMaxGpus ||
        stats.Algorithms.size() > size_t(kMinerMaxAlgorithms))
        std::abort();
    for (const QString& algorithm : stats.Algorithms)
        CheckText(algorithm);
    for (const TMinerGpu& gpu : stats.Gpus) {
        if (gpu.Index < -1 || gpu.Index > 1023 ||
            gpu.Algorithms.size() > size_t(kMinerMaxAlgorithms))
            std::abort();
        if (!gpu.PciBusId.isEmpty() && !pci.match(gpu.PciBusId).hasMatch())
            std::abort();
        CheckText(gpu.Name);
        // 0 °C and 0 W are sensors not read, never readings.
        CheckValue(gpu.TemperatureC, 1e-300, 200);
        // The bounds are inclusive, so 1e-300 stands for "above zero": 0 aborts, 0.5 passes.
        CheckValue(gpu.PowerW, 1e-300, 10000);
        CheckValue(gpu.FanPercent, 0, 100);
        CheckValue(gpu.FanRpm, 0, 100000);
        CheckCount(gpu.HardwareErrors);
        for (const TMinerAlgoStat& stat : gpu.Algorithms) {
            CheckText(stat.Algorithm);
            CheckValue(stat.HashesPerSecond, 0, 1e18);
            CheckCount(stat.Accepted);
            CheckCount(stat.Rejected);
            CheckCount(stat.Invalid);
        }
    }
}

VARTEK_REFERENCE_END

} // namespace minerapifuzz
