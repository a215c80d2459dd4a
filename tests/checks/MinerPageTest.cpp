#include "checks/MinerPage.h"
#include "checks/MinerPageHtml.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

struct TParseCase {
    const char* Name;
    const char* Html;
    int Threshold;
    int IgnoreError;
    TMinerOutcome Outcome;
    int CardIndex;
    const char* GPULine;
};

// A console page the way miners serve it, as the fetch delivers it.
const char* const kConsolePage =
    "<font color=\"#ffffff\">2024.12.13:08:00:01.120: main Phoenix Miner 6.2c</FONT><br>\r\n"
    "<font color=\"#00ff00\">Eth: Mining ETH on eu1.pool.example:4444 for 0:05</FONT><br>\r\n"
    "<font color=\"#00ff00\">Eth speed: 60.059 MH/s, shares: 11/0/0, time: 0:05</FONT><br>\r\n"
    "<font color=\"#00ff00\">GPUs: 1: 30.061 MH/s (6) 2: 29.998 MH/s (5)</FONT><br>\r\n"
    "<font color=\"#ffff00\">GPU1: 63C 51% 117W, GPU2: 61C 49% 115W</FONT><br>\r\n"
    "<font color=\"#00ff00\">Eth: Accepted shares 11 (0 stales), rejected shares 0</FONT><br>\r\n"
    "<font color=\"#00ff00\">Eth speed: 30.061 MH/s, shares: 12/0/0, time: 0:06</FONT><br>\r\n"
    "<font color=\"#00ff00\">GPUs: 1: 30.061 MH/s (7) 2: 0.000 MH/s (5)</FONT><br>\r\n"
    "<font color=\"#ffff00\">GPU1: 63C 51% 117W, GPU2: 40C 0% 60W</FONT><br>\r\n";

const TParseCase kParseCases[] = {
    {"WorkedExampleSecondGpuZero", "<FONT>GPUs: 1: 30.061 MH/s (6) 2: 0.000 MH/s (0)</FONT>", 0, 0,
     TMinerOutcome::ZeroHashRate, 1, "1: 30.061 MH/s (6) 2: 0.000 MH/s (0)"},
    {"WorkedExampleFirstGpuZero", "<FONT>GPUs: 1: 0.000 MH/s (0) 2: 30.061 MH/s (6)</FONT>", 0, 0,
     TMinerOutcome::ZeroHashRate, 0, "1: 0.000 MH/s (0) 2: 30.061 MH/s (6)"},
    {"WorkedExampleHealthy", "<FONT>GPUs: 1: 25.500 MH/s (3)</FONT>", 0, 0, TMinerOutcome::Healthy,
     0, "1: 25.500 MH/s (3)"},
    {"WorkedExampleRateWithoutDot", "<FONT>GPUs: 1: 30 MH/s (6) 2: 29.9 MH/s (5)</FONT>", 0, 0,
     TMinerOutcome::ZeroHashRate, 0, "1: 30 MH/s (6) 2: 29.9 MH/s (5)"},
    {"OnlyTheLastSegmentCounts",
     "<FONT>GPUs: 1: 0.000 MH/s (0)</FONT><br><FONT>GPUs: 1: 25.500 MH/s (3)</FONT>", 0, 0,
     TMinerOutcome::Healthy, 0, "1: 25.500 MH/s (3)"},
    {"RateAtThreshold", "<FONT>GPUs: 1: 20.999 MH/s (3)</FONT>", 20, 0, TMinerOutcome::ZeroHashRate,
     0, "1: 20.999 MH/s (3)"},
    {"RateAboveThreshold", "<FONT>GPUs: 1: 21.000 MH/s (3)</FONT>", 20, 0, TMinerOutcome::Healthy,
     0, "1: 21.000 MH/s (3)"},
    {"BrowserErrorPage", "<H1>Не удается получить доступ к сайту</H1>", 0, 0,
     TMinerOutcome::NotReachable, -1, ""},
    {"ZeroRateWinsOverErrorPage", "Не удается <FONT>GPUs: 1: 0.0 MH/s (0)</FONT>", 0, 0,
     TMinerOutcome::ZeroHashRate, 0, "1: 0.0 MH/s (0)"},
    {"ErrorPageWinsOverConsoleError", "error Не удается", 0, 0, TMinerOutcome::NotReachable, -1,
     ""},
    {"ConsoleError", "CUDA error in old line<FONT>GPUs: 1: 30.1 MH/s (3)</FONT>", 0, 0,
     TMinerOutcome::ConsoleError, 0, "1: 30.1 MH/s (3)"},
    {"ConsoleErrorIgnored", "CUDA error<FONT>GPUs: 1: 30.1 MH/s (3)</FONT>", 0, 1,
     TMinerOutcome::Healthy, 0, "1: 30.1 MH/s (3)"},
    {"ConsoleErrorIgnoredByAnyNonZero", "CUDA error", 0, 7, TMinerOutcome::Healthy, -1, ""},
    {"CapitalisedErrorDoesNotCount", "Error: none", 0, 0, TMinerOutcome::Healthy, -1, ""},
    {"NoGpusSegment", "<FONT>Eth: New job from pool</FONT>", 0, 0, TMinerOutcome::Healthy, -1, ""},
    {"TwoDigitGpuNumbersAndShareFields",
     "<FONT>GPUs: 1: 30.061 MH/s (2342/1) 2: 31.0 MH/s (12/0) 3: 30.5 MH/s (9) 4: 30.5 MH/s (9) "
     "5: 30.5 MH/s (9) 6: 30.5 MH/s (9) 7: 30.5 MH/s (9) 8: 30.5 MH/s (9) 9: 30.5 MH/s (9) "
     "10: 29.5 MH/s (7/2) 11: 0.000 MH/s (0/0) 12: 30.5 MH/s (9)</FONT>",
     0, 0, TMinerOutcome::ZeroHashRate, 10,
     "1: 30.061 MH/s (2342/1) 2: 31.0 MH/s (12/0) 3: 30.5 MH/s (9) 4: 30.5 MH/s (9) "
     "5: 30.5 MH/s (9) 6: 30.5 MH/s (9) 7: 30.5 MH/s (9) 8: 30.5 MH/s (9) 9: 30.5 MH/s (9) "
     "10: 29.5 MH/s (7/2) 11: 0.000 MH/s (0/0) 12: 30.5 MH/s (9)"},
    // A "GPUs:" with no closing tag after it is a line not yet finished: the
    // last closed segment counts, and later console lines are never read as
    // GPUs.
    {"UnclosedSegmentIsLeftOut", "<FONT>GPUs: 1: 30.5 MH/s (1)</FONT><FONT>GPUs: 1: 0.0 MH/s (0)",
     0, 0, TMinerOutcome::Healthy, 0, "1: 30.5 MH/s (1)"},
    {"UnclosedSegmentCutInARate",
     "<FONT>GPUs: 1: 30.5 MH/s (1)</FONT><FONT>GPUs: 1: 30.5 MH/s (1) 2: 3", 0, 0,
     TMinerOutcome::Healthy, 0, "1: 30.5 MH/s (1)"},
    {"OnlyAnUnclosedSegment", "<FONT>GPUs: 1: 30.5 MH/s (1) 2: 31.5 MH/s (2)", 0, 0,
     TMinerOutcome::Healthy, -1, ""},
    {"UnclosedSegmentWithTrailingLines",
     "<FONT>GPUs: 1: 30.5 MH/s (1)</FONT>\r\n<FONT>GPUs: 1: 30.5 MH/s (1) 2: 31.5 MH/s (2) "
     "\r\n<br>Eth: share accepted (3 ms)",
     0, 0, TMinerOutcome::Healthy, 0, "1: 30.5 MH/s (1)"},
    {"GpusWithoutEntries", "<FONT>GPUs:</FONT>", 0, 0, TMinerOutcome::Healthy, -1, ""},
    {"ConsolePageLastLineHasZeroGpu", kConsolePage, 0, 0, TMinerOutcome::ZeroHashRate, 1,
     "1: 30.061 MH/s (7) 2: 0.000 MH/s (5)"},
    {"ConsolePageAboveThreshold", kConsolePage, -1, 0, TMinerOutcome::Healthy, 1,
     "1: 30.061 MH/s (7) 2: 0.000 MH/s (5)"},
};

class MinerPageParse : public testing::TestWithParam<TParseCase> {};

TEST_P(MinerPageParse, GivesOutcomeIndexAndLine) {
    const TParseCase& c = GetParam();
    const TMinerPageVerdict verdict =
        ParseMinerPage(QString::fromUtf8(c.Html), c.Threshold, c.IgnoreError);
    EXPECT_EQ(verdict.Outcome, c.Outcome);
    EXPECT_EQ(verdict.CardIndex, c.CardIndex);
    EXPECT_EQ(verdict.GPULine, QString::fromUtf8(c.GPULine));
}

INSTANTIATE_TEST_SUITE_P(Cases, MinerPageParse, testing::ValuesIn(kParseCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(MinerPageLineTest, AHugeSegmentGivesABoundedLine) {
    // A week of console output between a "GPUs:" and its closing tag.
    QString page = QStringLiteral("<FONT>GPUs: 1: 30.5 MH/s (1) ");
    page += QStringLiteral("Eth speed: 30.5 MH/s, shares: 12/0/0, time: 0:01\r\n").repeated(20000);
    page += QStringLiteral("</FONT>");
    const TMinerPageVerdict verdict = ParseMinerPage(page, 0, 1);
    EXPECT_EQ(verdict.GPULine.size(), kMaxGPULineLength);
    EXPECT_TRUE(verdict.GPULine.startsWith(QStringLiteral("1: 30.5 MH/s (1) Eth speed")));
}

// A rate text and the whole number it counts as.
struct TRateCase {
    const char* Text;
    int Value;
};

const TRateCase kRateCases[] = {
    {"30", 30},
    {"\t30 ", 30},
    {"+30", 30},
    {"-5", -5},
    {"007", 7},
    {"0000000000000000000042", 42},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"2147483648", 0},
    {"99999999999999999999", 0},
    {"3 0", 0},
    {"$1E", 0},
    {"0x1E", 0},
    {"30MH", 0},
    {"-", 0},
    {"", 0},
    {"٣٠", 0},
};

TEST(MinerPageRate, CountsAsSignedDecimalOrZero) {
    for (const TRateCase& c : kRateCases) {
        const QString html =
            QStringLiteral("<FONT>GPUs: 1: ") + QString::fromUtf8(c.Text) + ".000 MH/s (1)</FONT>";
        EXPECT_EQ(ParseMinerPage(html, c.Value, 0).Outcome, TMinerOutcome::ZeroHashRate) << c.Text;
        if (c.Value != INT_MIN) {
            EXPECT_EQ(ParseMinerPage(html, c.Value - 1, 0).Outcome, TMinerOutcome::Healthy)
                << c.Text;
        }
    }
}

TEST(MinerPageRate, OverlappingRateTextsOfALineWithoutDots) {
    // Rate texts run to the one dot: "x 2: y 3: -3", "y 3: -3" (both 0), then "-3".
    const QString html = QStringLiteral("<FONT>GPUs: 1: x 2: y 3: -3.0</FONT>");
    const TMinerPageVerdict atThreshold = ParseMinerPage(html, -3, 0);
    EXPECT_EQ(atThreshold.Outcome, TMinerOutcome::ZeroHashRate);
    EXPECT_EQ(atThreshold.CardIndex, 2);
    const TMinerPageVerdict below = ParseMinerPage(html, -4, 0);
    EXPECT_EQ(below.Outcome, TMinerOutcome::Healthy);
    EXPECT_EQ(below.CardIndex, 2);

    const QString zeros =
        QStringLiteral("<FONT>GPUs: 1: ") + QString(5000, u'0') + "7.0 MH/s (1)</FONT>";
    EXPECT_EQ(ParseMinerPage(zeros, 6, 0).Outcome, TMinerOutcome::Healthy);
    EXPECT_EQ(ParseMinerPage(zeros, 7, 0).Outcome, TMinerOutcome::ZeroHashRate);
}

TEST(MinerPageJournal, ReasonTexts) {
    EXPECT_EQ(MinerZeroHashRateReason(1),
              QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU1. Code -3."));
    EXPECT_EQ(MinerJournalReason(TMinerOutcome::ZeroHashRate, 12),
              QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU12. Code -3."));
    EXPECT_EQ(MinerJournalReason(TMinerOutcome::NotReachable, 0),
              QStringLiteral("Phoenix. Stop responding. Code -2."));
    EXPECT_EQ(MinerJournalReason(TMinerOutcome::ConsoleError, 0),
              QStringLiteral("Phoenix. Was find error in the Phoenix consol. Code -4."));
    EXPECT_TRUE(MinerJournalReason(TMinerOutcome::Healthy, 0).isEmpty());
}

// A served document and the body text the parse gets, or none.
struct TBodyCase {
    const char* Name;
    QByteArray Document;
    std::optional<QString> Body;
};

// UTF-8 Cyrillic, two invalid bytes and a NUL byte.
const char kRawBytesDocument[] = "<body>\xd0\x9e\xff\xfe ok\0x</body>";

const TBodyCase kBodyCases[] = {
    {"LowerCaseTags",
     "<html><head><title>x</title></head><body bgcolor=\"#000000\">\r\n<font "
     "color=red>GPUs: 1: 30.1 MH/s (2)</font><br>\r\n</body></html>",
     QStringLiteral("\r\n<font color=red>GPUs: 1: 30.1 MH/s (2)</FONT><br>\r\n")},
    {"ClosingFontTagsInAnyForm", "<BODY>a</Font >b</font\n>c</FONT>d</font/>e</fonts>f</body>",
     QStringLiteral("a</FONT>b</FONT>c</FONT>d</FONT>e</fonts>f")},
    {"UnfinishedClosingTagKept", "<body>a</font", QStringLiteral("a</font")},
    {"QuotedGreaterThanInBodyTag", "<body title=\"a>b\" x='>'>text</body>", QStringLiteral("text")},
    {"NoClosingBodyTakesTheRest", "<body>GPUs: 1: 30.1", QStringLiteral("GPUs: 1: 30.1")},
    {"LastClosingBodyCounts", "<body>a</body>b</body>", QStringLiteral("a</body>b")},
    {"RawBytesReplaced", QByteArray(kRawBytesDocument, sizeof kRawBytesDocument - 1),
     QString::fromUtf16(u"О\uFFFD\uFFFD ok") + QChar(0) + QStringLiteral("x")},
    {"NoBody", "<html><head></head></html>", std::nullopt},
    {"LongerTagNameIsNoBody", "<bodyx>a</bodyx>", std::nullopt},
    {"UnendedBodyTag", "<body title=\"a>", std::nullopt},
    {"Empty", "", std::nullopt},
};

TEST(MinerPageBody, DeliversInnerHtmlAsTheParseReadsIt) {
    for (const TBodyCase& c : kBodyCases)
        EXPECT_EQ(MinerPageBodyHtml(c.Document), c.Body) << c.Name;
}

TEST(MinerPageBody, ErrorPageParsesAsNotReachable) {
    const QString page = MinerUnreachablePageHtml(QStringLiteral("Connection <refused>"));
    EXPECT_TRUE(page.contains(QStringLiteral("Не удается")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;refused&gt;")));
    EXPECT_EQ(ParseMinerPage(page, 0, 0).Outcome, TMinerOutcome::NotReachable);
}

} // namespace
