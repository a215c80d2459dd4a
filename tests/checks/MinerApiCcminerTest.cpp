#include "MinerApiFixtures.h"

namespace {

using namespace minerapitest;

constexpr const char* kSummary = "ccminer/nevermore-0.2.3_summary.txt";

const TAnswerCase kCases[] = {
    {"Healthy",
     kSummary,
     "ccminer/threads_3x1080ti.txt",
     "nevermore",
     "0.2.3",
     6,
     {"x16r"},
     {{590}, {590}, {580}}},
    {"TrailingNul",
     kSummary,
     "ccminer/threads_3x1080ti_trailing-nul.txt",
     "nevermore",
     "0.2.3",
     6,
     {"x16r"},
     {{590}, {590}, {580}}},
    {"GpuAtZero",
     kSummary,
     "ccminer/threads_3x1080ti_gpu-at-0.txt",
     "nevermore",
     "0.2.3",
     6,
     {"x16r"},
     {{590}, {0}, {580}}},
    {"GpuMissing",
     kSummary,
     "ccminer/threads_3x1080ti_gpu-missing.txt",
     "nevermore",
     "0.2.3",
     6,
     {"x16r"},
     {{590}, {580}}},
    {"TrexSummaryAlone",
     "ccminer/t-rex-0.9.2_summary.txt",
     nullptr,
     "t-rex",
     "0.9.2",
     45,
     {"x16r"},
     {}},
    {"CpuminerSummaryAlone",
     "ccminer/cpuminer-gr-1.2.4.1_summary.txt",
     nullptr,
     "cpuminer-opt-gr",
     "1.2.4.1",
     350,
     {"gr"},
     {}},
};

class CcminerAnswer : public testing::TestWithParam<TAnswerCase> {};

TEST_P(CcminerAnswer, GivesRatesOfEveryGpu) {
    ExpectAnswer(TMinerApi::Ccminer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Recorded, CcminerAnswer, testing::ValuesIn(kCases), CaseName);

TEST(CcminerGpuTest, ThreadRecordGivesBusPowerInMilliwattsAndErrors) {
    const TMinerReadResult result = ReadMinerAnswer(TMinerApi::Ccminer, Fixture(kSummary),
                                                    Fixture("ccminer/threads_3x1080ti.txt"));
    // RPM=0 beside FAN=35 is a reading the miner could not make.
    ExpectGpu(GpuOf(result, 1), {1,
                                 "0000:02:00.0",
                                 "Zotac GTX 1080 Ti",
                                 {Algo("x16r", 590, 6, 0, kNone)},
                                 0,
                                 62,
                                 35,
                                 kNone,
                                 262.408});
}

TEST(CcminerGpuTest, BrokenThreadsAreNamed) {
    struct TCase {
        const char* File;
        TMinerReadError Error;
    };
    const TCase cases[] = {{"ccminer/threads_3x1080ti_cut-short.txt", TMinerReadError::CutShort},
                           {"ccminer/threads_3x1080ti_nul-inside.txt", TMinerReadError::NotValid}};
    for (const TCase& c : cases) {
        const TMinerReadResult result =
            ReadMinerAnswer(TMinerApi::Ccminer, Fixture(kSummary), Fixture(c.File));
        EXPECT_EQ(result.Error, c.Error) << c.File;
        EXPECT_TRUE(result.Detail.startsWith(QStringLiteral("threads"))) << c.File;
    }
}

TEST(CcminerGpuTest, TextThatIsNoRecordIsNotValid) {
    struct TCase {
        const char* Summary;
        TMinerReadError Error;
    };
    const TCase cases[] = {{"NAME=ccminer;VER=2.3.1|", TMinerReadError::None},
                           {"NAME=ccminer;VER=2.3.1;|", TMinerReadError::None},
                           {"NAME=ccminer;;VER=2.3.1|", TMinerReadError::NotValid},
                           {"<html>404</html>|", TMinerReadError::NotValid},
                           {"A=1;B=2|", TMinerReadError::UnknownLayout},
                           {"NAME=ccminer", TMinerReadError::CutShort}};
    for (const TCase& c : cases)
        EXPECT_EQ(ReadMinerAnswer(TMinerApi::Ccminer, c.Summary).Error, c.Error) << c.Summary;
}

} // namespace
