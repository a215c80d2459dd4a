#include "gpu/TelemetryUnits.h"

#include <charconv>
#include <climits>
#include <cmath>

int RoundTiesToEven(double aValue) {
    if (!std::isfinite(aValue))
        return -1;
    // Explicit rather than nearbyint: a vendor library may leave the FPU in
    // another rounding mode. x - floor(x) is exact for every double.
    const double lFloor = std::floor(aValue);
    const double lFraction = aValue - lFloor;
    double lRounded = lFloor;
    if (lFraction > 0.5 || (lFraction == 0.5 && std::fmod(lFloor, 2.0) != 0.0))
        lRounded = lFloor + 1.0;
    if (lRounded < INT_MIN || lRounded > INT_MAX)
        return -1;
    return static_cast<int>(lRounded);
}

int MemoryUsagePercent(uint64_t aUsed, uint64_t aTotal) {
    if (aTotal == 0)
        return -1;
    const uint64_t lScaled = aUsed * 100; // 64-bit product, as the library's counts are
    return RoundTiesToEven(static_cast<double>(lScaled) / static_cast<double>(aTotal));
}

int MilliwattsToWatts(uint32_t aMilliwatts) {
    return RoundTiesToEven(static_cast<double>(aMilliwatts) * 0.001);
}

int MicrowattsToWatts(long long aMicrowatts) {
    if (aMicrowatts < 0)
        return -1;
    return RoundTiesToEven(static_cast<double>(aMicrowatts) * 1e-6);
}

int TenKilohertzToMHz(int aClock) {
    return RoundTiesToEven(aClock * 0.01);
}

int MillidegreesToCelsius(long long aMillidegrees) {
    return RoundTiesToEven(static_cast<double>(aMillidegrees) * 0.001);
}

int HertzToMHz(long long aHertz) {
    if (aHertz < 0)
        return -1;
    return RoundTiesToEven(static_cast<double>(aHertz) / 1e6);
}

int PwmToPercent(long long aPwm, long long aPwmMax) {
    if (aPwmMax <= 0 || aPwm < 0 || aPwm > aPwmMax)
        return -1;
    return RoundTiesToEven(static_cast<double>(aPwm) * 100.0 / static_cast<double>(aPwmMax));
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trim(std::string_view aText) {
    while (!aText.empty() && IsBlank(aText.front()))
        aText.remove_prefix(1);
    while (!aText.empty() && IsBlank(aText.back()))
        aText.remove_suffix(1);
    return aText;
}

// "1340Mhz" (any case of "mhz") -> 1340.
int ClockOfLevel(std::string_view aLevel) {
    aLevel = Trim(aLevel);
    long long lValue = 0;
    const char* lEnd = aLevel.data() + aLevel.size();
    // Digits only: from_chars would also take a '-' ("-0Mhz").
    if (aLevel.empty() || aLevel.front() < '0' || aLevel.front() > '9')
        return -1;
    const auto [lNext, lError] = std::from_chars(aLevel.data(), lEnd, lValue);
    if (lError != std::errc() || lValue > INT_MAX)
        return -1;
    std::string_view lUnit(lNext, static_cast<std::size_t>(lEnd - lNext));
    if (lUnit.size() != 3)
        return -1;
    for (std::size_t i = 0; i < 3; ++i)
        if ((lUnit[i] | 0x20) != "mhz"[i])
            return -1;
    return static_cast<int>(lValue);
}

} // namespace

bool ParseSysfsInteger(std::string_view aText, long long& aValue) {
    aText = Trim(aText);
    // from_chars takes a '-' but not a '+'; one sign at most ("+-5" is no number).
    const bool lPlus = !aText.empty() && aText.front() == '+';
    if (lPlus)
        aText.remove_prefix(1);
    if (aText.empty() || (lPlus && aText.front() == '-'))
        return false;
    const char* lEnd = aText.data() + aText.size();
    const auto [lNext, lError] = std::from_chars(aText.data(), lEnd, aValue);
    return lError == std::errc() && lNext == lEnd;
}

int CurrentDpmClockMHz(std::string_view aText) {
    while (!aText.empty()) {
        const std::size_t lBreak = aText.find('\n');
        std::string_view lLine = Trim(aText.substr(0, lBreak));
        aText = lBreak == std::string_view::npos ? std::string_view() : aText.substr(lBreak + 1);
        // "<level>: <clock>Mhz *": the level is a number or a letter ("S:" deep sleep).
        const std::size_t lColon = lLine.find(':');
        if (lColon == std::string_view::npos || lLine.empty() || lLine.back() != '*')
            continue;
        lLine.remove_suffix(1);
        return ClockOfLevel(lLine.substr(lColon + 1));
    }
    return -1;
}
