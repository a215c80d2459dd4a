#pragma once
// GPU telemetry: the live load, clocks, temperature, fan and power draw of
// each card, through the vendors' libraries loaded at run time (NVML for
// NVIDIA; ADL, or on Linux the amdgpu driver's sensor files, for AMD). A
// value that cannot be read is -1. A reading that fails completely shuts
// its library down and unloads it; the next reading loads it again, so a
// driver that crashed and came back is picked up without a restart.
//
// Process-wide state, one set per vendor: a vendor's functions must not be
// called from two threads at once, while the two vendors share nothing and
// may run side by side. Once the program runs, each vendor's calls go
// through a telemetry thread of its own (TGpuWatchReader).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The library is loaded, its entry points resolved and initialised.
extern std::atomic<bool> Initialize_NVIDIA_OK;
extern std::atomic<bool> Initialize_AMD_OK;
// Devices NVML reported, and AMD adapters reported active (or amdgpu cards
// found), at the last initialisation.
extern std::atomic<int> GPU_count_NVIDIA;
extern std::atomic<int> GPU_count_AMD;

// Which way AMD readings go while Initialize_AMD_OK is set.
enum class TAmdSource { None, ADL, Amdgpu };
TAmdSource AMD_Source();

// Loads and initialises both libraries; each does nothing when its library
// is already up. Success is the flag.
void GPUusageInitialize();
void GPUusageInitializeNVIDIA();
void GPUusageInitializeAMD();

// Why the last initialisation of that vendor failed; empty after success.
std::string NVIDIA_InitError();
std::string AMD_InitError();

// The last initialisation found no library to load (its file is absent, or
// the loader refused it; for AMD, and no amdgpu card either, while none was
// ever read that way in this run): that vendor's cards cannot be read at
// all, which a reboot does not mend. A library that loads but fails, or an
// amdgpu card that went away, is not this.
bool NVIDIA_LibraryMissing();
bool AMD_LibraryMissing();

// Reads NVML device GPU_num: GPU load %, memory-controller load %, memory in
// use % of the total, temperature °C, graphics and memory clocks MHz, fan %,
// power W.
void GPUusageNVIDIA(uint8_t GPU_num, int& GPU_usage, int& MemoryController, int& MemoryUsage,
                    int& Temperature, int& GPU_freq, int& MEM_freq, int& FanSpeed, int& Power);

// The same reading for the card at a PCI address as sysfs writes it
// ("0000:01:00.0"). Returns false, with every value -1 and nothing shut
// down, when the card cannot be looked up that way (NVML up but without the
// lookup, or no valid address): the caller then reads by index. Where NVML
// cannot be loaded at all, returns true with every value -1.
bool GPUusageNVIDIAByPciBusId(const std::string& aPciBusId, int& GPU_usage, int& MemoryController,
                              int& MemoryUsage, int& Temperature, int& GPU_freq, int& MEM_freq,
                              int& FanSpeed, int& Power);

// NVML's name of the card at that PCI address; empty when NVML is not up,
// lacks the lookup by bus id or the name query, or knows no such card.
// Initialises NVML when needed.
std::string NVIDIA_DeviceName(const std::string& aPciBusId);

// Reads AMD adapter GPU_num: load %, temperature °C, engine and memory clocks
// MHz, fan %.
void GPUusageAMD(uint8_t GPU_num, int& GPU_usage, int& Temperature, int& GPU_freq, int& Mem_freq,
                 int& FanSpeed);

// The same reading for the card at a PCI address as sysfs writes it
// ("0000:03:00.0"), and its power draw in watts. Returns false, with every
// value -1 and nothing shut down, when the AMD telemetry cannot look cards
// up that way (ADL numbers its adapters itself): the caller then reads by
// index. Where no AMD telemetry can be loaded at all, returns true with
// every value -1.
bool GPUusageAMDByPciBusId(const std::string& aPciBusId, int& GPU_usage, int& Temperature,
                           int& GPU_freq, int& Mem_freq, int& FanSpeed, int& Power);

// A physical card as its vendor's library lists it: its PCI address
// ("0000:03:00.0"), the library's name of it, and the index the library
// reads it by (ADL: the first of its logical adapters; NVML: the device
// index).
struct TGpuLibraryCard {
    std::string PciAddress;
    std::string Name;
    int Index = -1;
    bool operator==(const TGpuLibraryCard&) const = default;
};

// Whether the vendor's library can be loaded, and the cards it lists, in
// its own order: nullopt when it cannot be loaded or initialised, or
// cannot list cards by their PCI addresses. Initialises the library when
// needed. ADL lists a card once per logical adapter: the present adapters
// with one bus/device/function are one card.
std::optional<std::vector<TGpuLibraryCard>> AMD_LibraryCards();
std::optional<std::vector<TGpuLibraryCard>> NVIDIA_LibraryCards();

// Shut one library down and unload it, if it is initialised.
void NVIDIA_Shutdown();
void AMD_Shutdown();

// The allocation callback handed to ADL: a new zero-filled block, never freed.
void* MyMALLOC(int iSize);

// "0000:01:00.0" -> "00000000:01:00.0", NVML's own form; empty when the
// text is not a PCI address.
std::string NvmlPciBusId(const std::string& aPciAddress);

// Loads the first of aPlaces that aLoad can load, in their order. When none
// can, returns nullptr and aError gives each place with its loader's reason.
using TLibraryLoad = std::function<void*(const std::string& aPlace, std::string& aError)>;
void* LoadFirstOf(const std::vector<std::string>& aPlaces, const TLibraryLoad& aLoad,
                  std::string& aError);
