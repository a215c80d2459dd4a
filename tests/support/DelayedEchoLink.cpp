#include "support/DelayedEchoLink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

using TSteadyClock = std::chrono::steady_clock;

QString ErrnoText(const char* aWhat) {
    return QStringLiteral("%1: %2").arg(QLatin1String(aWhat),
                                        QString::fromLocal8Bit(strerror(errno)));
}

quint16 Checksum(const unsigned char* aData, std::size_t aSize) {
    quint32 sum = 0;
    for (std::size_t i = 0; i + 1 < aSize; i += 2)
        sum += quint32(aData[i]) << 8 | aData[i + 1];
    if (aSize % 2)
        sum += quint32(aData[aSize - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

void PutChecksum(unsigned char* aAt, quint16 aSum) {
    aAt[0] = static_cast<unsigned char>(aSum >> 8);
    aAt[1] = static_cast<unsigned char>(aSum & 0xFF);
}

// Turns an IPv4 echo request into its reply in place; false for any other packet.
bool MakeEchoReply(std::vector<unsigned char>& aPacket) {
    if (aPacket.size() < 20 || (aPacket[0] >> 4) != 4 || aPacket[9] != IPPROTO_ICMP)
        return false;
    const std::size_t header = std::size_t(aPacket[0] & 0x0F) * 4;
    if (header < 20 || aPacket.size() < header + 8 || aPacket[header] != 8)
        return false;
    std::swap_ranges(aPacket.begin() + 12, aPacket.begin() + 16, aPacket.begin() + 16);
    aPacket[8] = 64; // TTL
    PutChecksum(&aPacket[10], 0);
    PutChecksum(&aPacket[10], Checksum(aPacket.data(), header));
    unsigned char* icmp = aPacket.data() + header;
    icmp[0] = 0; // echo reply
    PutChecksum(icmp + 2, 0);
    PutChecksum(icmp + 2, Checksum(icmp, aPacket.size() - header));
    return true;
}

bool SetAddress(int aSocket, const char* aName, unsigned long aRequest, const QString& aAddress) {
    ifreq request{};
    std::strncpy(request.ifr_name, aName, IFNAMSIZ - 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, aAddress.toLatin1().constData(), &address.sin_addr);
    std::memcpy(&request.ifr_addr, &address, sizeof address);
    return ::ioctl(aSocket, aRequest, &request) == 0;
}

// Each link gets a subnet of its own, so links made one after another never meet.
std::atomic<int> gLinks{0};

} // namespace

TDelayedEchoLink::TDelayedEchoLink(int aDelayMs) : TDelayedEchoLink(std::vector<int>{aDelayMs}) {}

TDelayedEchoLink::TDelayedEchoLink(std::vector<int> aDelaysMs) : FDelaysMs(std::move(aDelaysMs)) {
    if (FDelaysMs.empty())
        FDelaysMs.push_back(0);
    FError = SetUp();
    if (FError.isEmpty())
        FThread = std::thread([this] { Serve(); });
}

TDelayedEchoLink::~TDelayedEchoLink() {
    if (FThread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(FStop[1], &byte, 1);
        FThread.join();
    }
    for (int fd : {FTun, FStop[0], FStop[1]})
        if (fd >= 0)
            ::close(fd);
}

QString TDelayedEchoLink::SetUp() {
    if (::pipe2(FStop, O_CLOEXEC) != 0)
        return ErrnoText("pipe");
    FTun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (FTun < 0)
        return ErrnoText("/dev/net/tun");
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "vtkecho%d", IFNAMSIZ - 1);
    if (::ioctl(FTun, TUNSETIFF, &request) != 0)
        return ErrnoText("TUNSETIFF");

    const int subnet = 1 + gLinks.fetch_add(1) % 250;
    const QString local = QStringLiteral("10.77.%1.1").arg(subnet);
    FPeer = QStringLiteral("10.77.%1.2").arg(subnet);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return ErrnoText("socket");
    bool ok = SetAddress(control, request.ifr_name, SIOCSIFADDR, local) &&
              SetAddress(control, request.ifr_name, SIOCSIFNETMASK, "255.255.255.0");
    if (ok) {
        ok = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ok && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    const QString error = ok ? QString() : ErrnoText("configuring the TUN device");
    ::close(control);
    return error;
}

void TDelayedEchoLink::Serve() {
    struct TDue {
        TSteadyClock::time_point At;
        std::vector<unsigned char> Packet;
    };
    std::deque<TDue> due; // in order of arrival, so in order of sending
    for (;;) {
        int timeoutMs = -1;
        if (!due.empty()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(due.front().At - TSteadyClock::now());
            timeoutMs = int(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{FTun, POLLIN, 0}, {FStop[0], POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        if (fds[0].revents & POLLIN) {
            std::vector<unsigned char> packet(65536);
            const ssize_t size = ::read(FTun, packet.data(), packet.size());
            if (size > 0) {
                packet.resize(std::size_t(size));
                if (MakeEchoReply(packet)) {
                    const int seen = FRequests++;
                    const int delayMs =
                        FDelaysMs[std::min<std::size_t>(std::size_t(seen), FDelaysMs.size() - 1)];
                    if (delayMs >= 0)
                        due.push_back({TSteadyClock::now() + std::chrono::milliseconds(delayMs),
                                       std::move(packet)});
                }
            }
        }
        while (!due.empty() && due.front().At <= TSteadyClock::now()) {
            [[maybe_unused]] const ssize_t n =
                ::write(FTun, due.front().Packet.data(), due.front().Packet.size());
            due.pop_front();
        }
    }
}

} // namespace testsupport
