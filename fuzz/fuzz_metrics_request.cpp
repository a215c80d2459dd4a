// Feeds the metrics endpoint's request reader what any client on the
// network may send, as the server hands it over: the bytes so far, never
// more than one byte past the limit.
//
// Arbitrary bytes: the verdict agrees with a line-by-line reading of HTTP/1
// (complete only once a blank line ends the head within 8 KiB, a request
// line of method, target and version, headers of name and value), a
// verdict other than "incomplete" stays what it is however many bytes
// follow, and only GET or HEAD of /metrics gets the exposition.
//
// Or the input writes a well-formed request, with a header that brings its
// head to a length around 8 KiB: it is complete, with its method and path,
// exactly when the head fits; no prefix of it is refused as malformed.
#include "FuzzSupport.h"
#include "stats/MetricsExposition.h"
#include "stats/MetricsRequest.h"

#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <vector>

namespace {

using TState = TMetricsRequest::TState;

// What the server passes at most: the limit and one byte to see it broken.
constexpr qsizetype kReceivedMax = kMetricsRequestMaxBytes + 1;

const QByteArray kExposition = "vartek_up 1\n";

VARTEK_REFERENCE_BEGIN

bool IsTchar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool IsVchar(unsigned char c) {
    return (c > 0x20 && c < 0x7f) || c >= 0x80;
}

// The head's length with the blank line that ends it, or -1: lines end at
// a line feed, a carriage return before it being no part of the line.
qsizetype HeadLength(QByteArrayView aBytes) {
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < aBytes.size(); ++i) {
        if (aBytes[i] != '\n')
            continue;
        const qsizetype length = i - lineStart - (i > lineStart && aBytes[i - 1] == '\r');
        if (length == 0 && lineStart > 0)
            return i + 1;
        lineStart = i + 1;
    }
    return -1;
}

// The lines of a head, each without its line end.
std::vector<QByteArrayView> Lines(QByteArrayView aHead) {
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < aHead.size(); ++i) {
        if (aHead[i] != '\n')
            continue;
        qsizetype end = i;
        if (end > start && aHead[end - 1] == '\r')
            --end;
        lines.push_back(aHead.sliced(start, end - start));
        start = i + 1;
    }
    return lines;
}

struct TReading {
    bool Good = false;
    QByteArray Method;
    QByteArray Path;
};

// The request line "METHOD SP /target SP HTTP/1.x" and "name:value"
// headers; values are printable bytes, blanks and tabs.
TReading Read(QByteArrayView aHead) {
    const std::vector<QByteArrayView> lines = Lines(aHead);
    if (lines.empty())
        return {};
    const QByteArrayView first = lines[0];
    qsizetype at = 0;
    while (at < first.size() && IsTchar(first[at]))
        ++at;
    if (at == 0 || at == first.size() || first[at] != ' ')
        return {};
    const QByteArrayView method = first.first(at);
    const qsizetype targetStart = ++at;
    if (at == first.size() || first[at] != '/')
        return {};
    while (at < first.size() && first[at] != ' ') {
        const auto c = static_cast<unsigned char>(first[at]);
        if (!IsVchar(c) && c != '\t')
            return {};
        ++at;
    }
    const QByteArrayView target = first.sliced(targetStart, at - targetStart);
    const QByteArrayView version = first.sliced(at);
    if (version != " HTTP/1.1" && version != " HTTP/1.0")
        return {};
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const QByteArrayView line = lines[n];
        if (line.isEmpty())
            continue; // the blank line that ends the head
        qsizetype i = 0;
        while (i < line.size() && IsTchar(line[i]))
            ++i;
        if (i == 0 || i == line.size() || line[i] != ':')
            return {};
        for (++i; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (!IsVchar(c) && c != ' ' && c != '\t')
                return {};
        }
    }
    const qsizetype query = target.indexOf('?');
    return {true, method.toByteArray(), (query < 0 ? target : target.first(query)).toByteArray()};
}

// The request line so far can no longer begin with a method and a blank.
bool CannotStart(QByteArrayView aBytes) {
    if (!aBytes.isEmpty() && aBytes[0] == ' ')
        return true;
    for (const char c : aBytes) {
        if (c == ' ')
            return false;
        if (!IsTchar(c))
            return true;
    }
    return false;
}

bool Same(const TMetricsRequest& aA, const TMetricsRequest& aB) {
    return aA.State == aB.State && aA.Method == aB.Method && aA.Path == aB.Path;
}

// The answer: the exposition only for GET or HEAD of /metrics (HEAD without
// the body), asked for only then; 404 for other requests, 400 for malformed.
void CheckAnswer(const TMetricsRequest& aRequest) {
    int asked = 0;
    const QByteArray answer = MetricsResponse(aRequest, [&] {
        ++asked;
        return kExposition;
    });
    const bool complete = aRequest.State == TState::Complete;
    const bool head = aRequest.Method == "HEAD";
    const bool scrape = complete && aRequest.Path == "/metrics" &&
                        (aRequest.Method == "GET" || aRequest.Method == "HEAD");
    const char* status = !complete ? "HTTP/1.1 400 " : scrape ? "HTTP/1.1 200 " : "HTTP/1.1 404 ";
    if (!answer.startsWith(status) || asked != (scrape ? 1 : 0) ||
        (scrape && answer.endsWith(kExposition) == head) || !answer.contains("\r\n\r\n"))
        std::abort();
}

// The verdict on the bytes so far, as a line-by-line reading of HTTP/1
// allows it.
void CheckVerdict(QByteArrayView aBytes, const TMetricsRequest& aRequest) {
    const qsizetype head = HeadLength(aBytes);
    switch (aRequest.State) {
    case TState::Incomplete:
        if (head >= 0 || aBytes.size() > kMetricsRequestMaxBytes || !aRequest.Method.isEmpty() ||
            !aRequest.Path.isEmpty())
            std::abort();
        return;
    case TState::TooLarge:
        if ((head >= 0 ? head : aBytes.size()) <= kMetricsRequestMaxBytes)
            std::abort();
        return;
    case TState::Malformed:
        // Refused early only when no request can begin so.
        if (head < 0 ? !CannotStart(aBytes)
                     : head <= kMetricsRequestMaxBytes && Read(aBytes.first(head)).Good)
            std::abort();
        return;
    case TState::Complete: {
        if (head < 0 || head > kMetricsRequestMaxBytes)
            std::abort();
        const TReading reading = Read(aBytes.first(head));
        if (!reading.Good || reading.Method != aRequest.Method || reading.Path != aRequest.Path)
            std::abort();
        return;
    }
    }
    std::abort();
}

VARTEK_REFERENCE_END

TMetricsRequest Parse(QByteArrayView aBytes) {
    return ParseMetricsRequest(aBytes.toByteArray());
}

void CheckArbitrary(QByteArrayView aBytes, qsizetype aCut) {
    const QByteArrayView received = aBytes.first(qMin(aBytes.size(), kReceivedMax));
    const TMetricsRequest whole = Parse(received);
    CheckVerdict(received, whole);
    if (whole.State != TState::Incomplete)
        CheckAnswer(whole);
    const QByteArrayView prefix = received.first(qMin(aCut, received.size()));
    const TMetricsRequest early = Parse(prefix);
    CheckVerdict(prefix, early);
    // The server answers the first verdict that is not "incomplete": more
    // bytes must not have changed it.
    if (early.State != TState::Incomplete
            ? !Same(early, whole)
            : whole.State == TState::Incomplete && !Same(early, whole))
        std::abort();
}

QByteArray Token(FuzzedDataProvider& aData) {
    static const char* const kMethods[] = {"GET", "HEAD", "POST", "get", "OPTIONS"};
    if (aData.ConsumeBool())
        return kMethods[aData.ConsumeIntegralInRange<size_t>(0, std::size(kMethods) - 1)];
    QByteArray token = QByteArray::fromStdString(aData.ConsumeRandomLengthString(8));
    for (char& c : token)
        if (!IsTchar(c))
            c = 'x';
    return token.isEmpty() ? "X" : token;
}

// Printable bytes, blanks, tabs and bytes past ASCII as the given set
// allows; the rest become aFill.
QByteArray FieldText(FuzzedDataProvider& aData, size_t aMax, bool aBlanks, char aFill) {
    QByteArray text = QByteArray::fromStdString(aData.ConsumeRandomLengthString(aMax));
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool blank = c == ' ' || c == '\t';
        if (blank ? !aBlanks : (u < 0x20 || u == 0x7f || (!aBlanks && u >= 0x80)))
            c = aFill;
    }
    return text;
}

void CheckWellFormed(FuzzedDataProvider& aData) {
    const QByteArray method = Token(aData);
    QByteArray target = aData.ConsumeBool() ? "/metrics" : "/" + FieldText(aData, 16, false, 'p');
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.first(query);
    if (aData.ConsumeBool())
        target += "?" + FieldText(aData, 16, false, 'q');
    const auto eol = [&]() -> const char* { return aData.ConsumeBool() ? "\r\n" : "\n"; };
    QByteArray bytes;
    bytes.reserve(kReceivedMax + 64);
    bytes += method + ' ' + target + (aData.ConsumeBool() ? " HTTP/1.1" : " HTTP/1.0") + eol();
    for (int n = aData.ConsumeIntegralInRange(0, 3); n > 0; --n)
        bytes += Token(aData) + ':' + FieldText(aData, 24, true, 'v') + eol();
    // A header that brings the head to the limit, give or take a few bytes.
    const char* padEol = eol();
    const char* blank = eol();
    const qsizetype padFixed = 3 + qstrlen(padEol) + qstrlen(blank);
    const qsizetype wanted = kMetricsRequestMaxBytes + aData.ConsumeIntegralInRange(-8, 8);
    if (aData.ConsumeBool() && bytes.size() + padFixed <= wanted)
        bytes += "X: " + QByteArray(wanted - bytes.size() - padFixed, 'v') + padEol;
    bytes += blank;
    const qsizetype headLength = bytes.size();
    const bool fits = headLength <= kMetricsRequestMaxBytes;
    // Whatever the client sends after its head is no part of it.
    bytes += QByteArray::fromStdString(aData.ConsumeRandomLengthString(16));
    const QByteArrayView received = QByteArrayView(bytes).first(qMin(bytes.size(), kReceivedMax));

    const TMetricsRequest whole = Parse(received);
    if (whole.State != (fits ? TState::Complete : TState::TooLarge) ||
        (fits && (whole.Method != method || whole.Path != path)))
        std::abort();
    CheckAnswer(whole);
    const qsizetype cut = aData.ConsumeIntegralInRange<qsizetype>(0, headLength - 1);
    const TMetricsRequest early = Parse(received.first(qMin(cut, received.size())));
    if (early.State != (cut <= kMetricsRequestMaxBytes ? TState::Incomplete : TState::TooLarge))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    // The first byte's top bit picks a well-formed request.
    if (aSize > 0 && (aData[0] & 0x80)) {
        FuzzedDataProvider data(aData + 1, aSize - 1);
        CheckWellFormed(data);
        return 0;
    }
    // Its next bit puts a request line and a long header first, so that
    // short inputs reach the limit; the next two bytes pick where the bytes
    // so far are cut.
    const qsizetype skip = qMin<qsizetype>(qsizetype(aSize), 3);
    const QByteArrayView rest(reinterpret_cast<const char*>(aData) + skip, aSize - skip);
    const qsizetype cut = aSize >= 3 ? (aData[1] << 8 | aData[2]) : 0;
    if (aSize > 0 && (aData[0] & 0x40)) {
        static const QByteArray kPadded = [] {
            QByteArray start = "GET /metrics HTTP/1.1\r\nX: ";
            return start + QByteArray(kMetricsRequestMaxBytes - 64 - start.size(), 'v');
        }();
        CheckArbitrary(kPadded + rest.toByteArray(), kPadded.size() - 256 + cut);
        return 0;
    }
    CheckArbitrary(rest, cut);
    return 0;
}
