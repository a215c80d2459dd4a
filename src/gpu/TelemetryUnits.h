#pragma once
// Unit conversions of the GPU readings. Every one yields -1 where the raw
// value cannot give a meaningful number, the telemetry's "not read".
#include <cstdint>
#include <string_view>

// Nearest integer, ties to even (37.5 -> 38, 68.5 -> 68); -1 when the value
// is not finite or out of the int range.
int RoundTiesToEven(double aValue);

// Memory in use as a percentage of the total (3 GiB of 8 GiB -> 38).
int MemoryUsagePercent(uint64_t aUsed, uint64_t aTotal);

int MilliwattsToWatts(uint32_t aMilliwatts);
int MicrowattsToWatts(long long aMicrowatts);
int TenKilohertzToMHz(int aClock);
int MillidegreesToCelsius(long long aMillidegrees);
int HertzToMHz(long long aHertz);
// pwm1 over pwm1_max, in percent.
int PwmToPercent(long long aPwm, long long aPwmMax);

// A sysfs number: optional sign, decimal digits, surrounding white space.
bool ParseSysfsInteger(std::string_view aText, long long& aValue);

// The clock of the line marked '*' in pp_dpm_sclk / pp_dpm_mclk
// ("1: 1340Mhz *"), in MHz; -1 when no line is marked.
int CurrentDpmClockMHz(std::string_view aText);
