// What every reader shares: the errors of a broken or hostile answer, the
// units, the PCI addresses and the names of the protocols.
#include "MinerApiFixtures.h"

#include <QRegularExpression>

namespace {

using namespace minerapitest;

// A healthy recorded answer of each protocol (and its second answer).
struct THealthy {
    TMinerApi Api;
    const char* File;
    const char* SecondFile;
};

// One entry per protocol, used twice: as the parameters of the BrokenAnswer tests and as the
// foreign answers in the test of other miners' answers. Entering a protocol twice would make
// ApiName give two tests the same name, which GoogleTest refuses.
const THealthy kHealthy[] = {
    {TMinerApi::Claymore, "claymore/11.8-eth_getstat1_healthy.json", nullptr},
    {TMinerApi::Ccminer, "ccminer/nevermore-0.2.3_summary.txt", "ccminer/threads_3x1080ti.txt"},
    {TMinerApi::Sgminer, "sgminer/teamredminer_summary+devs_objects_built-from-hiveos-h-stats.json",
     nullptr},
    {TMinerApi::Lolminer, "lolminer/1.48_healthy.json", nullptr},
    {TMinerApi::Trex, "trex/0.19.1_healthy.json", nullptr},
    {TMinerApi::Gminer, "gminer/1.34_healthy.json", nullptr},
    {TMinerApi::Xmrig, "xmrig/5.5.3_summary.json",
     "xmrig/backends_opencl-and-cuda_built-from-xmrig-source_no-public-sample.json"},
    {TMinerApi::Srbminer, "srbminer/0.1.8_healthy.json", nullptr},
    {TMinerApi::Bzminer, "bzminer/status_built-from-ug-miner-parser_no-public-sample.json",
     nullptr},
    {TMinerApi::Rigel, "rigel/stat_dual_built-from-monitor-types_no-public-sample.json", nullptr},
    {TMinerApi::Nbminer, "nbminer/10.0_dual_healthy.json", nullptr},
    {TMinerApi::Miniz, "miniz/1.2_two-gpus_second-copied.json", nullptr},
};

void PrintTo(const THealthy& aHealthy, std::ostream* aOut) {
    *aOut << MinerApiName(aHealthy.Api).toStdString();
}

// GoogleTest takes only letters, digits and underscores here, and no duplicates. MinerApiNamesTest
// holds the names to lower-case letters, so they fit.
std::string ApiName(const testing::TestParamInfo<THealthy>& aInfo) {
    return MinerApiName(aInfo.param.Api).toStdString();
}

bool IsText(TMinerApi aApi) {
    return aApi == TMinerApi::Ccminer;
}

class BrokenAnswer : public testing::TestWithParam<THealthy> {};

// The fault goes in the first answer; the second stays healthy.
TEST_P(BrokenAnswer, GivesTheRightErrorAndNoStats) {
    const THealthy& h = GetParam();
    const QByteArray healthy = Fixture(h.File);
    const QByteArray second = Fixture(h.SecondFile);
    // The recorded answers must read well first, or the faults below could be reported for a bad
    // fixture instead of the damage done to it.
    ASSERT_TRUE(ReadMinerAnswer(h.Api, healthy, second).Ok());

    QByteArray nulInside = healthy;
    // In the middle, not at the end: NULs after blanks count as an answer cut short in the table
    // below, while one inside the data makes it not valid.
    nulInside.insert(nulInside.size() / 2, '\0');
    // The brackets pair up, so the depth has to be what makes the answer not valid. The next one
    // goes only 40 deep, so the bound must lie below that and hold inside an object too.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray deepInside = "{\"devices\":" + QByteArray(40, '[') + QByteArray(40, ']') + "}";
    // One byte over the limit and nothing but blanks: size has to be tested before content, as a
    // blank answer would otherwise come out as CutShort.
    const QByteArray huge = QByteArray(kMinerAnswerMaxBytes + 1, ' ');
    struct TFault {
        const char* Name;
        QByteArray Answer;
        TMinerReadError Error;
    };
    // The length 6 is given because a QByteArray made from a plain C string stops at the first NUL
    // and would lose both. The cut multiplies before it divides: 1001 bytes keep 6006 / 10 = 600.
    // For the text protocol the two nesting faults become empty answers, hence CutShort.
    const std::vector<TFault> faults = {
        {"empty", QByteArray(), TMinerReadError::CutShort},
        {"blanks and NULs", QByteArray("  \r\n\0\0", 6), TMinerReadError::CutShort},
        {"cut at 60%", healthy.first(healthy.size() * 6 / 10), TMinerReadError::CutShort},
        {"NUL in the middle", nulInside, TMinerReadError::NotValid},
        {"an HTML error page", "<html><body>502 Bad Gateway</body></html>",
         TMinerReadError::NotValid},
        {"huge", huge, TMinerReadError::TooLarge},
        {"unknown layout", IsText(h.Api) ? "STATUS=OK|" : "{\"status\":\"ok\"}",
         TMinerReadError::UnknownLayout},
        {"deep nesting", IsText(h.Api) ? QByteArray() : deep,
         IsText(h.Api) ? TMinerReadError::CutShort : TMinerReadError::NotValid},
        {"nesting past the bound inside an object", IsText(h.Api) ? QByteArray() : deepInside,
         IsText(h.Api) ? TMinerReadError::CutShort : TMinerReadError::NotValid},
    };
    for (const TFault& fault : faults) {
        const TMinerReadResult result = ReadMinerAnswer(h.Api, fault.Answer, second);
        EXPECT_EQ(result.Error, fault.Error) << fault.Name << ": " << result.Detail.toStdString();
        EXPECT_FALSE(result.Detail.isEmpty()) << fault.Name;
        EXPECT_TRUE(result.Stats.Gpus.empty()) << fault.Name;
    }
}

// Another miner's answer (on the port a protocol was told) is no answer of
// this one.
TEST_P(BrokenAnswer, AnotherMinersAnswerIsAnUnknownLayout) {
    const THealthy& h = GetParam();
    for (const THealthy& other : kHealthy) {
        if (other.Api == h.Api)
            continue;
        // The second answer is the protocol's own, so the refusal has to come from the first.
        // Whichever error it gives will do: text handed to a JSON reader may be NotValid instead
        // of an unknown layout.
        const TMinerReadResult result =
            ReadMinerAnswer(h.Api, Fixture(other.File), Fixture(h.SecondFile));
        EXPECT_FALSE(result.Ok()) << MinerApiName(other.Api).toStdString() << "'s answer read as "
                                  << MinerApiName(h.Api).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, BrokenAnswer, testing::ValuesIn(kHealthy), ApiName);

TEST(MinerApiBoundsTest, AGpuListBeyondTheBoundIsCutAndNoted) {
    QByteArray gpus;
    // The comma goes in front of each entry but the first, which keeps the list valid JSON. The
    // 200 entries must stay above kMinerMaxGpus, or nothing is cut. A list too long is no error:
    // the answer stays Ok and carries a note.
    for (int i = 0; i < 200; ++i)
        gpus += (i ? "," : "") + QByteArray("{\"gpu_id\":") + QByteArray::number(i) +
                ",\"hashrate\":1000}";
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Trex, "{\"name\":\"t-rex\",\"gpus\":[" + gpus + "]}");
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(int(result.Stats.Gpus.size()), kMinerMaxGpus);
    EXPECT_FALSE(result.Stats.Note.isEmpty());
}

// Found by fuzz_miner_api_json: "+" after "+" in GMiner's algorithm.
TEST(MinerApiBoundsTest, AlgorithmsBeyondTheBoundAreLeftOut) {
    // Eleven names in one string, so the test cuts something only while kMinerMaxAlgorithms is
    // below 11. The empty device list is still a good answer.
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Gminer,
        "{\"miner\":\"GMiner 3.44\",\"algorithm\":\"a+b+c+d+e+f+g+h+i+j+k\",\"devices\":[]}");
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(int(result.Stats.Algorithms.size()), kMinerMaxAlgorithms);
}

TEST(MinerApiBoundsTest, ALongNameIsCut) {
    const QByteArray name(10000, 'x');
    const TMinerReadResult result =
        ReadMinerAnswer(TMinerApi::Trex, "{\"name\":\"" + name + "\",\"gpus\":[]}");
    EXPECT_EQ(result.Stats.MinerName.size(), kMinerMaxTextLength);
}

// Found by fuzz_miner_api_text: a bus number past any integer type.
TEST(MinerApiBoundsTest, ABusNumberOutOfRangeGivesNoAddress) {
    struct TCase {
        TMinerApi Api;
        const char* First;
        const char* Second;
    };
    // A bus must be a whole number that fits one byte, so 256 is the first one refused, and 2.5 is
    // not rounded. A domain has 16 bits: 70000 is past 65535 and spoils the address although bus 3
    // is good. The GPU itself stays in the list; just its address is empty.
    const TCase cases[] = {
        {TMinerApi::Ccminer, "NAME=ccminer|", "GPU=0;BUS=88878888888888888888888888888888888|"},
        {TMinerApi::Ccminer, "NAME=ccminer|", "GPU=0;BUS=256|"},
        {TMinerApi::Ccminer, "NAME=ccminer|", "GPU=0;BUS=2.5|"},
        {TMinerApi::Trex, "{\"gpus\":[{\"pci_bus\":1e50}]}", ""},
        {TMinerApi::Trex, "{\"gpus\":[{\"pci_bus\":3,\"pci_domain\":70000}]}", ""},
        {TMinerApi::Srbminer,
         "{\"gpu_hashrate\":[{}],\"gpu_devices\":[{\"device_id\":0,"
         "\"bus_id\":1e300}]}",
         ""},
    };
    for (const TCase& c : cases) {
        const TMinerReadResult result = ReadMinerAnswer(c.Api, c.First, c.Second);
        EXPECT_EQ(GpuOf(result, 0).PciBusId, QString()) << c.First << c.Second;
    }
}

TEST(MinerApiUnitTest, HashUnitFactors) {
    struct TCase {
        const char* Unit;
        std::optional<double> Factor;
    };
    // Case is ignored, so "mh/s" means mega, not milli. Blanks around the unit are dropped, and a
    // bare prefix such as "M" is enough. What follows the prefix must still be a hash rate: "MHz"
    // and "kH/W" begin like one and give no factor, and neither does a backslash left from JSON
    // escaping.
    const TCase cases[] = {{"H/s", 1},      {"h/s", 1},        {"kH/s", 1e3}, {"KH/S", 1e3},
                           {"mh/s", 1e6},   {"Mh\\/s", kNone}, {"MH/s", 1e6}, {"GH/s", 1e9},
                           {"gh/s", 1e9},   {"TH/s", 1e12},    {"Sol/s", 1},  {"sol/s", 1},
                           {"ksol/s", 1e3}, {"g/s", 1},        {"M", 1e6},    {"k", 1e3},
                           {" MH/s ", 1e6}, {"", kNone},       {"W", kNone},  {"kH/W", kNone},
                           {"MHz", kNone},  {"bogus", kNone}};
    for (const TCase& c : cases)
        EXPECT_EQ(HashUnitFactor(QString::fromUtf8(c.Unit)), c.Factor) << "'" << c.Unit << "'";
}

TEST(MinerApiUnitTest, PciAddresses) {
    struct TCase {
        const char* Text;
        const char* Normalised;
    };
    // Text is read as hexadecimal: "10:0" is bus 10, not 0a. A missing domain or function becomes
    // zero, and letters turn lower case. Bus 100 is past ff, device 20 (32 in decimal) past 1f and
    // function 8 past 7, so these give an empty string instead of a shortened address.
    const TCase cases[] = {{"0000:03:00.0", "0000:03:00.0"},
                           {"0000:0A:00.0", "0000:0a:00.0"},
                           {"03:00.0", "0000:03:00.0"},
                           {"0a:00.0", "0000:0a:00.0"},
                           {"pci:0000:01:00.0", "0000:01:00.0"},
                           {"3:0", "0000:03:00.0"},
                           {"10:0", "0000:10:00.0"},
                           {"0001:81:00.1", "0001:81:00.1"},
                           {" 0000:03:00.0 ", "0000:03:00.0"},
                           {"busid", ""},
                           {"", ""},
                           {"0000:03:00", "0000:03:00.0"},
                           {"0000:100:00.0", ""},
                           {"0000:03:20.0", ""},
                           {"0000:03:00.8", ""},
                           {"-1:0", ""},
                           {"1:2:3:4", ""},
                           {"0000:03:00.0.0", ""}};
    for (const TCase& c : cases)
        EXPECT_EQ(NormalisedPciBusId(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Normalised))
            << "'" << c.Text << "'";
    // Numbers, unlike text, come in decimal and are written in hexadecimal: 13 becomes 0d. One
    // past 255 gives no address.
    EXPECT_EQ(PciBusIdFromNumbers(0, 13), QStringLiteral("0000:0d:00.0"));
    EXPECT_EQ(PciBusIdFromNumbers(0, 256), QString());
}

TEST(MinerApiNamesTest, EveryProtocolHasItsSettingNameAndARequest) {
    const QRegularExpression settingName(QStringLiteral("^[a-z]+$"));
    for (const TMinerApi api : kMinerApis) {
        const QString name = MinerApiName(api);
        EXPECT_TRUE(settingName.match(name).hasMatch()) << name.toStdString();
        EXPECT_EQ(MinerApiFromName(name), api);
        EXPECT_EQ(MinerApiFromName(name.toUpper()), api);
        const TMinerRequest& request = MinerApiRequest(api);
        // An HTTP request is told by its path, which must be absolute; with another transport the
        // payload is the request, so it may not be empty.
        if (request.Transport == TMinerTransport::Http)
            EXPECT_TRUE(request.Path.startsWith('/')) << name.toStdString();
        else
            EXPECT_FALSE(request.Payload.isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(MinerApiFromName(u"page"), std::nullopt);
    EXPECT_EQ(MinerApiFromName(u"auto"), std::nullopt);
    EXPECT_TRUE(MinerApiRequest(TMinerApi::Xmrig).BearerToken);
    EXPECT_FALSE(MinerApiRequest(TMinerApi::Trex).BearerToken);
}

} // namespace
