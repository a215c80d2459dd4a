#pragma once
// A stream of report bytes bounded in memory as it arrives.
#include <algorithm>
#include <cstddef>
#include <string>

namespace platform {

// Keeps the beginning and the end of a stream that outgrows its cap: the
// report's header is at the start and its statistics at the end.
class TCappedText {
  public:
    explicit TCappedText(std::size_t aCap) : FHalf(aCap / 2) {}

    void Append(const char* aData, std::size_t aSize) {
        const std::size_t lToHead = std::min(aSize, FHalf - std::min(FHalf, FHead.size()));
        FHead.append(aData, lToHead);
        FTail.append(aData + lToHead, aSize - lToHead);
        if (FTail.size() > 2 * FHalf) {
            FSkipped += FTail.size() - FHalf;
            FTail.erase(0, FTail.size() - FHalf);
        }
    }

    std::string Text() const {
        std::size_t lSkipped = FSkipped;
        std::string lTail = FTail;
        if (lTail.size() > FHalf) {
            lSkipped += lTail.size() - FHalf;
            lTail.erase(0, lTail.size() - FHalf);
        }
        if (lSkipped == 0)
            return FHead + lTail;
        return FHead + "\n[... пропущено байт: " + std::to_string(lSkipped) + " ...]\n" + lTail;
    }

  private:
    std::size_t FHalf;
    std::string FHead;
    std::string FTail;
    std::size_t FSkipped = 0;
};

} // namespace platform
