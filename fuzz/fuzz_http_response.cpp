// Feeds arbitrary bytes, as a miner's port might send them, to the HTTP
// response reader: whole, and again in pieces cut where the input says.
// Both readings must agree, and the body never outgrows its cap.
#include "checks/HttpResponse.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kCap = 4096;

bool SameOutcome(const THttpResponseReader& aA, const THttpResponseReader& aB) {
    return aA.State() == aB.State() && aA.HeadersRead() == aB.HeadersRead() &&
           aA.Status() == aB.Status() && aA.Body() == aB.Body() && aA.TooLarge() == aB.TooLarge();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    if (aSize < 1)
        return 0;
    // The first byte picks the piece size.
    const qsizetype piece = 1 + aData[0] % 17;
    const QByteArrayView bytes(reinterpret_cast<const char*>(aData + 1), qsizetype(aSize - 1));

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
