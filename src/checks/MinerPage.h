#pragma once
// The miner's status page parse: pure text processing, no I/O.
#include <QString>

// Values equal the codes the journal texts carry.
enum class TMinerOutcome {
    Healthy = 0,
    NotReachable = -2, // the page is the browser's "cannot reach" page
    ZeroHashRate = -3, // a GPU at or below the threshold
    ConsoleError = -4, // "error" somewhere on the page
};

inline constexpr qsizetype kMaxGPULineLength = 2048;

struct TMinerPageVerdict {
    TMinerOutcome Outcome = TMinerOutcome::Healthy;
    // Index (from 0) of the first GPU entry at or below the threshold when
    // Outcome is ZeroHashRate; otherwise the index of the last entry seen,
    // -1 when the GPU line has none.
    int CardIndex = -1;
    // What follows "GPUs:" in the last hash-rate segment, trimmed; empty when
    // the page has no "GPUs:". Cut at kMaxGPULineLength characters: it goes to
    // the event log and the journal, which the heartbeat rereads every second.
    QString GPULine;
};

// Runs in time linear in the page's size and ends on every input. A rate
// counts as an optionally signed decimal integer that fits in 32 bits;
// anything else, including the empty text, counts as 0.
// aGPUClaymorNotDownTo: rates whose whole-number part is at or below it count
// as zero. aIsIgnorClamorError: any value other than 0 turns off the "error"
// test.
TMinerPageVerdict ParseMinerPage(const QString& html, int aGPUClaymorNotDownTo,
                                 int aIsIgnorClamorError);

// Journal reason (code 1) for an outcome; empty for Healthy.
QString MinerJournalReason(TMinerOutcome aOutcome, int aCardIndex);
// "Phoenix. The host-program found zero Mh/s in GPU" + index + ". Code -3."
QString MinerZeroHashRateReason(int aCardIndex);

// Texts of the miner check, as the journal and the event log show them.
namespace minertext {
inline constexpr const char* NotReachableReason = "Phoenix. Stop responding. Code -2.";
inline constexpr const char* ConsoleErrorReason =
    "Phoenix. Was find error in the Phoenix consol. Code -4.";
inline constexpr const char* NoAccessReason =
    "Phoenix. Not avalible connection to service Phoenix.";
inline constexpr const char* NoAccessMessage = "Не могу получить доступ к Phoenix";
inline constexpr const char* NotReachableMessage = "Не удаётся подключиться к Phoenix";
inline constexpr const char* HealthyMessage = "Загруженность видеокарт в Phoenix";
inline constexpr const char* StoppedMessage = "Phoenix не отвечает. Ожидаем перезагрузки.";
inline constexpr const char* NoConsoleMessage = "Консоль Phoenix не найдена.";
} // namespace minertext
