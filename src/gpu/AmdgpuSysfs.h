#pragma once
// AMD telemetry from the amdgpu kernel driver's sensor files, for rigs
// without the vendor library. Answers the same questions as the library
// path of ProcessorUsage; a card is numbered by its position among the
// amdgpu cards in PCI bus order.
#include <string>
#include <vector>

struct TAmdgpuReading {
    int GPU_usage = -1;
    int Temperature = -1;
    int GPU_freq = -1;
    int Mem_freq = -1;
    int FanSpeed = -1;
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

  private:
    struct TCard {
        std::string DeviceDir;
        std::string HwmonDir;
        // The driver offers these on newer cards only; looked for once.
        bool HasFreq1 = false;
        bool HasFreq2 = false;
    };
    std::vector<TCard> FCards;
};
