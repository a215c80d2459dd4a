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

using THead = THostileHttpServer::THead;

// Reads until the request's headers are in (its body may still come; it is
// read and dropped while answering).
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
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return;
    FStop[0] = stop[0];
    FStop[1] = stop[1];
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
        [[maybe_unused]] const ssize_t n = ::write(int(FStop[1]), &byte, 1);
    }
    JoinThreads();
    for (TSocket fd : {FListen, FStop[0], FStop[1]})
        if (fd != kNoSocket)
            ::close(int(fd));
}

void THostileHttpServer::Accept() {
    for (;;) {
        pollfd fds[2] = {{int(FListen), POLLIN, 0}, {int(FStop[0]), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(int(FListen), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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

void THostileHttpServer::Serve(TSocket aSocket) {
    const int socket = int(aSocket);
    const int stop = int(FStop[0]);
    if (!HeadIn(ReadRequestHead(socket, stop)))
        return;
    QByteArray pending;
    QByteArray repeat;
    RequestIn(&pending, &repeat);
    char sink[4096];
    for (;;) {
        // Whatever the client still sends is read and dropped.
        while (::recv(socket, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        if (FMode == TMode::Silent) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            const ssize_t n = ::recv(socket, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ++FClosedByClient;
                return;
            }
            continue;
        }
        if (pending.isEmpty())
            pending = repeat;
        if (!WaitWritable(socket, stop)) {
            ++FClosedByClient;
            return;
        }
        const ssize_t n = ::send(socket, pending.constData(), pending.size(), MSG_NOSIGNAL);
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
