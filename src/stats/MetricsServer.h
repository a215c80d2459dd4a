#pragma once
// The metrics endpoint: a listening socket on the rig's thread, one
// request per connection. Nothing here blocks: every socket is read as its
// bytes arrive, a client is held to kMetricsRequestMaxBytes and
// kMetricsClientTimeoutMs, and no more than kMetricsMaxConnections are
// served at once (one more is closed the moment it is accepted). The
// heartbeat's timer runs between any two of these steps.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <set>

class QTcpServer;
class QTcpSocket;

inline constexpr int kMetricsMaxConnections = 8;
// An address that cannot be bound (the farm's network not up yet at boot, a
// port still taken) is tried again this often until it listens.
inline constexpr int kMetricsBindRetryMs = 10000;
// From the accept to the last byte of the answer.
inline constexpr int kMetricsClientTimeoutMs = 5000;

// Why the endpoint closed a client without an answer, or answered it with an
// error; aRefused hears of each kind once until a scrape is served again.
enum class TMetricsRefusal { TooMany, TooLarge, Silent, Malformed, NotFound };

class TMetricsServer final : public QObject {
  public:
    using TExposition = std::function<QByteArray()>;
    using TRefused = std::function<void(TMetricsRefusal, const QString& aPeer)>;

    TMetricsServer(TExposition aExposition, TRefused aRefused, QObject* aParent = nullptr);
    ~TMetricsServer() override;

    // Stops whatever listened before; false, with the reason, when the
    // address cannot be bound.
    bool Listen(const QHostAddress& aAddress, quint16 aPort, QString* aError);
    void Stop();
    bool IsListening() const;
    quint16 Port() const;
    int Connections() const { return FConnections; }
    // Timeout shortened by tests of the silent client.
    void SetClientTimeoutMs(int aMs) { FClientTimeoutMs = aMs; }

  private:
    void Accept();
    void Serve(QTcpSocket* aSocket);
    void Read(QTcpSocket* aSocket, QByteArray& aReceived);
    static void Drop(QTcpSocket* aSocket);
    void Refuse(TMetricsRefusal aRefusal, const QString& aPeer);

    TExposition FExposition;
    TRefused FRefused;
    std::unique_ptr<QTcpServer> FServer;
    int FConnections = 0;
    int FClientTimeoutMs = kMetricsClientTimeoutMs;
    std::set<TMetricsRefusal> FSaid; // since the last scrape served
};

// The event-log line of a refusal.
QString MetricsRefusalText(TMetricsRefusal aRefusal, const QString& aPeer);
