// Feeds arbitrary summary| and threads| answers to the ccminer-style text
// reader and checks it against a decoder of the format written here from
// its rules alone (records ended by "|", ";"-separated KEY=VALUE fields, a
// trailing NUL): whatever the bytes, a reading succeeds only when the
// decoder finds the records well formed, with as many GPUs (up to the bound)
// as the threads answer has records, each with the decoder's KHS in H/s
// and GPU number. The reading keeps the bounds (MinerApiInvariants.h).
// The first 0x01 byte separates the summary from the threads answer.
#include "MinerApiInvariants.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

VARTEK_REFERENCE_BEGIN

using TFields = std::vector<std::pair<std::string, std::string>>;

struct TDecoded {
    bool WellFormed = false;
    std::vector<TFields> Records;
};

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

TDecoded Decode(std::string aText) {
    TDecoded out;
    if (aText.compare(0, 3, "\xEF\xBB\xBF") == 0)
        aText.erase(0, 3);
    size_t begin = 0;
    while (begin < aText.size() && Blank(aText[begin]) && aText[begin] != '\0')
        ++begin;
    size_t end = aText.size();
    while (end > begin && Blank(aText[end - 1]))
        --end;
    const std::string text = aText.substr(begin, end - begin);
    if (text.empty() || text.back() != '|' || text.find('\0') != std::string::npos)
        return out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t bar = text.find('|', from);
        const std::string record = text.substr(from, bar - from);
        from = bar + 1;
        TFields fields;
        size_t at = 0;
        while (true) {
            const size_t semicolon = record.find(';', at);
            const std::string field = record.substr(
                at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
            const bool last = semicolon == std::string::npos;
            if (field.empty() && last && !fields.empty())
                break;
            const size_t eq = field.find('=');
            if (eq == std::string::npos || eq == 0)
                return out;
            fields.push_back({field.substr(0, eq), field.substr(eq + 1)});
            if (last)
                break;
            at = semicolon + 1;
        }
        out.Records.push_back(fields);
    }
    out.WellFormed = true;
    return out;
}

const std::string* Field(const TFields& aFields, const char* aKey) {
    for (const auto& [key, value] : aFields)
        if (key == aKey)
            return &value;
    return nullptr;
}

VARTEK_REFERENCE_END

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const std::string input(reinterpret_cast<const char*>(aData), aSize);
    const size_t split = input.find('\x01');
    const std::string summary = split == std::string::npos ? input : input.substr(0, split);
    const std::string threads =
        split == std::string::npos ? std::string() : input.substr(split + 1);
    const TMinerReadResult result = ReadMinerAnswer(
        TMinerApi::Ccminer, QByteArrayView(summary.data(), qsizetype(summary.size())),
        QByteArrayView(threads.data(), qsizetype(threads.size())));
    minerapifuzz::CheckResult(result);
    if (!result.Ok())
        return 0;
    const TDecoded head = Decode(summary);
    if (!head.WellFormed)
        std::abort();
    if (threads.empty()) {
        if (!result.Stats.Gpus.empty())
            std::abort();
        return 0;
    }
    const TDecoded records = Decode(threads);
    if (!records.WellFormed)
        std::abort();
    const size_t expected = std::min(records.Records.size(), size_t(kMinerMaxGpus));
    if (result.Stats.Gpus.size() != expected)
        std::abort();
    for (size_t i = 0; i < expected; ++i) {
        const TFields& fields = records.Records[i];
        const TMinerGpu& gpu = result.Stats.Gpus[i];
        if (!Field(fields, "GPU"))
            std::abort();
        const std::string* khs = Field(fields, "KHS");
        const std::optional<double> rate = gpu.Algorithms.at(0).HashesPerSecond;
        // The decoder's number: a plain decimal the reader must take alike.
        if (khs && !khs->empty() && khs->size() < 16 &&
            khs->find_first_not_of("0123456789.") == std::string::npos &&
            std::count(khs->begin(), khs->end(), '.') <= 1 && khs->front() != '.' &&
            khs->back() != '.') {
            const double value = std::stod(*khs) * 1000;
            if (!rate || std::fabs(*rate - value) > 1e-9 * std::max(1.0, value))
                std::abort();
        }
    }
    return 0;
}
