#pragma once
// The rig's graphics adapters as listed once at start: one item per card,
// with its vendor, a short model text, the index the telemetry reads it by
// and the last telemetry the GPU watch stored in it.
#include <QString>
#include <QStringList>
#include <vector>

inline const QString cProductAMD = QStringLiteral("AMD");
inline const QString cProductNVIDIA = QStringLiteral("NVIDIA");

struct TVideoDeviceItem {
    int DevId = 0; // never assigned or read; kept for the record layout
    // AMD: the index the AMD telemetry reads the card by.
    // NVIDIA: the zero-based entry number, not used for readings.
    int ATIadlxxId = 0;
    QString DeviceName; // the description the system gives
    QString Product;    // exactly cProductAMD or cProductNVIDIA
    QString ModelName;  // short model text derived from DeviceName
    // Last telemetry; -1 where the last reading failed.
    int GPUUsagePercent = 0;
    int GPUTemperature = 0;
    int GPUFrequance = 0;
    int GPUMemFrequance = 0;
    int GPUFanSpeed = 0;
    // Power draw in watts; -1 until read, and where it could not be. Only
    // the metrics use it.
    int GPUPowerWatts = -1;
    // Result of the last check: true = the adapter passed.
    bool GPUIsUsing = false;
    // PCI address ("0000:01:00.0") where the platform knows it; empty else.
    QString PciAddress;
    // Left out of the watch by the owner (GPUExclude): never read, never
    // judged.
    bool Excluded = false;
    // Whether the last watch pass judged the card, and found it below a
    // threshold in a section that ran.
    bool Judged = false;
    bool Down = false;
    // The last pass could not judge the card at all: its vendor's library
    // could not be loaded.
    bool NoLibrary = false;
};

// The adapter list in enumeration order; an item's position is its index in
// every message, journal text and report.
struct TVideoDevicesColl {
    std::vector<TVideoDeviceItem> Items;
    int AMD_Devices_Count = 0;
    int Nvidia_Devices_Count = 0;
    // Cards the owner left out at start (GPUExclude), in bus order: shown as
    // such, never read and never counted; no position of the list is theirs.
    std::vector<TVideoDeviceItem> ExcludedItems;

    int Count() const { return static_cast<int>(Items.size()); }
};

// A new item of the list: vendor, description and model text set, telemetry
// at 0 and the adapter counted as passing until its first reading.
TVideoDeviceItem NewVideoDeviceItem(const QString& aProduct, const QString& aDeviceName,
                                    const QString& aModelName, int aATIadlxxId);

// The model text of an AMD description (already in lower case), and whether
// it names one of the models a system lists once per display output.
struct TAmdModel {
    QString ModelName;
    bool KnownModel = false;
};
TAmdModel AmdModel(const QString& aLowerName);

// The model text of an NVIDIA description (already in lower case).
QString NvidiaModelName(const QString& aLowerName);

// The adapter list from a system's display-device descriptions, one per
// display output in the system's order: known models are taken only at the
// entry numbers where a card's first output appears. aEntryOfItem, when
// given, gets the zero-based entry each item came from.
TVideoDevicesColl VideoDevicesFromDisplayStrings(const QStringList& aDeviceStrings,
                                                 std::vector<int>* aEntryOfItem = nullptr);

// " (PCI 0000:03:00.0)", the card's address as the lines and journal texts
// that name a card end with it; empty for a card without an address.
QString PciSuffix(const TVideoDeviceItem& aItem);

// The event-log lines that present the list at start.
QStringList VideoListLogLines(const TVideoDevicesColl& aList);
