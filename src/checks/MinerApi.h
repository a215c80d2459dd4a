#pragma once
// The statistics APIs of the miners rigs run: what to send each one and how
// to read what it answers. Pure: the readers take the bytes of an answer and
// never touch the network; the fetcher sends what MinerApiRequest says.
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

// The value names are the MinerAPI setting's.
enum class TMinerApi {
    Claymore, // miner_getstat1/miner_getstat2 JSON-RPC over TCP
    Ccminer,  // summary|/threads| text over TCP
    Sgminer,  // summary+devs JSON over TCP (TeamRedMiner and sgminer)
    Lolminer, // HTTP /summary
    Trex,     // HTTP /summary
    Gminer,   // HTTP /stat
    Xmrig,    // HTTP /2/summary and /2/backends
    Srbminer, // HTTP /
    Bzminer,  // HTTP /status
    Rigel,    // HTTP /stat
    Nbminer,  // HTTP /api/v1/status
    Miniz,    // getstat JSON-RPC over TCP (its HTTP port reads the same bytes)
};

inline constexpr std::array kMinerApis = {
    TMinerApi::Claymore, TMinerApi::Ccminer, TMinerApi::Sgminer, TMinerApi::Lolminer,
    TMinerApi::Trex,     TMinerApi::Gminer,  TMinerApi::Xmrig,   TMinerApi::Srbminer,
    TMinerApi::Bzminer,  TMinerApi::Rigel,   TMinerApi::Nbminer, TMinerApi::Miniz};

// "claymore", "ccminer", ... as the setting spells it.
QString MinerApiName(TMinerApi aApi);
// The protocol a setting value names, in any letter case; none for "page",
// "auto" or an unknown word.
std::optional<TMinerApi> MinerApiFromName(QStringView aName);

// ---------------------------------------------------------------------------
// What to send and where.

enum class TMinerTransport {
    Http, // GET of Path (and of SecondPath), one request per connection
    Tcp,  // connect, send Payload, read until the peer closes
};

struct TMinerRequest {
    TMinerTransport Transport = TMinerTransport::Http;
    // The port the miner listens on when its API is switched on without
    // one; 0 when the miner has none of its own (the owner must give it).
    quint16 DefaultPort = 0;
    // The port is a mining OS's or a monitoring tool's habit, not the
    // miner's own default: auto may try it, but it proves nothing.
    bool PortByHabit = false;
    // Http: the path of the answer, and of the second answer the reader
    // needs, or empty.
    QByteArrayView Path = {};
    QByteArrayView SecondPath = {};
    // Tcp: the bytes to send for the answer, and for the second answer on a
    // connection of its own, or empty. FallbackPayload asks an older or
    // simpler peer for the same answer when Payload got none.
    QByteArrayView Payload = {};
    QByteArrayView SecondPayload = {};
    QByteArrayView FallbackPayload = {};
    // Tcp: the peer closes the connection after its answer, which ends with
    // a NUL byte (sgminer's and ccminer's APIs); the readers drop it.
    bool TrailingNul = false;
    // "Authorization: Bearer <MinerToken>" may be sent (XMRig's access token).
    bool BearerToken = false;
};

const TMinerRequest& MinerApiRequest(TMinerApi aApi);

// ---------------------------------------------------------------------------
// What an answer says.

// A value the answer does not give, or gives as null, NaN, infinite,
// negative or out of range, is std::nullopt: never 0.
struct TMinerAlgoStat {
    QString Algorithm; // as the miner names it; empty when not given
    std::optional<double> HashesPerSecond;
    std::optional<qint64> Accepted;
    std::optional<qint64> Rejected;
    std::optional<qint64> Invalid; // invalid, stale or wrong shares, as the miner counts them
};

struct TMinerGpu {
    int Index = -1;   // as the miner counts its GPUs; -1 when not given
    QString PciBusId; // "0000:03:00.0", lower-case hex; empty when not given
    QString Name;
    // Every algorithm the GPU mines, in the miner's order; the first is the
    // main one.
    std::vector<TMinerAlgoStat> Algorithms;
    std::optional<qint64> HardwareErrors; // hardware or compute errors
    std::optional<double> TemperatureC;
    std::optional<double> FanPercent;
    std::optional<double> FanRpm;
    std::optional<double> PowerW;
};

struct TMinerStats {
    QString MinerName;    // "lolMiner", "T-Rex", ...; empty when not given
    QString MinerVersion; // "1.48", "0.19.1", ...; empty when not given
    std::optional<qint64> UptimeSeconds;
    // The miner's start as Unix time, where it gives that instead of (or
    // besides) an uptime.
    std::optional<qint64> StartedAtUnix;
    std::vector<QString> Algorithms; // the miner's algorithms in its order
    std::vector<TMinerGpu> Gpus;
    // Something the reader had to mend or leave out, for the event log;
    // empty when the answer was read as it is.
    QString Note;
};

enum class TMinerReadError {
    None,
    // The fetcher's: nothing came to read.
    Refused,
    TimedOut,
    // The answer stops before its end (its JSON or record is unfinished).
    CutShort,
    // Not the protocol's syntax: not JSON, a NUL inside, nesting too deep.
    NotValid,
    TooLarge,
    // Valid syntax, but not a layout of this protocol's miners.
    UnknownLayout,
};

struct TMinerReadResult {
    TMinerReadError Error = TMinerReadError::None;
    // Why, for the event log, in Russian (the parser's own words may follow
    // in parentheses); empty when the answer was read.
    QString Detail;
    TMinerStats Stats;
    bool Ok() const { return Error == TMinerReadError::None; }
};

// A larger answer is not read (TooLarge): the recorded answers are a few kB,
// one of 64 GPUs about 10 kB.
inline constexpr qsizetype kMinerAnswerMaxBytes = 4 * 1024 * 1024;
// Deeper JSON is not parsed (NotValid): the miners' answers nest five deep.
inline constexpr int kMinerJsonMaxDepth = 32;
// A GPU list longer than this is cut there (and says so in Note).
inline constexpr int kMinerMaxGpus = 64;
// Algorithms past this many (a triple mining has three) are left out.
inline constexpr int kMinerMaxAlgorithms = 8;
// Longer texts (names, versions) are cut there.
inline constexpr qsizetype kMinerMaxTextLength = 128;

struct TMinerReadOptions {
    // The factor from the Claymore-compatible per-GPU rates to H/s. Unset:
    // 1000 (kH/s) for an Ethash-family miner (its version names ETH or ETC,
    // or no coin, as ethminer's), 1 for the others, whose rates are H/s or
    // Sol/s ("12.6 - ZEC").
    std::optional<double> ClaymoreRateFactor;
};

// Reads one answer of aApi's protocol. aSecond is the second answer where
// the protocol needs two (XMRig: /2/backends after /2/summary; ccminer:
// threads| after summary|), empty otherwise; without it such a reader gives
// what the first answer holds. Linear in the answer's size; ends on every
// input.
TMinerReadResult ReadMinerAnswer(TMinerApi aApi, QByteArrayView aFirst, QByteArrayView aSecond = {},
                                 const TMinerReadOptions& aOptions = {});

// The "0000:03:00.0" form of a PCI address as miners give it ("03:00.0",
// "0000:0A:00.0", "pci:0000:03:00.0", "3:0" as bus:device); empty when the
// text is none.
QString NormalisedPciBusId(QStringView aText);
// The "0000:03:00.0" form of a bus number (device and function 0: a GPU's
// display function), or of domain, bus and device numbers.
QString PciBusIdFromNumbers(qint64 aDomain, qint64 aBus, qint64 aDevice = 0);

// The factor from a hash-rate unit to H/s: "H/s" 1, "kH/s" 1e3, "mh/s" and
// "MH/s" 1e6 (miners never mean milli), "GH/s" 1e9, "TH/s" 1e12, "Sol/s"
// and "g/s" 1; also without "/s" ("M", "kh"). None for an unknown unit.
std::optional<double> HashUnitFactor(QStringView aUnit);
