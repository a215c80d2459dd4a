#include "support/HostileHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Waits until the socket can be written, or the stop pipe says so. False to stop.
bool WaitWritable(int aSocket, int aStop) {
    pollfd fds[2] = {{aSocket, POLLOUT, 0}, {aStop, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0)
        if (errno != EINTR)
            return false;
    return !fds[1].revents && !(fds[0].revents & (POLLERR | POLLHUP | POLLNVAL));
}

enum class THead { In, ClientGone, Stopped };

// Reads until the request's headers are in (its body may still come; it is
// read and dropped while answering). A client may go before that: one
// cancelled while still connecting closes a connection we already accepted.
THead ReadRequestHead(int aSocket, int aStop) {
    QByteArray head;
    char buf[4096];
    while (!head.contains("\r\n\r\n")) {
        pollfd fds[2] = {{aSocket, POLLIN, 0}, {aStop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return THead::Stopped;
        if (fds[1].revents)
            return THead::Stopped;
        const ssize_t n = ::recv(aSocket, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return THead::ClientGone;
        head.append(buf, n);
    }
    return THead::In;
}

} // namespace

THostileHttpServer::THostileHttpServer(TMode aMode) : FMode(aMode) {
    if (::pipe2(FStop, O_CLOEXEC) != 0)
        return;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s, 64) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (s >= 0)
            ::close(s);
        return;
    }
    FListen = s;
    FPort = ntohs(addr.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
}

THostileHttpServer::~THostileHttpServer() {
    if (FStop[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(FStop[1], &byte, 1);
    }
    if (FAcceptor.joinable())
        FAcceptor.join();
    {
        std::lock_guard lock(FLock);
        for (std::thread& t : FServers)
            t.join();
    }
    for (int fd : {FListen, FStop[0], FStop[1]})
        if (fd >= 0)
            ::close(fd);
}

void THostileHttpServer::Accept() {
    for (;;) {
        pollfd fds[2] = {{FListen, POLLIN, 0}, {FStop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        ++FConnections;
        std::lock_guard lock(FLock);
        FServers.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

void THostileHttpServer::Serve(int aSocket) {
    switch (ReadRequestHead(aSocket, FStop[0])) {
    case THead::In:
        break;
    case THead::ClientGone:
        ++FClosedByClient;
        return;
    case THead::Stopped:
        return;
    }
    ++FRequests;
    QByteArray start;
    QByteArray repeat;
    switch (FMode) {
    case TMode::EndlessHeader:
        start = "HTTP/1.1 200 OK\r\nX-Pad: ";
        repeat = QByteArray(16384, 'a');
        break;
    case TMode::EndlessHeaderLines:
        start = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 1024; ++i)
            repeat += "X-Line: " + QByteArray::number(i) + "\r\n";
        break;
    case TMode::EndlessChunked:
        start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Transfer-Encoding: chunked\r\n\r\n";
        repeat = "4000\r\n" + QByteArray(16384, 'x') + "\r\n";
        break;
    case TMode::Silent:
        break;
    }
    QByteArray pending = start;
    char sink[4096];
    for (;;) {
        // Whatever the client still sends is read and dropped.
        while (::recv(aSocket, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        if (FMode == TMode::Silent) {
            pollfd fds[2] = {{aSocket, POLLIN, 0}, {FStop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            const ssize_t n = ::recv(aSocket, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ++FClosedByClient;
                return;
            }
            continue;
        }
        if (pending.isEmpty())
            pending = repeat;
        if (!WaitWritable(aSocket, FStop[0])) {
            ++FClosedByClient;
            return;
        }
        const ssize_t n = ::send(aSocket, pending.constData(), pending.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            ++FClosedByClient;
            return;
        }
        FBytesSent += n;
        pending.remove(0, n);
    }
}

} // namespace testsupport
