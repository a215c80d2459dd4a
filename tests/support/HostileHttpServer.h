#pragma once
// A statistics service that never lets a post end by itself: on 127.0.0.1 at
// a free port, each connection is served by a thread of its own that reads
// the request and then writes as fast as the kernel takes it, until the
// client goes. It runs apart from the test's event loop, so it keeps
// streaming while the code under test is busy or blocked.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class THostileHttpServer {
  public:
    enum class TMode {
        EndlessHeader,      // "HTTP/1.1 200 OK", then one header line that never ends
        EndlessHeaderLines, // header lines without end, none long
        EndlessChunked,     // a complete header, then 16 KiB chunks forever
        Silent,             // reads the request and says nothing
    };

    explicit THostileHttpServer(TMode aMode);
    ~THostileHttpServer();
    THostileHttpServer(const THostileHttpServer&) = delete;
    THostileHttpServer& operator=(const THostileHttpServer&) = delete;

    bool IsListening() const { return FListen != kNoSocket; }
    quint16 Port() const { return FPort; }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }

    int Connections() const { return FConnections.load(); }
    // Connections whose request head has come in.
    int Requests() const { return FRequests.load(); }
    // Connections whose client has gone (closed or reset), its request in or not.
    int ClosedByClient() const { return FClosedByClient.load(); }
    long long BytesSent() const { return FBytesSent.load(); }

    // How reading a request's head ended. A client may go before it is in:
    // one cancelled while still connecting closes a connection already
    // accepted.
    enum class THead { In, ClientGone, Stopped };

  private:
    // A socket of the system: a descriptor, or a Windows SOCKET.
    using TSocket = qintptr;
    static constexpr TSocket kNoSocket = -1;

    void Accept();
    void Serve(TSocket aSocket);
    // Counts a client that went first; true when the head is in.
    bool HeadIn(THead aHead);
    // A request's head is in: what to send, aStart once, then aRepeat
    // forever (nothing at all when Silent).
    void RequestIn(QByteArray* aStart, QByteArray* aRepeat);
    // After the stop signal: waits for the acceptor and every server.
    void JoinThreads();

    TMode FMode;
    TSocket FListen = kNoSocket;
    // Readable once the server is to stop: a pipe, or a connected pair of
    // sockets on Windows.
    TSocket FStop[2] = {kNoSocket, kNoSocket};
    quint16 FPort = 0;
    std::atomic<int> FConnections{0};
    std::atomic<int> FRequests{0};
    std::atomic<int> FClosedByClient{0};
    std::atomic<long long> FBytesSent{0};
    std::thread FAcceptor;
    std::mutex FLock;
    std::vector<std::thread> FServers;
};

} // namespace testsupport
