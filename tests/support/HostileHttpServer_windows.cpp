#include "support/HostileHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace testsupport {
namespace {

SOCKET loopbackSocket() {
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in loopback() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Waits for aEvents on the socket, or for the stop socket to become readable.
// False to stop (or when the wait fails).
bool WaitFor(SOCKET aSocket, short aEvents, SOCKET aStop, short* aRevents) {
    WSAPOLLFD fds[2] = {{aSocket, aEvents, 0}, {aStop, POLLRDNORM, 0}};
    if (::WSAPoll(fds, 2, -1) == SOCKET_ERROR || fds[1].revents)
        return false;
    *aRevents = fds[0].revents;
    return true;
}

using THead = THostileHttpServer::THead;

THead ReadRequestHead(SOCKET aSocket, SOCKET aStop) {
    QByteArray head;
    char buf[4096];
    while (!head.contains("\r\n\r\n")) {
        short revents = 0;
        if (!WaitFor(aSocket, POLLRDNORM, aStop, &revents))
            return THead::Stopped;
        const int n = ::recv(aSocket, buf, sizeof buf, 0);
        if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        if (n <= 0)
            return THead::ClientGone;
        head.append(buf, n);
    }
    return THead::In;
}

// A connected pair on loopback, the stop signal's two ends.
bool StopPair(SOCKET* aRead, SOCKET* aWrite) {
    const SOCKET listener = loopbackSocket();
    sockaddr_in addr = loopback();
    int len = sizeof addr;
    SOCKET writer = loopbackSocket();
    const bool ok = listener != INVALID_SOCKET && writer != INVALID_SOCKET &&
                    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::listen(listener, 1) == 0 &&
                    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                    ::connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const SOCKET reader = ok ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    if (listener != INVALID_SOCKET)
        ::closesocket(listener);
    if (reader == INVALID_SOCKET) {
        if (writer != INVALID_SOCKET)
            ::closesocket(writer);
        return false;
    }
    *aRead = reader;
    *aWrite = writer;
    return true;
}

} // namespace

THostileHttpServer::THostileHttpServer(TMode aMode) : FMode(aMode) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    SOCKET stopRead = INVALID_SOCKET, stopWrite = INVALID_SOCKET;
    if (!StopPair(&stopRead, &stopWrite))
        return;
    FStop[0] = TSocket(stopRead);
    FStop[1] = TSocket(stopWrite);
    const SOCKET s = loopbackSocket();
    sockaddr_in addr = loopback();
    int len = sizeof addr;
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s, 64) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        return;
    }
    FListen = TSocket(s);
    FPort = ntohs(addr.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
}

THostileHttpServer::~THostileHttpServer() {
    if (FStop[1] != kNoSocket) {
        const char byte = 1;
        ::send(SOCKET(FStop[1]), &byte, 1, 0);
    }
    JoinThreads();
    for (TSocket s : {FListen, FStop[0], FStop[1]})
        if (s != kNoSocket)
            ::closesocket(SOCKET(s));
    if (FStop[0] != kNoSocket)
        ::WSACleanup();
}

void THostileHttpServer::Accept() {
    for (;;) {
        short revents = 0;
        if (!WaitFor(SOCKET(FListen), POLLRDNORM, SOCKET(FStop[0]), &revents))
            return;
        if (!(revents & POLLRDNORM))
            continue;
        const SOCKET client = ::accept(SOCKET(FListen), nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        ++FConnections;
        std::lock_guard lock(FLock);
        FServers.emplace_back([this, client] {
            Serve(TSocket(client));
            ::closesocket(client);
        });
    }
}

void THostileHttpServer::Serve(TSocket aSocket) {
    const SOCKET socket = SOCKET(aSocket);
    const SOCKET stop = SOCKET(FStop[0]);
    if (!HeadIn(ReadRequestHead(socket, stop)))
        return;
    QByteArray pending;
    QByteArray repeat;
    RequestIn(&pending, &repeat);
    char sink[4096];
    for (;;) {
        // Whatever the client still sends is read and dropped (the socket
        // does not block).
        int got = 0;
        while ((got = ::recv(socket, sink, sizeof sink, 0)) > 0) {
        }
        const bool gone = got == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK;
        if (FMode == TMode::Silent) {
            if (gone) {
                ++FClosedByClient;
                return;
            }
            short revents = 0;
            if (!WaitFor(socket, POLLRDNORM, stop, &revents))
                return;
            continue;
        }
        if (pending.isEmpty())
            pending = repeat;
        short revents = 0;
        if (gone || !WaitFor(socket, POLLWRNORM, stop, &revents) ||
            (revents & (POLLERR | POLLHUP | POLLNVAL))) {
            ++FClosedByClient;
            return;
        }
        const int n = ::send(socket, pending.constData(), int(pending.size()), 0);
        if (n == SOCKET_ERROR) {
            if (::WSAGetLastError() == WSAEWOULDBLOCK)
                continue;
            ++FClosedByClient;
            return;
        }
        FBytesSent += n;
        pending.remove(0, n);
    }
}

} // namespace testsupport
