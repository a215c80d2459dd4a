#include "support/HostileHttpServer.h"

namespace testsupport {

bool THostileHttpServer::HeadIn(THead aHead) {
    if (aHead == THead::ClientGone)
        ++FClosedByClient;
    return aHead == THead::In;
}

void THostileHttpServer::RequestIn(QByteArray* aStart, QByteArray* aRepeat) {
    ++FRequests;
    switch (FMode) {
    case TMode::EndlessHeader:
        *aStart = "HTTP/1.1 200 OK\r\nX-Pad: ";
        *aRepeat = QByteArray(16384, 'a');
        break;
    case TMode::EndlessHeaderLines:
        *aStart = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 1024; ++i)
            *aRepeat += "X-Line: " + QByteArray::number(i) + "\r\n";
        break;
    case TMode::EndlessChunked:
        *aStart = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n";
        *aRepeat = "4000\r\n" + QByteArray(16384, 'x') + "\r\n";
        break;
    case TMode::Silent:
        break;
    }
}

void THostileHttpServer::JoinThreads() {
    if (FAcceptor.joinable())
        FAcceptor.join();
    std::lock_guard lock(FLock);
    for (std::thread& t : FServers)
        t.join();
}

} // namespace testsupport
