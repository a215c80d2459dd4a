// Feeds arbitrary bytes, as a miner's port might send them, to the HTTP
// response reader: whole, and again in pieces cut where the input says.
// Both readings must agree, and the body never outgrows its cap.
//
// Or the input writes a well-formed response (informational answers
// first, then a body framed by its length, in chunks or by the end of the
// connection) and cuts it in pieces: the reader must give back its status and
// body exactly, and say it is complete only once all of it is in.
#include "core/HttpResponse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <initializer_list>

namespace {

constexpr qint64 kCap = 4096;

bool SameOutcome(const THttpResponseReader& aA, const THttpResponseReader& aB) {
    return aA.State() == aB.State() && aA.HeadersRead() == aB.HeadersRead() &&
           aA.Status() == aB.Status() && aA.Body() == aB.Body() && aA.TooLarge() == aB.TooLarge();
}

// A response as a server writes it, with its expected reading.
struct TWritten {
    QByteArray Bytes;
    int Status = 200;
    QByteArray Body;
    bool UntilClose = false;
};

// Appends each piece in turn, without temporaries: the writer runs for every
// input and should cost little next to the reader.
void Append(QByteArray& aOut, std::initializer_list<QByteArrayView> aPieces) {
    for (const QByteArrayView piece : aPieces)
        aOut.append(piece);
}

QByteArrayView Number(char (&aBuffer)[24], long long aValue, bool aHex = false) {
    return QByteArrayView(aBuffer,
                          std::snprintf(aBuffer, sizeof aBuffer, aHex ? "%llx" : "%lld", aValue));
}

TWritten WriteResponse(FuzzedDataProvider& aData) {
    TWritten w;
    char buffer[24];
    const QByteArrayView eol = aData.ConsumeBool() ? "\r\n" : "\n";
    w.Bytes.reserve(2 * kCap);
    for (int i = aData.ConsumeIntegralInRange(0, 2); i > 0; --i)
        Append(w.Bytes, {"HTTP/1.1 100 Continue", eol, eol});
    w.Status = aData.ConsumeBool() ? 200 : aData.ConsumeIntegralInRange(200, 599);
    if (w.Status == 204 || w.Status == 304)
        w.Status = 200;
    w.Body = QByteArray::fromStdString(aData.ConsumeRandomLengthString(kCap / 8));
    Append(w.Bytes, {aData.ConsumeBool() ? "HTTP/1.1 " : "HTTP/1.0 ", Number(buffer, w.Status),
                     " Whatever", eol, "Server: miner", eol});
    switch (aData.ConsumeIntegralInRange(0, 2)) {
    case 0:
        Append(w.Bytes, {"Content-Length: ", Number(buffer, w.Body.size()), eol, eol, w.Body});
        break;
    case 1: {
        Append(w.Bytes, {"Transfer-Encoding: chunked", eol, eol});
        for (qsizetype at = 0; at < w.Body.size();) {
            const qsizetype size =
                qMin<qsizetype>(aData.ConsumeIntegralInRange(1, 64), w.Body.size() - at);
            Append(w.Bytes, {Number(buffer, size, true), aData.ConsumeBool() ? ";ext=1" : "", eol,
                             QByteArrayView(w.Body).sliced(at, size), eol});
            at += size;
        }
        Append(w.Bytes, {"0", eol, eol});
        break;
    }
    default:
        Append(w.Bytes, {"Connection: close", eol, eol, w.Body});
        w.UntilClose = true;
        break;
    }
    return w;
}

void CheckWellFormed(FuzzedDataProvider& aData) {
    const TWritten w = WriteResponse(aData);
    const qsizetype piece = aData.ConsumeIntegralInRange(1, 256);
    THttpResponseReader reader(kCap);
    for (qsizetype at = 0; at < w.Bytes.size(); at += piece) {
        const qsizetype size = qMin(piece, w.Bytes.size() - at);
        const bool last = at + size == w.Bytes.size();
        const THttpResponseReader::TState state =
            reader.Feed(QByteArrayView(w.Bytes).sliced(at, size));
        if (state == THttpResponseReader::TState::Broken ||
            (state == THttpResponseReader::TState::Complete && !last))
            std::abort();
    }
    reader.ConnectionEnded();
    if (reader.State() != THttpResponseReader::TState::Complete || reader.Status() != w.Status ||
        reader.Body() != w.Body || !reader.Problem().isEmpty())
        std::abort();
}

} // namespace

// Only the program's own sources are instrumented for coverage (see
// coverage.allow): every input, the empty one included, reaches them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    // The first byte's top bit picks a well-formed response.
    if (aSize > 0 && (aData[0] & 0x80)) {
        FuzzedDataProvider data(aData + 1, aSize - 1);
        CheckWellFormed(data);
        return 0;
    }
    // The first byte picks the piece size.
    const qsizetype piece = 1 + (aSize > 0 ? aData[0] : 0) % 17;
    const QByteArrayView bytes(reinterpret_cast<const char*>(aData) + (aSize > 0),
                               qsizetype(aSize) - (aSize > 0));

    THttpResponseReader whole(kCap);
    whole.Feed(bytes);
    THttpResponseReader pieces(kCap);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        pieces.Feed(bytes.sliced(at, qMin(piece, bytes.size() - at)));
    if (!SameOutcome(whole, pieces) || whole.Body().size() > kCap)
        std::abort();
    whole.ConnectionEnded();
    pieces.ConnectionEnded();
    if (!SameOutcome(whole, pieces))
        std::abort();
    return 0;
}
