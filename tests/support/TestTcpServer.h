#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

namespace testsupport {

// A miner's API port on loopback, for tests that talk raw TCP to it, or
// HTTP as raw bytes. It works on the test's thread, so it serves while the
// code under test runs an event loop. Every connection's bytes are
// recorded as they come; once they hold one of the marks given to Serve,
// that mark's answer goes out the way Serve was told.
class TTestTcpServer {
  public:
    enum class TMode {
        Answer,   // the answer, then close (sgminer, ccminer, Claymore)
        KeepOpen, // the answer, and the connection stays open (ethminer)
        Silent,   // no answer, the connection left open
        CutAfter, // the first CutBytes of the answer, then close
        Drip,     // the answer a byte at a time, kDripMs apart, then close
        Endless,  // the answer again and again, as long as the client reads
    };
    static constexpr int kDripMs = 20;

    // On aAddress (a loopback one) at a free port, or at aPort; IsListening
    // says whether that port could be had.
    explicit TTestTcpServer(quint16 aPort = 0,
                            const QHostAddress& aAddress = QHostAddress::LocalHost);
    ~TTestTcpServer();
    TTestTcpServer(const TTestTcpServer&) = delete;
    TTestTcpServer& operator=(const TTestTcpServer&) = delete;

    bool IsListening() const { return FServer.isListening(); }
    quint16 Port() const { return FServer.serverPort(); }
    QString PortText() const { return QString::number(Port()); }

    // A connection whose bytes contain aMark gets aAnswer (the first mark
    // that matches, in the order given). An empty answer with Answer closes
    // without a byte.
    void Serve(const QByteArray& aMark, const QByteArray& aAnswer, TMode aMode = TMode::Answer,
               qsizetype aCutBytes = 0);
    // Each connection is closed as soon as it is accepted.
    void SetCloseAtOnce(bool aClose) { FCloseAtOnce = aClose; }

    // What each connection sent, in the order they came.
    const QList<QByteArray>& Requests() const { return FRequests; }
    int ConnectionCount() const { return int(FRequests.size()); }
    // Connections that have closed, whichever side closed them.
    int ClosedConnections() const { return FClosedConnections; }

  private:
    struct TServed {
        QByteArray Mark;
        QByteArray Answer;
        TMode Mode;
        qsizetype CutBytes;
    };

    void Accept();
    void Respond(QTcpSocket* aSocket, const TServed& aServed);

    QTcpServer FServer;
    QList<TServed> FServed;
    QList<QByteArray> FRequests;
    bool FCloseAtOnce = false;
    int FClosedConnections = 0;
};

} // namespace testsupport
