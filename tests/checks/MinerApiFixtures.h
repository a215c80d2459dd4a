/*
 * Turns a recorded miner answer into a checked set of statistics for gtest. A parameterised test
 * hands a TAnswerCase to ExpectAnswer, which loads the files through Fixture, runs ReadMinerAnswer
 * on them and compares the totals, then the rates through ExpectRates. Tests that look at one card
 * take it with GpuOf and compare it with ExpectGpu. Values a miner leaves out stay empty optionals
 * all the way, and Near and Show keep them distinct from zero.
 */
#pragma once
// The recorded miner answers (tests/checks/data/miner-api/<protocol>/, each
// with its origin in SOURCES.md) and the comparisons the readers' tests
// share.
#include "checks/MinerApi.h"
#include "support/TestSupport.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace minerapitest {

// A null or empty path gives empty bytes without a failure, so a case with no second file can
// leave it null. A file that does not open fails the test but does not stop it: the caller goes on
// with empty bytes.
inline QByteArray Fixture(const char* aPath) {
    if (!aPath || !*aPath)
        return QByteArray();
    QFile file(QStringLiteral(VARTEK_MINER_API_DATA "/") + QString::fromUtf8(aPath));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no fixture " << aPath;
    return file.readAll();
}

inline constexpr std::nullopt_t kNone = std::nullopt;
using TRate = std::optional<double>;

// Doubles that went through a unit factor compare with a relative margin.
inline bool Near(std::optional<double> aActual, std::optional<double> aExpected) {
    if (!aActual || !aExpected)
        return aActual.has_value() == aExpected.has_value();
    // The lower bound of 1.0 keeps the margin from shrinking to nothing near zero: 0 is compared
    // within 1e-9, 94311600 within about 0.094.
    return std::fabs(*aActual - *aExpected) <= 1e-9 * std::max(1.0, std::fabs(*aExpected));
}

inline std::string Show(std::optional<double> aValue) {
    return aValue ? std::to_string(*aValue) : std::string("not given");
}
// Counters are compared as these texts, so a missing one ("not given") differs from "0" and the
// failure message is readable.
inline std::string Show(std::optional<qint64> aValue) {
    return aValue ? std::to_string(*aValue) : std::string("not given");
}

// The per-GPU rates of every algorithm, GPU by GPU, in the miner's order.
inline void ExpectRates(const TMinerStats& aStats,
                        std::initializer_list<std::initializer_list<TRate>> aRates) {
    // Fatal, as the loops below index the vectors by the expected positions; a shorter answer
    // would be read past its end.
    ASSERT_EQ(aStats.Gpus.size(), aRates.size()) << "GPUs";
    size_t g = 0;
    for (const auto& gpuRates : aRates) {
        const TMinerGpu& gpu = aStats.Gpus[g];
        ASSERT_EQ(gpu.Algorithms.size(), gpuRates.size()) << "algorithms of GPU " << g;
        size_t a = 0;
        for (const TRate& rate : gpuRates) {
            EXPECT_TRUE(Near(gpu.Algorithms[a].HashesPerSecond, rate))
                << "GPU " << g << " algorithm " << a << ": "
                << Show(gpu.Algorithms[a].HashesPerSecond) << " instead of " << Show(rate);
            ++a;
        }
        ++g;
    }
}

inline TMinerAlgoStat Algo(const char* aName, TRate aRate, std::optional<qint64> aAccepted,
                           std::optional<qint64> aRejected, std::optional<qint64> aInvalid) {
    return {QString::fromUtf8(aName), aRate, aAccepted, aRejected, aInvalid};
}

// Every field of one GPU.
inline void ExpectGpu(const TMinerGpu& aActual, const TMinerGpu& aExpected) {
    EXPECT_EQ(aActual.Index, aExpected.Index);
    EXPECT_EQ(aActual.PciBusId, aExpected.PciBusId);
    EXPECT_EQ(aActual.Name, aExpected.Name);
    EXPECT_EQ(Show(aActual.HardwareErrors), Show(aExpected.HardwareErrors)) << "hardware errors";
    EXPECT_TRUE(Near(aActual.TemperatureC, aExpected.TemperatureC))
        << "temperature " << Show(aActual.TemperatureC);
    EXPECT_TRUE(Near(aActual.FanPercent, aExpected.FanPercent))
        << "fan % " << Show(aActual.FanPercent);
    EXPECT_TRUE(Near(aActual.FanRpm, aExpected.FanRpm)) << "fan rpm " << Show(aActual.FanRpm);
    EXPECT_TRUE(Near(aActual.PowerW, aExpected.PowerW)) << "power " << Show(aActual.PowerW);
    ASSERT_EQ(aActual.Algorithms.size(), aExpected.Algorithms.size());
    for (size_t a = 0; a < aActual.Algorithms.size(); ++a) {
        const TMinerAlgoStat& got = aActual.Algorithms[a];
        const TMinerAlgoStat& want = aExpected.Algorithms[a];
        EXPECT_EQ(got.Algorithm, want.Algorithm) << "algorithm " << a;
        EXPECT_TRUE(Near(got.HashesPerSecond, want.HashesPerSecond))
            << "rate " << a << ": " << Show(got.HashesPerSecond);
        EXPECT_EQ(Show(got.Accepted), Show(want.Accepted)) << "accepted " << a;
        EXPECT_EQ(Show(got.Rejected), Show(want.Rejected)) << "rejected " << a;
        EXPECT_EQ(Show(got.Invalid), Show(want.Invalid)) << "invalid " << a;
    }
}

// One recorded answer and what the reader must make of it.
struct TAnswerCase {
    const char* Name;
    const char* File;
    const char* SecondFile;
    const char* MinerName;
    const char* MinerVersion;
    std::optional<qint64> UptimeSeconds;
    // Copying a case copies references to these lists, not their elements, so a table of cases
    // needs static storage.
    std::initializer_list<const char*> Algorithms;
    std::initializer_list<std::initializer_list<TRate>> Rates;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the bytes of the
// struct.
inline void PrintTo(const TAnswerCase& aCase, std::ostream* aOut) {
    *aOut << aCase.Name;
}

inline void ExpectAnswer(TMinerApi aApi, const TAnswerCase& aCase) {
    const TMinerReadResult result =
        ReadMinerAnswer(aApi, Fixture(aCase.File), Fixture(aCase.SecondFile));
    ASSERT_TRUE(result.Ok()) << result.Detail.toStdString();
    const TMinerStats& stats = result.Stats;
    EXPECT_EQ(stats.MinerName, QString::fromUtf8(aCase.MinerName));
    EXPECT_EQ(stats.MinerVersion, QString::fromUtf8(aCase.MinerVersion));
    EXPECT_EQ(Show(stats.UptimeSeconds), Show(aCase.UptimeSeconds)) << "uptime";
    std::vector<QString> algorithms;
    for (const char* name : aCase.Algorithms)
        algorithms.push_back(QString::fromUtf8(name));
    EXPECT_EQ(stats.Algorithms, algorithms);
    ExpectRates(stats, aCase.Rates);
}

inline std::string CaseName(const testing::TestParamInfo<TAnswerCase>& aInfo) {
    return aInfo.param.Name;
}

// The reference points into aResult, so the result must outlive it. A position past the end fails
// the test and gives the empty static GPU, which lets the caller go on comparing.
inline const TMinerGpu& GpuOf(const TMinerReadResult& aResult, size_t aPosition) {
    static const TMinerGpu kNoGpu;
    EXPECT_TRUE(aResult.Ok()) << aResult.Detail.toStdString();
    EXPECT_LT(aPosition, aResult.Stats.Gpus.size());
    return aPosition < aResult.Stats.Gpus.size() ? aResult.Stats.Gpus[aPosition] : kNoGpu;
}

} // namespace minerapitest
