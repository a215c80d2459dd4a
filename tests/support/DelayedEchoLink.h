#pragma once
// A slow or dead internet inside a network namespace the test made: a TUN
// device whose far end answers each echo request after a chosen delay, or
// never. The real ping talks to it through the kernel; nothing leaves the
// namespace.
#include <QString>
#include <atomic>
#include <thread>
#include <vector>

namespace testsupport {

class TDelayedEchoLink {
  public:
    // aDelayMs < 0: requests are never answered.
    explicit TDelayedEchoLink(int aDelayMs);
    // The n-th request is answered after aDelaysMs[n] (the last one for any
    // later request); a delay below 0 leaves that request unanswered.
    explicit TDelayedEchoLink(std::vector<int> aDelaysMs);
    ~TDelayedEchoLink();
    TDelayedEchoLink(const TDelayedEchoLink&) = delete;
    TDelayedEchoLink& operator=(const TDelayedEchoLink&) = delete;

    // False when the device could not be made; Error() says why.
    bool IsUp() const { return FError.isEmpty(); }
    QString Error() const { return FError; }
    // The far end's address, to ping.
    QString PeerAddress() const { return FPeer; }
    // Echo requests seen so far.
    int Requests() const { return FRequests.load(); }

  private:
    QString SetUp();
    void Serve();

    std::vector<int> FDelaysMs;
    int FTun = -1;
    int FStop[2] = {-1, -1};
    QString FPeer;
    QString FError;
    std::atomic<int> FRequests{0};
    std::thread FThread;
};

} // namespace testsupport
