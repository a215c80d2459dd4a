// Feeds arbitrary answers to the JSON readers of the miner APIs (every
// protocol but the ccminer text). Whatever the answer:
//
// - the reading keeps the bounds (MinerApiInvariants.h);
// - a reading succeeds only for a document Qt itself parses, within the
//   nesting bound, or for one made so by the single mend a reader makes
//   (lolMiner 1.46's unquoted worker name), and never for an answer of more
//   than kMinerAnswerMaxBytes or with a NUL before its trailing ones;
// - "cut short" is said only of a text that a closing of its open strings
//   and containers could still end, and "too large" only of a large one.
//
// The first byte picks the protocol and the input's kind: raw bytes (for
// XMRig, a form feed ends the summary and begins /2/backends), or edits of
// a small answer of the protocol's layout, so that most inputs reach deep
// into its reader.
#include "MinerApiInvariants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdint>

namespace {

constexpr TMinerApi kJsonApis[] = {TMinerApi::Claymore, TMinerApi::Sgminer, TMinerApi::Lolminer,
                                   TMinerApi::Trex,     TMinerApi::Gminer,  TMinerApi::Xmrig,
                                   TMinerApi::Srbminer, TMinerApi::Bzminer, TMinerApi::Rigel,
                                   TMinerApi::Nbminer,  TMinerApi::Miniz};

VARTEK_REFERENCE_BEGIN

// The answer as a reader would see it: without a leading byte order mark,
// leading blanks, trailing NULs and blanks; miniZ's without an HTTP head.
QByteArray Core(QByteArrayView aAnswer, TMinerApi aApi) {
    QByteArray text = aAnswer.toByteArray();
    if (aApi == TMinerApi::Miniz && text.startsWith("HTTP/")) {
        const qsizetype end = text.left(16 * 1024).indexOf("\r\n\r\n");
        if (end >= 0)
            text = text.mid(end + 4);
    }
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    qsizetype blanks = 0;
    while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t' ||
                                    text[blanks] == '\r' || text[blanks] == '\n'))
        ++blanks;
    text.remove(0, blanks);
    while (!text.isEmpty() && (text.back() == '\0' || text.back() == ' ' || text.back() == '\t' ||
                               text.back() == '\r' || text.back() == '\n'))
        text.chop(1);
    return text;
}

// Depth of a parsed value, walked without recursion limits of its own.
int Depth(const QJsonValue& aValue, int aLevel) {
    if (aLevel > kMinerJsonMaxDepth + 1)
        return aLevel;
    int deepest = aLevel;
    if (aValue.isArray())
        for (const QJsonValue& v : aValue.toArray())
            deepest = std::max(deepest, Depth(v, aLevel + 1));
    else if (aValue.isObject())
        for (const QJsonValue& v : aValue.toObject())
            deepest = std::max(deepest, Depth(v, aLevel + 1));
    return deepest;
}

// A text whose strings and containers, once closed, could make a document:
// it ends inside a string, an object or an array.
bool EndsOpen(QByteArrayView aText) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : aText) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return inString || depth > 0;
}

void CheckAgainstQt(QByteArrayView aAnswer, TMinerApi aApi, const TMinerReadResult& aResult) {
    if (aAnswer.size() > kMinerAnswerMaxBytes) {
        if (aResult.Error != TMinerReadError::TooLarge)
            std::abort();
        return;
    }
    if (aResult.Error == TMinerReadError::TooLarge)
        std::abort();
    const QByteArray core = Core(aAnswer, aApi);
    if (aResult.Error == TMinerReadError::CutShort && !core.isEmpty() && !EndsOpen(core))
        std::abort();
    if (!aResult.Ok())
        return;
    if (core.contains('\0'))
        std::abort();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(core, &error);
    if (error.error != QJsonParseError::NoError) {
        // Only lolMiner mends, and only an unquoted worker name.
        if (aApi != TMinerApi::Lolminer || !core.contains("\"Worker\":"))
            std::abort();
        return;
    }
    const QJsonValue root =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (Depth(root, 1) > kMinerJsonMaxDepth)
        std::abort();
}

VARTEK_REFERENCE_END

// Small answers of each protocol's layout (from the recorded ones, cut to
// two GPUs), in kJsonApis' order.
const char* const kTemplates[] = {
    // Claymore
    "{\"id\":0,\"error\":null,\"result\":[\"11.8 - ETH\",\"10\",\"58956;2;0\",\"29482;29474\","
    "\"0;0;0\",\"off;off\",\"60;60;56;56\",\"pool:9999\",\"0;0;0;0\",\"1;1\",\"0;0\",\"0;0\"]}",
    // sgminer
    "{\"summary\":{\"STATUS\":[{\"STATUS\":\"S\",\"Description\":\"TeamRedMiner 0.3.8\"}],"
    "\"SUMMARY\":[{\"Elapsed\":13887}]},\"devs\":{\"STATUS\":[{\"STATUS\":\"S\"}],\"DEVS\":["
    "{\"GPU\":0,\"Temperature\":61,\"Fan Percent\":65,\"Fan Speed\":3185,\"KHS 120s\":2.107,"
    "\"Accepted\":60,\"Rejected\":2,\"Hardware Errors\":0},{\"GPU\":1,\"MHS av\":0.002}]}}",
    // lolMiner
    "{\"Software\":\"lolMiner 1.48\",\"Session\":{\"Uptime\":43001},\"Workers\":[{\"Index\":0,"
    "\"Power\":140.1,\"Core_Temp\":72,\"Fan_Speed\":68,\"PCIE_Address\":\"2:0\"},{\"Index\":1}],"
    "\"Algorithms\":[{\"Algorithm\":\"Ethash\",\"Worker\":004,\"Performance_Unit\":\"mh/s\","
    "\"Performance_Factor\":1000000,\"Worker_Performance\":[27.43,29.37],"
    "\"Worker_Accepted\":[286,322],\"Worker_Rejected\":[0,0],\"Worker_Errors\":[0,0]}]}",
    // T-Rex
    "{\"name\":\"t-rex\",\"version\":\"0.19.1\",\"uptime\":3656,\"algorithm\":\"ethash\","
    "\"gpus\":[{\"gpu_id\":0,\"hashrate\":29161504,\"temperature\":67,\"fan_speed\":49,"
    "\"power\":109,\"pci_bus\":3,\"shares\":{\"accepted_count\":35}},{\"gpu_id\":1,"
    "\"hashrate\":\"28867241\"}],\"stat_by_gpu\":[{\"accepted_count\":35},{\"rejected_count\":1}]}",
    // GMiner
    "{\"miner\":\"GMiner 2.90\",\"uptime\":5601,\"algorithm\":\"Ethash + TON\",\"speed_unit\":"
    "\"H/s\",\"speed_unit2\":\"MH/s\",\"devices\":[{\"gpu_id\":0,\"bus_id\":\"0000:08:00.0\","
    "\"speed\":94311600,\"speed2\":377,\"accepted_shares\":222,\"stale_shares\":0,"
    "\"temperature\":51,\"fan\":95,\"power_usage\":229},{\"gpu_id\":1,\"speed\":0}]}",
    // XMRig: summary, a form feed, backends
    "{\"version\":\"6.21.0\",\"ua\":\"XMRig/6.21.0\",\"uptime\":71,\"algo\":\"rx/0\","
    "\"hashrate\":{\"total\":[1,2,null]}}\f[{\"type\":\"opencl\",\"threads\":[{\"index\":0,"
    "\"hashrate\":[null,1.5,2],\"bus_id\":\"03:00.0\",\"health\":{\"temperature\":61,\"rpm\":1650}}"
    ","
    "{\"index\":0,\"hashrate\":[3,null,null]}]},{\"type\":\"cuda\",\"threads\":[{\"index\":0,"
    "\"health\":{\"fan_speed\":[45]}}]}]",
    // SRBMiner-MULTI
    "{\"miner_version\":\"0.5.6\",\"mining_time\":5400,\"gpu_devices\":[{\"device\":\"gpu0\","
    "\"device_id\":0,\"bus_id\":3,\"temperature\":61,\"fan_speed_rpm\":1800,\"compute_errors\":0}],"
    "\"algorithms\":[{\"name\":\"autolykos2\",\"hashrate\":{\"gpu\":{\"gpu0\":67000000,"
    "\"gpu1\":66500000,\"total\":0}}}],\"gpu_hashrate\":[{\"GPU0\":1}]}",
    // BzMiner
    "{\"pools\":[{\"algorithm\":\"ethash\",\"uptime_s\":3723},{\"algorithm\":\"alph\"}],"
    "\"devices\":[{\"hashrate\":[75000000,300000000],\"valid_solutions\":[80,20],"
    "\"rejected_solutions\":[0,0],\"stale_solutions\":[0,1],\"message\":[\"Mining\",\"Mining\"],"
    "\"power\":120},{\"hashrate\":[1],\"message\":[]}]}",
    // Rigel
    "{\"name\":\"rigel\",\"version\":\"1.19.1\",\"uptime\":5420,\"algorithm\":\"etchash+"
    "karlsenhash\","
    "\"hashrate\":{},\"devices\":[{\"id\":0,\"selected\":true,\"pci_address\":\"0000:01:00.0\","
    "\"hashrate\":{\"etchash\":47100000,\"karlsenhash\":1050000000},\"solution_stat\":{\"etchash\":"
    "{\"accepted\":40,\"rejected\":0,\"invalid\":0}},\"monitoring_info\":{\"core_temperature\":55,"
    "\"fan_speed\":60,\"power_usage\":130}},{\"id\":1,\"selected\":false}]}",
    // NBMiner
    "{\"version\":\"v10.0\",\"start_time\":1532482659,\"miner\":{\"devices\":[{\"id\":0,"
    "\"hashrate_raw\":1499,\"hashrate2\":\"23.0 M\",\"temperature\":65,\"fan\":36,\"power\":182},"
    "{\"id\":1,\"hashrate\":\"1.5 k\"}],\"total_hashrate2_raw\":48308746}}",
    // miniZ
    "HTTP/1.1 200 OK\r\n\r\n{\"id\":0,\"method\":\"getstat\",\"start_time\":1552868166,"
    "\"result\":[{\"gpuid\":0,\"busid\":\"0000:01:00.0\",\"temperature\":68,\"gpu_fan_speed\":0,"
    "\"speed_sps\":20.3,\"accepted_shares\":3,\"rejected_shares\":0},{\"gpuid\":1,\"busid\":"
    "\"busid\"}]}",
};
static_assert(std::size(kTemplates) == std::size(kJsonApis));

// Up to four edits of a template: at an offset, remove some bytes and put
// others in their place.
QByteArray Edited(QByteArray aTemplate, QByteArrayView aEdits) {
    qsizetype at = 0;
    for (int edit = 0; edit < 4 && at + 3 <= aEdits.size(); ++edit) {
        const qsizetype offset = uchar(aEdits[at]) * aTemplate.size() / 256;
        const qsizetype remove = uchar(aEdits[at + 1]) % 8;
        const qsizetype insert =
            std::min<qsizetype>(uchar(aEdits[at + 2]) % 16, aEdits.size() - at - 3);
        aTemplate.replace(offset, remove, aEdits.sliced(at + 3, insert).toByteArray());
        at += 3 + insert;
    }
    return aTemplate;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    if (aSize < 1)
        return 0;
    const size_t choice = aData[0] & 0x7f;
    const TMinerApi api = kJsonApis[choice % std::size(kJsonApis)];
    const QByteArrayView raw(reinterpret_cast<const char*>(aData + 1), qsizetype(aSize - 1));
    const QByteArray edited = aData[0] & 0x80
                                  ? raw.toByteArray()
                                  : Edited(kTemplates[choice % std::size(kTemplates)], raw);
    const QByteArrayView input = edited;
    QByteArrayView first = input;
    QByteArrayView second;
    if (api == TMinerApi::Xmrig) {
        // The backends follow the summary after a form feed, when there is one.
        const qsizetype split = input.indexOf('\f');
        if (split >= 0) {
            first = input.first(split);
            second = input.sliced(split + 1);
        }
    }
    const TMinerReadResult result = ReadMinerAnswer(api, first, second);
    minerapifuzz::CheckResult(result);
    // An error of the second answer says nothing of the first.
    if (second.isEmpty() || result.Ok())
        CheckAgainstQt(first, api, result);
    return 0;
}
