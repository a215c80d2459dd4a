#pragma once
// The rig's graphics adapters as listed once at start: one item per card,
// with its vendor, a short model text, the index the telemetry reads it by
// and the last telemetry the GPU watch stored in it.
#include <QString>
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
    // Result of the last check: true = the adapter passed.
    bool GPUIsUsing = false;
    // PCI address ("0000:01:00.0") where the platform knows it; empty else.
    QString PciAddress;
};

// The adapter list in enumeration order; an item's position is its index in
// every message, journal text and report.
struct TVideoDevicesColl {
    std::vector<TVideoDeviceItem> Items;
    int AMD_Devices_Count = 0;
    int Nvidia_Devices_Count = 0;

    int Count() const { return static_cast<int>(Items.size()); }
};
