#pragma once
// Fetches a miner's statistics through its API for the miner check, and
// finds which miner answers on a rig when the owner chose "auto". Both run
// on the calling thread's event loop: they start, return, and hand their
// result to a callback from the event loop once the answer is in or the
// wait is over. Every answer is bounded in bytes, every fetch in time.
#include "checks/MinerApi.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TMinerApiFetchResult : TMinerReadResult {
    // The address, the port or the token make no request at all (Error is
    // Refused then): a setting to mend, which no reboot mends.
    bool AddressRefused = false;
};

// The whole fetch, every request of it included.
inline constexpr int kMinerApiFetchTimeoutMs = 10000;

// Where to connect and what the Host header says.
struct TMinerApiEndpoint {
    QString Host;         // "127.0.0.1", "rig-7.local", "::1"
    quint16 Port = 0;     // 1..65535
    QByteArray Authority; // "127.0.0.1:4067", "[::1]:4067"
};

// aAddr and aPort as a plain host (or IP address) and a port from 1 to
// 65535; an empty aPort is aDefaultPort unless that is 0. None for anything
// else: a path, a user name, blanks, letters in the port.
std::optional<TMinerApiEndpoint> MinerApiEndpoint(const QString& aAddr, const QString& aPort,
                                                  quint16 aDefaultPort = 0);

class TMinerApiFetch : public QObject {
  public:
    using TDone = std::function<void(const TMinerApiFetchResult&)>;

    explicit TMinerApiFetch(QObject* aParent = nullptr);
    // A fetch under way is broken off; its aDone is not called.
    ~TMinerApiFetch() override;

    // Asks the miner what MinerApiRequest(aApi) says (each request on a
    // connection of its own; the fallback request when the first got no
    // answer; the second request once the first was read), reads the
    // answers with ReadMinerAnswer and hands the result to aDone, always
    // later, from the event loop. aPort empty: the protocol's default port.
    // aToken goes as a Bearer token where the protocol takes one, and only
    // there; it is never put in a Detail. Each answer is at most aMaxBytes
    // (TooLarge), the whole fetch at most aTimeoutMs (TimedOut). A fetch
    // under way when the application starts quitting ends then, as a
    // cancelled one. False, and nothing started, while a fetch is under way.
    bool Start(TMinerApi aApi, const QString& aAddr, const QString& aPort, const QString& aToken,
               TDone aDone, int aTimeoutMs = kMinerApiFetchTimeoutMs,
               qsizetype aMaxBytes = kMinerAnswerMaxBytes);
    // From Start until aDone has been called.
    bool Busy() const { return FBusy; }
    // Breaks the fetch under way off at once: it ends as Refused and
    // WasCancelled, even when its answer was already in. aDone still comes,
    // later. Nothing when idle.
    void Cancel();
    // The latest fetch was broken off by Cancel (or the application quitting).
    bool WasCancelled() const { return FWasCancelled; }

  private:
    struct TRun;
    struct TExchange;
    // The request on the wire has ended one way or another; what comes next
    // is decided from the event loop, never from within a socket's signal.
    void ExchangeEnded();
    void Next();
    void StartExchange();
    void Done(TMinerApiFetchResult aResult);

    std::unique_ptr<TRun> FRun; // the fetch under way
    bool FBusy = false;
    bool FWasCancelled = false;
    bool FCancelRequested = false;
    TDone FDone;
};

// ---------------------------------------------------------------------------
// Which miner answers on the rig.

struct TMinerApiCandidate {
    TMinerApi Api = TMinerApi::Claymore;
    quint16 Port = 0;
};

// The protocols that have a port of their own, on that port, in the table's
// order, except NBMiner last: it may crash when asked before all its GPUs
// have started, so it is asked only when nothing else answered.
std::vector<TMinerApiCandidate> MinerApiProbeCandidates();

struct TMinerApiProbeResult {
    bool Found = false;
    TMinerApiCandidate Where; // when Found
    // The answer of the miner found, read.
    TMinerReadResult Answer;
    // What each port said, for the event log ("claymore:3333 — ...; ...").
    QString Detail;
    bool AddressRefused = false;
};

// One port's answer, at most; and the whole probe.
inline constexpr int kMinerProbePortTimeoutMs = 1500;
inline constexpr int kMinerProbeTimeoutMs = 20000;

class TMinerApiProbe : public QObject {
  public:
    using TDone = std::function<void(const TMinerApiProbeResult&)>;

    explicit TMinerApiProbe(QObject* aParent = nullptr);
    ~TMinerApiProbe() override;

    // Asks aAddr, and no other host, on each candidate's port in turn, one
    // at a time, until an answer reads in its protocol's layout. aDone gets
    // the result later, from the event loop. False while a probe is under way.
    bool Start(const QString& aAddr, TDone aDone,
               std::vector<TMinerApiCandidate> aCandidates = MinerApiProbeCandidates(),
               int aPortTimeoutMs = kMinerProbePortTimeoutMs,
               int aTimeoutMs = kMinerProbeTimeoutMs);
    bool Busy() const { return FBusy; }
    // Breaks the probe off: it ends not Found and WasCancelled; aDone still
    // comes, later.
    void Cancel();
    bool WasCancelled() const { return FWasCancelled; }

  private:
    struct TRun;
    void TryNext();
    void Done(TMinerApiProbeResult aResult);

    std::unique_ptr<TRun> FRun;
    // Lives as long as the probe: the probe ends within the fetch's callback.
    TMinerApiFetch FFetch;
    bool FBusy = false;
    bool FWasCancelled = false;
    TDone FDone;
};
