#pragma once
// One program per watchdog, machine-wide: the desktop program and the
// service keep their files in different folders, so the folder lock cannot
// keep them apart, yet if both fed one watchdog, a sick rig that one of them
// stops feeding would never be rebooted. The first program to command a
// watchdog holds a name made of the watchdog's USB port until it ends; any
// other sends that watchdog nothing and says who holds it.
#include "core/EventKind.h"
#include "platform/InstanceLock.h"

#include <QSocketNotifier>
#include <QString>
#include <map>
#include <memory>
#include <string>

// The machine-wide name of the watchdog in USB port `aPortPath`.
std::string WatchdogClaimName(const std::string& aPortPath);

struct TWatchdogClaimOutcome {
    QString Refusal; // not empty: send this watchdog nothing, say this instead
    QString Note;    // a line to say before the command's own, if any
    int NoteKind = ekInfo;
};

class TWatchdogClaims {
  public:
    TWatchdogClaims() = default;
    ~TWatchdogClaims();
    TWatchdogClaims(const TWatchdogClaims&) = delete;
    TWatchdogClaims& operator=(const TWatchdogClaims&) = delete;

    // Before a command to the watchdog on bus aDirName at address aFileName
    // (libusb's names).
    TWatchdogClaimOutcome Claim(const QString& aDirName, const QString& aFileName);

  private:
    struct THeld {
        platform::TFileLock Lock;
        // Answers whoever asks who holds the watchdog, from the event loop,
        // also while this program sends it nothing (a paused heartbeat).
        std::unique_ptr<QSocketNotifier> Asked;
    };
    std::map<std::string, THeld> FHeld;
    bool FRefused = false;     // the last claim was refused
    bool FFailureSaid = false; // a claim that could not be made was said
};
