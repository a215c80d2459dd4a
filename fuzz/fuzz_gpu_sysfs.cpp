// Feeds arbitrary file contents, as the amdgpu driver's sysfs files (or a
// broken driver) might hold them, to the number and clock-table readers and
// compares each with a plain reading of its format:
//
// - a number is blanks, an optional sign, decimal digits that fit in 64
//   bits, blanks; anything else is refused;
// - the current clock is on the first line "<level>: <digits>Mhz *" (any
//   letter case of the unit, blanks around the parts), else -1.
#include "FuzzSupport.h"
#include "gpu/TelemetryUnits.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

VARTEK_REFERENCE_BEGIN

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trim(std::string_view aText) {
    std::size_t begin = 0, end = aText.size();
    while (begin < end && IsBlank(aText[begin]))
        ++begin;
    while (end > begin && IsBlank(aText[end - 1]))
        --end;
    return aText.substr(begin, end - begin);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with an optional sign; false when it is not that or does not fit.
bool ReadInteger(std::string_view aText, long long& aValue) {
    bool negative = false;
    if (!aText.empty() && (aText[0] == '+' || aText[0] == '-')) {
        negative = aText[0] == '-';
        aText.remove_prefix(1);
    }
    if (aText.empty())
        return false;
    // Summed towards the sign so that LLONG_MIN fits.
    long long value = 0;
    for (const char c : aText) {
        if (!IsDigit(c))
            return false;
        const int digit = c - '0';
        if (negative ? value < (LLONG_MIN + digit) / 10 : value > (LLONG_MAX - digit) / 10)
            return false;
        value = value * 10 + (negative ? -digit : digit);
    }
    aValue = value;
    return true;
}

int DpmClock(std::string_view aText) {
    while (!aText.empty()) {
        const std::size_t end = aText.find('\n');
        const std::string_view line = Trim(aText.substr(0, end));
        aText = end == std::string_view::npos ? std::string_view() : aText.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.empty() || line.back() != '*')
            continue;
        std::string_view clock = Trim(line.substr(colon + 1, line.size() - 1 - (colon + 1)));
        if (clock.size() < 4)
            return -1;
        const std::string_view unit = clock.substr(clock.size() - 3);
        for (std::size_t i = 0; i < 3; ++i)
            if ((unit[i] | 0x20) != "mhz"[i])
                return -1;
        clock.remove_suffix(3);
        long long value = 0;
        for (const char c : clock)
            if (!IsDigit(c))
                return -1;
        if (!ReadInteger(clock, value) || value > INT_MAX)
            return -1;
        return static_cast<int>(value);
    }
    return -1;
}

VARTEK_REFERENCE_END

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const std::string_view text(reinterpret_cast<const char*>(aData), aSize);

    long long value = 0, expected = 0;
    const bool read = ParseSysfsInteger(text, value);
    if (read != ReadInteger(Trim(text), expected) || (read && value != expected))
        std::abort();

    if (CurrentDpmClockMHz(text) != DpmClock(text))
        std::abort();
    return 0;
}
