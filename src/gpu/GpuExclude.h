#pragma once
// The owner's list of cards the GPU watch leaves alone (GPUExclude): PCI
// addresses as the kernel writes them ("0000:0c:00.0"), separated by commas.
#include "gpu/VideoDevices.h"

#include <QString>
#include <QStringList>
#include <set>

struct TGpuExcludeList {
    // In the kernel's form: domain, bus, device and function in lower-case
    // hex ("0000:0c:00.0").
    std::set<QString> Addresses;
    // Entries that are no PCI address, as written.
    QStringList Invalid;

    // The entries that are no address, for a message: the first few, quoted,
    // and how many more there are ("«gpu3», «x» и ещё 7").
    QString InvalidText() const;

    bool Contains(const QString& aPciAddress) const {
        return Addresses.count(NormalPciAddress(aPciAddress)) > 0;
    }
    // "0c:00.0" (lspci's short form, domain 0), "0000:0C:00.0" and the like
    // in the kernel's form; empty when the text is no PCI address.
    static QString NormalPciAddress(const QString& aText);
};

// Commas, semicolons and blanks all separate entries; empty entries are
// ignored.
TGpuExcludeList ParseGpuExclude(const QString& aText);

// What a new list changes for the cards of a running program, by address.
struct TGpuExcludeChange {
    QStringList Excluded;     // watched until now, left out from now on
    QStringList Included;     // left out since the list changed, watched again
    QStringList AfterRestart; // left out at start: watched after the next start
};

// Marks the watched cards the new list leaves out (Excluded set, verdict
// cleared) and those it no longer does.
TGpuExcludeChange ApplyGpuExcludeList(TVideoDevicesColl& aList, const TGpuExcludeList& aBefore,
                                      const TGpuExcludeList& aNow);
