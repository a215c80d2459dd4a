#pragma once
// AMD telemetry from the amdgpu kernel driver's sensor files, for rigs
// without the vendor library. Answers the same questions as the library
// path of ProcessorUsage. A card is read by its PCI address, which stays its
// own when another card falls off the bus; the library's numbering (the
// position among the amdgpu cards in PCI bus order) is kept for callers
// that have nothing else.
#include <string>
#include <vector>

struct TAmdgpuReading {
    int GPU_usage = -1;
    int Temperature = -1;
    int GPU_freq = -1;
    int Mem_freq = -1;
    int FanSpeed = -1;
    int Power = -1; // watts
};

class TAmdgpuSysfs {
  public:
    // Lists the cards; false when there is none.
    bool Open();
    void Close();
    int Count() const { return static_cast<int>(FCards.size()); }
    // Each sensor file that is missing or unreadable leaves its value at -1;
    // an index without a card leaves them all at -1.
    TAmdgpuReading Read(int aIndex) const;
    // The card at a PCI address as sysfs writes it ("0000:03:00.0"); all -1
    // when no amdgpu card was listed there.
    TAmdgpuReading Read(const std::string& aPciAddress) const;

  private:
    struct TCard {
        std::string PciAddress;
        std::string DeviceDir;
        std::string HwmonDir;
        // The driver offers these on newer cards only; looked for once.
        bool HasFreq1 = false;
        bool HasFreq2 = false;
    };
    static TAmdgpuReading Read(const TCard& aCard);
    std::vector<TCard> FCards;
};
