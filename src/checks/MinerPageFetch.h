#pragma once
// Fetches the miner's status page over HTTP for the miner check. The wait
// keeps the calling thread's event loop running.
#include <QString>
#include <QUrl>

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
};

inline constexpr int kMinerFetchTimeoutMs = 10000;
// A larger page is not read (NoAccess): a miner's console page stays far below.
inline constexpr qint64 kMinerPageMaxBytes = 64 * 1024 * 1024;

// "http://" + aAddr + ":" + aPort + "/"; an invalid QUrl when that is not a
// plain host-and-port address (a port with letters, an address with blanks,
// a path, a user name, an empty host).
QUrl MinerPageUrl(const QString& aAddr, const QString& aPort);

// GETs the page of this moment (never a cached one), waiting at most
// aTimeoutMs with a local event loop. Returns NoAccess at once when the
// application is quitting, and as soon as it starts quitting while waiting.
TMinerFetchResult FetchMinerPage(const QString& aAddr, const QString& aPort,
                                 int aTimeoutMs = kMinerFetchTimeoutMs,
                                 qint64 aMaxBodyBytes = kMinerPageMaxBytes);
