#pragma once
// Fetches the miner's status page over HTTP for the miner check. The fetch
// runs on the calling thread's event loop: it starts, returns, and hands
// its result to a callback once the page is in or the wait is over.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

enum class TMinerFetchStatus {
    Page,     // BodyHtml holds the page text for the parse
    NoBody,   // the document has no body element
    NoAccess, // no page: time ran out, the transfer broke off after the headers,
              // the URL cannot be built, the program quits
};

struct TMinerFetchResult {
    TMinerFetchStatus Status = TMinerFetchStatus::NoAccess;
    // The body's inner HTML with closing font tags as "</FONT>". When the
    // miner cannot be reached this is a browser-like error page holding
    // "Не удается", so the parse gives "not reachable".
    QString BodyHtml;
    // Why the page is missing or what went wrong on the way, in Russian (the
    // system's own text may follow in parentheses).
    QString Detail;
    // NoAccess because the address and port make no page address at all: a
    // setting to mend, which no reboot mends.
    bool AddressRefused = false;
};

inline constexpr int kMinerFetchTimeoutMs = 10000;
// A larger page is not read (NoAccess): a miner's console page stays far below.
inline constexpr qint64 kMinerPageMaxBytes = 64 * 1024 * 1024;

// "http://" + aAddr + ":" + aPort + "/"; an invalid QUrl when that is not a
// plain host-and-port address (a port with letters, an address with blanks,
// a path, a user name, an empty host).
QUrl MinerPageUrl(const QString& aAddr, const QString& aPort);

class TMinerPageFetch : public QObject {
  public:
    using TDone = std::function<void(const TMinerFetchResult&)>;

    explicit TMinerPageFetch(QObject* aParent = nullptr);
    // A fetch under way is broken off; its aDone is not called.
    ~TMinerPageFetch() override;

    // GETs the page of this moment (never a cached one), waiting at most
    // aTimeoutMs. aDone gets the result on this thread: at once when no
    // request is made (the URL cannot be built, the application is closing
    // down), otherwise later, from the event loop. A fetch under way when the
    // application starts quitting ends then, as a cancelled one. False, and
    // nothing started, while a fetch is under way.
    bool Start(const QString& aAddr, const QString& aPort, TDone aDone,
               int aTimeoutMs = kMinerFetchTimeoutMs, qint64 aMaxBodyBytes = kMinerPageMaxBytes);
    // From Start until aDone has been called.
    bool Busy() const { return FBusy; }
    // Breaks the fetch under way off at once: it ends in NoAccess and
    // WasCancelled, even when its page was already in. aDone still comes,
    // later. Nothing when idle.
    void Cancel();
    // The latest fetch was broken off by Cancel (or the application quitting).
    bool WasCancelled() const { return FWasCancelled; }

  private:
    struct TRequest;
    // The request has ended one way or another: its result goes out from
    // the event loop, never from within a socket's signal or Start.
    void Finish();
    void Deliver();
    void Done(TMinerFetchResult aResult);

    std::unique_ptr<TRequest> FRequest; // the request under way
    bool FBusy = false;
    bool FWasCancelled = false;
    bool FCancelRequested = false;
    TDone FDone;
};
