#pragma once
// Kinds of event-log lines: each is painted in a colour of its own (see
// app/EventLog.h). Plain integers underneath, as every reporter passes them.
enum TEventKind : int {
    ekError = 0,   // red: something failed
    ekListing = 1, // black: a listing (adapters, the miner's GPU line)
    ekInfo = 2,    // blue: information
    ekDevice = 3,  // green: the watchdog answered
};
