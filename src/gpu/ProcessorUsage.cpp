/*
 * Reads load, temperature, clocks, fan and memory figures of graphics cards through vendor
 * libraries loaded at run time: NVML for NVIDIA, and for AMD either ADL or the amdgpu source held
 * in gAmdgpu. A reading first brings its vendor up if it is down, then fills its out parameters,
 * where -1 means not read. When a reading yields nothing or an entry point is absent, the vendor
 * is shut down, so that the next call loads it afresh. The library handles and entry point tables
 * are shared by these functions without a lock, so initialising, reading and shutting down one
 * vendor must not overlap; only the error texts have a mutex.
 */
#include "gpu/ProcessorUsage.h"

#include "gpu/AmdgpuSysfs.h"
#include "gpu/TelemetryUnits.h"
#include "platform/DynamicLibrary.h"
#include "platform/GpuLibraries.h"
#include "platform/PciDeviceText.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

// Set as the last step of a successful initialisation and cleared as the first step of a shutdown,
// so a set flag means the entry points may be called.
std::atomic<bool> Initialize_NVIDIA_OK{false};
std::atomic<bool> Initialize_AMD_OK{false};
// Written by a successful initialisation and left alone by a shutdown, so a count outlives the
// session it came from. For ADL it is the number of active logical adapters, which may exceed the
// number of cards.
std::atomic<int> GPU_count_NVIDIA{0};
std::atomic<int> GPU_count_AMD{0};

namespace {

// The vendors' published record layouts.
typedef struct nvmlDevice_st* nvmlDevice_t;
struct nvmlUtilization_t {
    unsigned int GPU;
    unsigned int Mem;
};
struct nvmlMemory_t {
    // In bytes; only the ratio of Used to Total is taken from this record.
    unsigned long long Total;
    unsigned long long Free;
    unsigned long long Used;
};
struct ADLPMActivity {
    // Filled in by the caller before the call, as in the other ADL records: it tells the library
    // how large a record it was given.
    int iSize;
    // Both clocks are in units of 10 kHz: 150000 stands for 1500 MHz.
    int iEngineClock;
    int iMemoryClock;
    int iVddc;
    int iActivityPercent;
    int iCurrentPerformanceLevel;
    int iCurrentBusSpeed;
    int iCurrentBusLanes;
    int iMaximumBusLanes;
    int iReserved;
};
struct ADLTemperature {
    int iSize;
    int iTemperature;
};
struct ADLFanSpeedValue {
    int iSize;
    int iSpeedType;
    int iFanSpeed;
    int iFlags;
};
// The libraries write into these records through bare pointers, so a size that differs from theirs
// would corrupt the stack or shift the values. The build stops instead.
static_assert(sizeof(nvmlMemory_t) == 24 && sizeof(ADLPMActivity) == 40 &&
              sizeof(ADLTemperature) == 8 && sizeof(ADLFanSpeedValue) == 16);

// ADL SDK, include/adl_structures.h (GPUOpen-LibrariesAndSDKs/display-library):
// struct AdapterInfo, ADL_MAX_PATH = 256 (include/adl_defines.h). The tail
// after iPresent differs by system: Windows has iExist, three paths and
// iOSDisplayIndex; Linux iXScreenNum, iDrvIndex and one path.
constexpr int ADL_MAX_PATH = 256;
struct AdapterInfo {
    int iSize;
    int iAdapterIndex;
    char strUDID[ADL_MAX_PATH];
    int iBusNumber;
    int iDeviceNumber;
    int iFunctionNumber;
    int iVendorID;
    char strAdapterName[ADL_MAX_PATH];
    char strDisplayName[ADL_MAX_PATH];
    int iPresent;
#ifdef _WIN32
    int iExist;
    char strDriverPath[ADL_MAX_PATH];
    char strDriverPathExt[ADL_MAX_PATH];
    char strPNPString[ADL_MAX_PATH];
    int iOSDisplayIndex;
#else
    int iXScreenNum;
    int iDrvIndex;
    char strXScreenConfigName[ADL_MAX_PATH];
#endif
};
// Two ints and the 256 byte UDID put iBusNumber at 4 + 4 + 256 = 264. Four ints later the adapter
// name starts at 280, and two names of 256 bytes put iPresent at 792.
static_assert(offsetof(AdapterInfo, iBusNumber) == 264 &&
              offsetof(AdapterInfo, iFunctionNumber) == 272 &&
              offsetof(AdapterInfo, strAdapterName) == 280 &&
              offsetof(AdapterInfo, iPresent) == 792);
#ifdef _WIN32
// iPresent and iExist end at 800, three paths take 768 more, so iOSDisplayIndex sits at 1568 and
// the record ends at 1572. The library steps through an array of these, so a wrong size would
// spoil each entry after the first.
static_assert(offsetof(AdapterInfo, iOSDisplayIndex) == 1568 && sizeof(AdapterInfo) == 1572);
#else
// Three ints from 792 end at 804, and the one path brings the size to 1060.
static_assert(sizeof(AdapterInfo) == 1060);
#endif
// A rig has a few dozen logical adapters at most; more is a broken answer.
constexpr int kMaxAdlAdapters = 1024;

// NVIDIA's nvml.h: nvmlPciInfo_t as nvmlDeviceGetPciInfo_v3 fills it
// (NVML_DEVICE_PCI_BUS_ID_BUFFER_V2_SIZE 16, NVML_DEVICE_PCI_BUS_ID_BUFFER_SIZE 32).
struct nvmlPciInfo_t {
    char busIdLegacy[16];
    unsigned int domain;
    unsigned int bus;
    unsigned int device;
    unsigned int pciDeviceId;
    unsigned int pciSubSystemId;
    // The wide form with an eight digit domain. This one is read, not busIdLegacy, whose 16 bytes
    // cannot hold such an address together with its closing zero.
    char busId[32];
};
// 16 bytes of text and five ints of 4 put busId at 36; its 32 bytes end the record at 68.
static_assert(offsetof(nvmlPciInfo_t, domain) == 16 && offsetof(nvmlPciInfo_t, busId) == 36 &&
              sizeof(nvmlPciInfo_t) == 68);

constexpr int NVML_CLOCK_GRAPHICS = 0;
constexpr int NVML_CLOCK_MEM = 2;
constexpr int NVML_TEMPERATURE_GPU = 0;
constexpr int ADL_DL_FANCTRL_SPEED_TYPE_PERCENT = 1;
constexpr int ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED = 1;
// NVML_DEVICE_NAME_V2_BUFFER_SIZE
constexpr unsigned kNvmlNameSize = 96;

typedef void* (*tADL_MAIN_MALLOC_CALLBACK)(int);

extern "C" {
// These signatures are matched to the library by hand, since a symbol lookup checks no types. Each
// call returns a status, and zero is success.
typedef int (*TNvmlInit)();
typedef int (*TNvmlShutdown)();
typedef int (*TNvmlDeviceGetCount)(unsigned int*);
typedef int (*TNvmlDeviceGetHandleByIndex)(unsigned int, nvmlDevice_t*);
typedef int (*TNvmlDeviceGetUtilizationRates)(nvmlDevice_t, nvmlUtilization_t*);
typedef int (*TNvmlDeviceGetMemoryInfo)(nvmlDevice_t, nvmlMemory_t*);
typedef int (*TNvmlDeviceGetTemperature)(nvmlDevice_t, int, unsigned int*);
typedef int (*TNvmlDeviceGetClockInfo)(nvmlDevice_t, int, unsigned int*);
typedef int (*TNvmlDeviceGetFanSpeed)(nvmlDevice_t, unsigned int*);
typedef int (*TNvmlDeviceGetPowerUsage)(nvmlDevice_t, unsigned int*);
typedef int (*TNvmlDeviceGetHandleByPciBusId)(const char*, nvmlDevice_t*);
typedef int (*TNvmlDeviceGetName)(nvmlDevice_t, char*, unsigned int);
typedef int (*TNvmlDeviceGetPciInfo)(nvmlDevice_t, nvmlPciInfo_t*);

typedef int (*TADL_Main_Control_Create)(tADL_MAIN_MALLOC_CALLBACK, int);
typedef int (*TADL_Main_Control_Destroy)();
typedef int (*TADL_Overdrive5_CurrentActivity_Get)(int, ADLPMActivity*);
typedef int (*TADL_Adapter_NumberOfAdapters_Get)(int*);
typedef int (*TADL_Adapter_Active_Get)(int, int*);
typedef int (*TADL_Overdrive5_Temperature_Get)(int, int, ADLTemperature*);
typedef int (*TADL_Overdrive5_FanSpeed_Get)(int, int, ADLFanSpeedValue*);
// int ADL_Adapter_AdapterInfo_Get(LPAdapterInfo lpInfo, int iInputSize), the
// size in bytes of the array passed (ADL SDK, adl_sdk.h / the ADL API
// reference).
typedef int (*TADL_Adapter_AdapterInfo_Get)(AdapterInfo*, int);
}

// A null member means the loaded library lacks that function, or that no library is loaded.
// Callers test a member before calling through it.
struct TNvmlEntryPoints {
    TNvmlInit nvmlInit = nullptr;
    TNvmlShutdown nvmlShutdown = nullptr;
    TNvmlDeviceGetCount nvmlDeviceGetCount = nullptr;
    TNvmlDeviceGetHandleByIndex nvmlDeviceGetHandleByIndex = nullptr;
    TNvmlDeviceGetUtilizationRates nvmlDeviceGetUtilizationRates = nullptr;
    TNvmlDeviceGetMemoryInfo nvmlDeviceGetMemoryInfo = nullptr;
    TNvmlDeviceGetTemperature nvmlDeviceGetTemperature = nullptr;
    TNvmlDeviceGetClockInfo nvmlDeviceGetClockInfo = nullptr;
    TNvmlDeviceGetFanSpeed nvmlDeviceGetFanSpeed = nullptr;
    TNvmlDeviceGetPowerUsage nvmlDeviceGetPowerUsage = nullptr;
    // Optional: only the inventory and the lookup by bus id need them.
    TNvmlDeviceGetHandleByPciBusId nvmlDeviceGetHandleByPciBusId = nullptr;
    TNvmlDeviceGetName nvmlDeviceGetName = nullptr;
    TNvmlDeviceGetPciInfo nvmlDeviceGetPciInfo = nullptr;
};

struct TAdlEntryPoints {
    TADL_Main_Control_Create ADL_Main_Control_Create = nullptr;
    TADL_Main_Control_Destroy ADL_Main_Control_Destroy = nullptr;
    TADL_Overdrive5_CurrentActivity_Get ADL_Overdrive5_CurrentActivity_Get = nullptr;
    TADL_Adapter_NumberOfAdapters_Get ADL_Adapter_NumberOfAdapters_Get = nullptr;
    TADL_Adapter_Active_Get ADL_Adapter_Active_Get = nullptr;
    TADL_Overdrive5_Temperature_Get ADL_Overdrive5_Temperature_Get = nullptr;
    TADL_Overdrive5_FanSpeed_Get ADL_Overdrive5_FanSpeed_Get = nullptr;
    // Optional: only the card list and the reading by PCI address need it.
    TADL_Adapter_AdapterInfo_Get ADL_Adapter_AdapterInfo_Get = nullptr;
};

// Non-null from a successful load until the matching Unload function runs.
void* LibHandleNV = nullptr;
void* LibHandleAMD = nullptr;
TNvmlEntryPoints gNvml;
TAdlEntryPoints gAdl;
// Never destroyed: a library call left hanging at exit may still come back
// and finish its reading while the program's statics go away.
TAmdgpuSysfs& gAmdgpu = *new TAmdgpuSysfs;
// Decides which path an AMD reading takes and which teardown AMD_Shutdown runs. It is set before
// Initialize_AMD_OK, because readers test the flag first and the source after it.
std::atomic<TAmdSource> gAmdSource{TAmdSource::None};
// True when the last attempt could load no library at all. A library that loads but fails to
// initialise leaves this false, and the error text tells why.
std::atomic<bool> gNvidiaMissing{false};
std::atomic<bool> gAmdMissing{false};
// amdgpu cards were read in this run: losing them all is a sick rig.
std::atomic<bool> gAmdgpuSeen{false};
// The last ADL attempt found no library it could load.
bool gAdlNotLoaded = false;

// Read by callers on other threads than the one that initialises.
std::mutex gErrorLock;
// Allocated once and not freed, so that a thread asking for the text during exit still finds a
// live string.
std::string& gNvidiaError = *new std::string;
std::string& gAmdError = *new std::string;

void SetError(std::string& aSlot, const std::string& aText) {
    std::lock_guard lGuard(gErrorLock);
    aSlot = aText;
}

// The first of the names the library exports, newest version first.
template <typename TFunction>
void Resolve(void* aLibrary, TFunction& aSlot, std::initializer_list<const char*> aNames) {
    // Cleared first, so that a name the library does not export leaves null and not a pointer from
    // an earlier load.
    aSlot = nullptr;
    for (const char* lName : aNames)
        if (void* lAddress = platform::librarySymbol(aLibrary, lName)) {
            // The cast takes its type from the slot, so the slot's typedef must match every name
            // in the list.
            aSlot = reinterpret_cast<TFunction>(lAddress);
            return;
        }
}

// StatusText("nvmlInit", 9) gives "nvmlInit вернула код 9".
std::string StatusText(const char* aFunction, int aStatus) {
    return std::string(aFunction) + " вернула код " + std::to_string(aStatus);
}

std::string MissingText(const char* aFunction) {
    return std::string("в библиотеке нет функции ") + aFunction;
}

// Only drops the code from memory: an initialised NVML has to be shut down before this.
// FailNvidiaInit also comes here when nothing was loaded, so unloadLibrary must accept a null
// handle.
void UnloadNvml() {
    platform::unloadLibrary(LibHandleNV);
    LibHandleNV = nullptr;
    // The pointers lead into the library just unloaded; clearing them turns a late call into a
    // failed null test instead of a jump into unmapped code.
    gNvml = {};
}

// As with NVML, ADL_Main_Control_Destroy has to run before this if Create succeeded, because
// afterwards its pointer is gone.
void UnloadAdl() {
    platform::unloadLibrary(LibHandleAMD);
    LibHandleAMD = nullptr;
    gAdl = {};
}

// Does not call nvmlShutdown; a caller whose nvmlInit succeeded does that first.
void FailNvidiaInit(const std::string& aReason) {
    Initialize_NVIDIA_OK = false;
    UnloadNvml();
    SetError(gNvidiaError, aReason);
}

// The eight NVML values in the order of GPUusageNVIDIA's parameters.
struct TNvmlReading {
    // -1 is the mark for a value that was not read. Zero is a real reading, such as the load of an
    // idle card.
    int GPU_usage = -1, MemoryController = -1, MemoryUsage = -1, Temperature = -1;
    int GPU_freq = -1, MEM_freq = -1, FanSpeed = -1, Power = -1;

    bool AllUnread() const {
        // One value other than -1 is enough to call the device read: a card that reports only its
        // temperature keeps NVML up.
        for (int lValue : {GPU_usage, MemoryController, MemoryUsage, Temperature, GPU_freq,
                           MEM_freq, FanSpeed, Power})
            if (lValue != -1)
                return false;
        return true;
    }
};

// Steps after the handle lookup. False when a call could not be made (an
// entry point the library lacks): the reading ends there.
bool ReadNvmlDevice(nvmlDevice_t aDevice, TNvmlReading& aOut) {
    const TNvmlEntryPoints& f = gNvml;
    // An absent entry point ends the reading, whereas a call that returns an error merely leaves
    // its values at -1 and the next step goes on. What was read before an early return stays in
    // aOut.
    if (!f.nvmlDeviceGetUtilizationRates)
        return false;
    nvmlUtilization_t lUtil{};
    if (f.nvmlDeviceGetUtilizationRates(aDevice, &lUtil) == 0) {
        aOut.GPU_usage = static_cast<int>(lUtil.GPU);
        aOut.MemoryController = static_cast<int>(lUtil.Mem);
    }
    if (!f.nvmlDeviceGetMemoryInfo)
        return false;
    nvmlMemory_t lMemory{};
    if (f.nvmlDeviceGetMemoryInfo(aDevice, &lMemory) == 0)
        aOut.MemoryUsage = MemoryUsagePercent(lMemory.Used, lMemory.Total);
    // Shared by the calls below. It is copied only after a zero status, so a failed call cannot
    // pass on the previous call's number.
    unsigned int lValue = 0;
    if (!f.nvmlDeviceGetTemperature)
        return false;
    if (f.nvmlDeviceGetTemperature(aDevice, NVML_TEMPERATURE_GPU, &lValue) == 0)
        aOut.Temperature = static_cast<int>(lValue);
    if (!f.nvmlDeviceGetClockInfo)
        return false;
    if (f.nvmlDeviceGetClockInfo(aDevice, NVML_CLOCK_GRAPHICS, &lValue) == 0)
        aOut.GPU_freq = static_cast<int>(lValue);
    if (f.nvmlDeviceGetClockInfo(aDevice, NVML_CLOCK_MEM, &lValue) == 0)
        aOut.MEM_freq = static_cast<int>(lValue);
    if (!f.nvmlDeviceGetFanSpeed)
        return false;
    if (f.nvmlDeviceGetFanSpeed(aDevice, &lValue) == 0)
        aOut.FanSpeed = static_cast<int>(lValue);
    if (!f.nvmlDeviceGetPowerUsage)
        return false;
    // NVML reports the draw in milliwatts: 125000 is 125 W.
    if (f.nvmlDeviceGetPowerUsage(aDevice, &lValue) == 0)
        aOut.Power = MilliwattsToWatts(lValue);
    return true;
}

// A reading once the handle lookup has been made: on a failed lookup or an
// interrupted reading NVML is shut down, and so it is when nothing was read.
void FinishNvmlReading(bool aHaveHandle, nvmlDevice_t aDevice, TNvmlReading& aOut) {
    // The handle test comes first, so that a null device is not passed to the library.
    if (!aHaveHandle || !ReadNvmlDevice(aDevice, aOut))
        NVIDIA_Shutdown();
    // May follow the shutdown above; the second call returns at once because the flag is already
    // cleared. A partly filled reading keeps its values even when NVML was shut down.
    if (aOut.AllUnread())
        NVIDIA_Shutdown();
}

void Store(const TNvmlReading& aIn, int& GPU_usage, int& MemoryController, int& MemoryUsage,
           int& Temperature, int& GPU_freq, int& MEM_freq, int& FanSpeed, int& Power) {
    GPU_usage = aIn.GPU_usage;
    MemoryController = aIn.MemoryController;
    MemoryUsage = aIn.MemoryUsage;
    Temperature = aIn.Temperature;
    GPU_freq = aIn.GPU_freq;
    MEM_freq = aIn.MEM_freq;
    FanSpeed = aIn.FanSpeed;
    Power = aIn.Power;
}

// ADL: load, resolve, create, count the active adapters. On failure the
// library is released and the reason returned.
std::string InitializeAdl() {
    std::string lError;
    LibHandleAMD =
        LoadFirstOf(platform::adlLibraryPlaces(), &platform::loadInstalledLibrary, lError);
    // Lets GPUusageInitializeAMD tell a system without ADL from one whose ADL is present but
    // fails.
    gAdlNotLoaded = LibHandleAMD == nullptr;
    if (LibHandleAMD == nullptr)
        return lError;
    void* l = LibHandleAMD;
    Resolve(l, gAdl.ADL_Main_Control_Create, {"ADL_Main_Control_Create"});
    Resolve(l, gAdl.ADL_Main_Control_Destroy, {"ADL_Main_Control_Destroy"});
    Resolve(l, gAdl.ADL_Overdrive5_CurrentActivity_Get, {"ADL_Overdrive5_CurrentActivity_Get"});
    Resolve(l, gAdl.ADL_Adapter_NumberOfAdapters_Get, {"ADL_Adapter_NumberOfAdapters_Get"});
    Resolve(l, gAdl.ADL_Adapter_Active_Get, {"ADL_Adapter_Active_Get"});
    Resolve(l, gAdl.ADL_Overdrive5_Temperature_Get, {"ADL_Overdrive5_Temperature_Get"});
    Resolve(l, gAdl.ADL_Overdrive5_FanSpeed_Get, {"ADL_Overdrive5_FanSpeed_Get"});
    // May stay null without failing the initialisation; the functions that need it test for it.
    Resolve(l, gAdl.ADL_Adapter_AdapterInfo_Get, {"ADL_Adapter_AdapterInfo_Get"});

    // Empty as long as no step has failed. The steps below run only while it is empty, so it holds
    // the first failure.
    std::string lReason;
    bool lCreated = false;
    int lCount = 0;
    int lStatus = 0;
    if (!gAdl.ADL_Main_Control_Create) {
        lReason = MissingText("ADL_Main_Control_Create");
    } else if ((lStatus = gAdl.ADL_Main_Control_Create(MyMALLOC, 1)) != 0) {
        lReason = StatusText("ADL_Main_Control_Create", lStatus);
    } else {
        // From here on ADL has to be destroyed before it is unloaded, whatever fails next.
        lCreated = true;
        if (!gAdl.ADL_Adapter_NumberOfAdapters_Get)
            lReason = MissingText("ADL_Adapter_NumberOfAdapters_Get");
        else if ((lStatus = gAdl.ADL_Adapter_NumberOfAdapters_Get(&lCount)) != 0)
            lReason = StatusText("ADL_Adapter_NumberOfAdapters_Get", lStatus);
    }
    int lActive = 0;
    // One adapter whose state cannot be asked fails the whole initialisation. With a count of zero
    // the loop does not run and ADL comes up with no active adapter, a case GPUusageInitializeAMD
    // handles.
    for (int lIndex = 0; lReason.empty() && lIndex < lCount; ++lIndex) {
        int lIsActive = 0;
        if (!gAdl.ADL_Adapter_Active_Get)
            lReason = MissingText("ADL_Adapter_Active_Get");
        else if ((lStatus = gAdl.ADL_Adapter_Active_Get(lIndex, &lIsActive)) != 0)
            lReason = StatusText("ADL_Adapter_Active_Get", lStatus);
        else if (lIsActive != 0)
            ++lActive;
    }
    if (lReason.empty()) {
        // Written on success only, so a failed attempt leaves the earlier count in place.
        GPU_count_AMD = lActive;
        return {};
    }
    // Unloading a library that is still initialised can leave its threads
    // running in code that is gone.
    if (lCreated && gAdl.ADL_Main_Control_Destroy)
        gAdl.ADL_Main_Control_Destroy();
    // Releases the library and clears the table, so the fallback to amdgpu starts with no trace of
    // ADL.
    UnloadAdl();
    return lReason;
}

// ADL steps of a reading. False when a call could not be made.
bool ReadAdlAdapter(int aIndex, int& GPU_usage, int& Temperature, int& GPU_freq, int& Mem_freq,
                    int& FanSpeed) {
    // Returning false does not shut ADL down; both callers do that. Outputs not reached keep the
    // -1 their caller put there.
    if (!gAdl.ADL_Overdrive5_CurrentActivity_Get)
        return false;
    ADLPMActivity lActivity{};
    lActivity.iSize = sizeof lActivity;
    if (gAdl.ADL_Overdrive5_CurrentActivity_Get(aIndex, &lActivity) == 0) {
        GPU_usage = lActivity.iActivityPercent;
        GPU_freq = TenKilohertzToMHz(lActivity.iEngineClock);
        Mem_freq = TenKilohertzToMHz(lActivity.iMemoryClock);
    }
    if (!gAdl.ADL_Overdrive5_Temperature_Get)
        return false;
    ADLTemperature lTemperature{};
    lTemperature.iSize = sizeof lTemperature;
    if (gAdl.ADL_Overdrive5_Temperature_Get(aIndex, 0, &lTemperature) == 0)
        Temperature = MillidegreesToCelsius(lTemperature.iTemperature);
    if (!gAdl.ADL_Overdrive5_FanSpeed_Get)
        return false;
    ADLFanSpeedValue lFan{};
    lFan.iSize = sizeof lFan;
    // An input as well as a field of the answer: it asks for percent, so iFanSpeed comes back as a
    // percentage and not as revolutions per minute.
    lFan.iSpeedType = ADL_DL_FANCTRL_SPEED_TYPE_PERCENT;
    lFan.iFlags = ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED;
    if (gAdl.ADL_Overdrive5_FanSpeed_Get(aIndex, 0, &lFan) == 0)
        FanSpeed = lFan.iFanSpeed;
    return true;
}

// A text member of a library record, which need not end with a zero.
template <std::size_t N> std::string Member(const char (&aText)[N]) {
    // The bound is tested before the character, so a busId with no zero in its 32 bytes gives 32
    // characters and no read past the end.
    std::size_t lLength = 0;
    while (lLength < N && aText[lLength] != '\0')
        ++lLength;
    return std::string(aText, lLength);
}

// One present logical adapter of ADL's list, at a PCI address.
struct TAdlAdapter {
    // ADL's own adapter number, the one its other calls take. It is not the position in the list
    // and can differ from it.
    int Index = -1;
    std::string Address;
    std::string Name;
};

// ADL's present adapters in its own order; nullopt when ADL cannot list
// them (an old library without the call, or a call that fails).
std::optional<std::vector<TAdlAdapter>> AdlPresentAdapters() {
    if (!gAdl.ADL_Adapter_NumberOfAdapters_Get || !gAdl.ADL_Adapter_AdapterInfo_Get)
        return std::nullopt;
    int lCount = 0;
    // The bounds are checked before the count becomes a size. A negative count would turn into a
    // huge vector, while 1024 records of 1572 bytes are 1609728 bytes, which fits the int passed
    // below.
    if (gAdl.ADL_Adapter_NumberOfAdapters_Get(&lCount) != 0 || lCount < 0 ||
        lCount > kMaxAdlAdapters)
        return std::nullopt;
    std::vector<TAdlAdapter> lAdapters;
    // An empty list is an answer, unlike nullopt: ReadAdlCard shuts ADL down for the latter only.
    if (lCount == 0)
        return lAdapters;
    std::vector<AdapterInfo> lInfo(static_cast<std::size_t>(lCount));
    for (AdapterInfo& lEntry : lInfo)
        lEntry.iSize = sizeof(AdapterInfo);
    if (gAdl.ADL_Adapter_AdapterInfo_Get(lInfo.data(),
                                         static_cast<int>(lInfo.size() * sizeof(AdapterInfo))) != 0)
        return std::nullopt;
    for (const AdapterInfo& lEntry : lInfo) {
        // Negative numbers are dropped here because the casts below would turn -1 into the largest
        // unsigned value.
        if (lEntry.iPresent == 0 || lEntry.iBusNumber < 0 || lEntry.iDeviceNumber < 0 ||
            lEntry.iFunctionNumber < 0)
            continue;
        // The record has no PCI domain, so the address is formed from bus, device and function
        // alone.
        const std::string lAddress =
            platform::pciAddress(unsigned(lEntry.iBusNumber), unsigned(lEntry.iDeviceNumber),
                                 unsigned(lEntry.iFunctionNumber));
        // Several logical adapters may share one address; all are kept in order, and the callers
        // settle on the first.
        if (!lAddress.empty())
            lAdapters.push_back({lEntry.iAdapterIndex, lAddress, Member(lEntry.strAdapterName)});
    }
    return lAdapters;
}

// NVML's "00000000:03:00.0" in the form the rest of the program uses
// ("0000:03:00.0"); empty when it is none.
std::string PciAddressOfNvml(const std::string& aBusId) {
    unsigned long lDomain = 0;
    unsigned lBus = 0, lDevice = 0, lFunction = 0;
    int lUsed = 0;
    // %n is not counted in the result, so 4 means that all four numbers were found. lUsed must
    // then equal the whole length, which rejects text after the function number. A domain above
    // 0xFFFF is refused because it does not fit the four digit form.
    if (std::sscanf(aBusId.c_str(), "%lx:%x:%x.%x%n", &lDomain, &lBus, &lDevice, &lFunction,
                    &lUsed) != 4 ||
        static_cast<std::size_t>(lUsed) != aBusId.size() || lDomain > 0xFFFFul || lBus > 0xFF ||
        lDevice > 0x1F || lFunction > 7)
        return {};
    char lText[32];
    // Hex digits come out in lower case: "00000000:0A:00.0" becomes "0000:0a:00.0".
    std::snprintf(lText, sizeof lText, "%04lx:%02x:%02x.%x", lDomain, lBus, lDevice, lFunction);
    return lText;
}

// To be called after gAmdgpu.Open() has succeeded. The flag is raised last, when the count, source
// and error text are in place.
void UseAmdgpu() {
    gAmdgpuSeen = true;
    gAmdMissing = false;
    GPU_count_AMD = gAmdgpu.Count();
    gAmdSource = TAmdSource::Amdgpu;
    SetError(gAmdError, {});
    Initialize_AMD_OK = true;
}

} // namespace

TAmdSource AMD_Source() {
    return gAmdSource;
}

// The vendors are independent: a failure of the first does not keep the second from being tried.
void GPUusageInitialize() {
    GPUusageInitializeNVIDIA();
    GPUusageInitializeAMD();
}

// Does nothing while NVML is up. A failure is not remembered as final, so each later call tries
// the load again and a driver installed meanwhile is picked up.
void GPUusageInitializeNVIDIA() {
    if (Initialize_NVIDIA_OK)
        return;
    std::string lError;
    LibHandleNV =
        LoadFirstOf(platform::nvmlLibraryPlaces(), &platform::loadInstalledLibrary, lError);
    gNvidiaMissing = LibHandleNV == nullptr;
    if (LibHandleNV == nullptr) {
        FailNvidiaInit(lError);
        return;
    }
    // Versioned names first: the plain ones are kept only for old programs
    // and behave differently (nvmlInit also fails on any card it cannot use).
    void* l = LibHandleNV;
    Resolve(l, gNvml.nvmlInit, {"nvmlInit_v2", "nvmlInit"});
    Resolve(l, gNvml.nvmlShutdown, {"nvmlShutdown"});
    Resolve(l, gNvml.nvmlDeviceGetCount, {"nvmlDeviceGetCount_v2", "nvmlDeviceGetCount"});
    Resolve(l, gNvml.nvmlDeviceGetHandleByIndex,
            {"nvmlDeviceGetHandleByIndex_v2", "nvmlDeviceGetHandleByIndex"});
    Resolve(l, gNvml.nvmlDeviceGetUtilizationRates, {"nvmlDeviceGetUtilizationRates"});
    Resolve(l, gNvml.nvmlDeviceGetMemoryInfo, {"nvmlDeviceGetMemoryInfo"});
    Resolve(l, gNvml.nvmlDeviceGetTemperature, {"nvmlDeviceGetTemperature"});
    Resolve(l, gNvml.nvmlDeviceGetClockInfo, {"nvmlDeviceGetClockInfo"});
    Resolve(l, gNvml.nvmlDeviceGetFanSpeed, {"nvmlDeviceGetFanSpeed"});
    Resolve(l, gNvml.nvmlDeviceGetPowerUsage, {"nvmlDeviceGetPowerUsage"});
    // With no second name to try, an NVML without this version leaves the slot null, and
    // GPUusageNVIDIAByPciBusId answers false.
    Resolve(l, gNvml.nvmlDeviceGetHandleByPciBusId, {"nvmlDeviceGetHandleByPciBusId_v2"});
    Resolve(l, gNvml.nvmlDeviceGetName, {"nvmlDeviceGetName"});
    // Only this version is asked for, since nvmlPciInfo_t is laid out for it and an older call
    // could fill a different record.
    Resolve(l, gNvml.nvmlDeviceGetPciInfo, {"nvmlDeviceGetPciInfo_v3"});

    if (!gNvml.nvmlInit) {
        FailNvidiaInit(MissingText("nvmlInit"));
        return;
    }
    // A failed nvmlInit leaves nothing to shut down, so the library is only unloaded.
    if (const int lStatus = gNvml.nvmlInit(); lStatus != 0) {
        FailNvidiaInit(StatusText("nvmlInit", lStatus));
        return;
    }
    unsigned int lCount = 0;
    // The -1 sends an absent function down the same failure path as a call that returned an error.
    const int lStatus = gNvml.nvmlDeviceGetCount ? gNvml.nvmlDeviceGetCount(&lCount) : -1;
    if (lStatus != 0) {
        // The reason is built before FailNvidiaInit, which clears the table this test looks at.
        const std::string lReason = gNvml.nvmlDeviceGetCount
                                        ? StatusText("nvmlDeviceGetCount", lStatus)
                                        : MissingText("nvmlDeviceGetCount");
        // Initialised: shut down before unloading, as ADL is.
        if (gNvml.nvmlShutdown)
            gNvml.nvmlShutdown();
        FailNvidiaInit(lReason);
        return;
    }
    GPU_count_NVIDIA = static_cast<int>(lCount);
    SetError(gNvidiaError, {});
    Initialize_NVIDIA_OK = true;
}

// ADL is tried first and amdgpu second. ADL stays the source if it lists no active adapter and
// amdgpu cannot be opened either; only a failure of both leaves AMD down.
void GPUusageInitializeAMD() {
    if (Initialize_AMD_OK)
        return;
    const std::string lAdlReason = InitializeAdl();
    // A library left behind by an old driver can come up without a single
    // adapter while the kernel driver runs the cards: read those instead.
    if (lAdlReason.empty() && GPU_count_AMD == 0 && gAmdgpu.Open()) {
        // ADL came up here, so it is destroyed and unloaded before amdgpu takes over; AMD_Shutdown
        // would later close only amdgpu.
        if (gAdl.ADL_Main_Control_Destroy)
            gAdl.ADL_Main_Control_Destroy();
        UnloadAdl();
        UseAmdgpu();
        return;
    }
    if (lAdlReason.empty()) {
        gAmdMissing = false;
        gAmdSource = TAmdSource::ADL;
        SetError(gAmdError, {});
        Initialize_AMD_OK = true;
        return;
    }
    // Today's AMD driver has no ADL; its kernel driver reports the same.
    if (gAmdgpu.Open()) {
        UseAmdgpu();
        return;
    }
    gAmdSource = TAmdSource::None;
    // Missing means that ADL could not be loaded and no amdgpu card was seen in this run. A rig
    // that read amdgpu cards earlier and then lost them all gets false.
    gAmdMissing = gAdlNotLoaded && !gAmdgpuSeen;
    SetError(gAmdError, lAdlReason + "; карт amdgpu не найдено");
}

bool NVIDIA_LibraryMissing() {
    return gNvidiaMissing;
}

bool AMD_LibraryMissing() {
    return gAmdMissing;
}

// Returns a copy made under the lock, so an initialisation on another thread can replace the text
// meanwhile.
std::string NVIDIA_InitError() {
    std::lock_guard lGuard(gErrorLock);
    return gNvidiaError;
}

std::string AMD_InitError() {
    std::lock_guard lGuard(gErrorLock);
    return gAmdError;
}

// GPU_num is NVML's index. If NVML cannot be brought up, all eight outputs are -1 and the reason
// is in NVIDIA_InitError.
void GPUusageNVIDIA(uint8_t GPU_num, int& GPU_usage, int& MemoryController, int& MemoryUsage,
                    int& Temperature, int& GPU_freq, int& MEM_freq, int& FanSpeed, int& Power) {
    TNvmlReading lReading;
    if (!Initialize_NVIDIA_OK)
        GPUusageInitializeNVIDIA();
    if (Initialize_NVIDIA_OK) {
        nvmlDevice_t lDevice = nullptr;
        const bool lHaveHandle = gNvml.nvmlDeviceGetHandleByIndex != nullptr &&
                                 gNvml.nvmlDeviceGetHandleByIndex(GPU_num, &lDevice) == 0;
        FinishNvmlReading(lHaveHandle, lDevice, lReading);
    }
    // Runs on all paths, also after the reading has shut NVML down, so partial values still reach
    // the caller.
    Store(lReading, GPU_usage, MemoryController, MemoryUsage, Temperature, GPU_freq, MEM_freq,
          FanSpeed, Power);
}

// False means that this lookup cannot be made: the address is malformed or the library lacks the
// call. True means that the outputs are the answer, even when all of them are -1.
bool GPUusageNVIDIAByPciBusId(const std::string& aPciBusId, int& GPU_usage, int& MemoryController,
                              int& MemoryUsage, int& Temperature, int& GPU_freq, int& MEM_freq,
                              int& FanSpeed, int& Power) {
    TNvmlReading lReading;
    // Puts -1 into the outputs now, because two returns below leave before a reading is made.
    Store(lReading, GPU_usage, MemoryController, MemoryUsage, Temperature, GPU_freq, MEM_freq,
          FanSpeed, Power);
    if (!Initialize_NVIDIA_OK)
        GPUusageInitializeNVIDIA();
    // NVML being down says nothing about the address, so this counts as an answer with nothing
    // read.
    if (!Initialize_NVIDIA_OK)
        return true;
    const std::string lBusId = NvmlPciBusId(aPciBusId);
    if (lBusId.empty() || gNvml.nvmlDeviceGetHandleByPciBusId == nullptr)
        return false;
    nvmlDevice_t lDevice = nullptr;
    const bool lHaveHandle = gNvml.nvmlDeviceGetHandleByPciBusId(lBusId.c_str(), &lDevice) == 0;
    FinishNvmlReading(lHaveHandle, lDevice, lReading);
    Store(lReading, GPU_usage, MemoryController, MemoryUsage, Temperature, GPU_freq, MEM_freq,
          FanSpeed, Power);
    return true;
}

// The address is checked before anything is loaded. A failed lookup gives an empty name and leaves
// NVML up, unlike a failed reading.
std::string NVIDIA_DeviceName(const std::string& aPciBusId) {
    const std::string lBusId = NvmlPciBusId(aPciBusId);
    if (lBusId.empty())
        return {};
    if (!Initialize_NVIDIA_OK)
        GPUusageInitializeNVIDIA();
    if (!Initialize_NVIDIA_OK || !gNvml.nvmlDeviceGetHandleByPciBusId || !gNvml.nvmlDeviceGetName)
        return {};
    nvmlDevice_t lDevice = nullptr;
    if (gNvml.nvmlDeviceGetHandleByPciBusId(lBusId.c_str(), &lDevice) != 0)
        return {};
    char lName[kNvmlNameSize] = {};
    if (gNvml.nvmlDeviceGetName(lDevice, lName, sizeof lName) != 0)
        return {};
    // Guarantees an end to the text even if the library filled all 96 bytes.
    lName[kNvmlNameSize - 1] = '\0';
    return lName;
}

namespace {

// Carries no power value; GPUusageAMDByPciBusId copies that itself.
void Store(const TAmdgpuReading& aReading, int& GPU_usage, int& Temperature, int& GPU_freq,
           int& Mem_freq, int& FanSpeed) {
    GPU_usage = aReading.GPU_usage;
    Temperature = aReading.Temperature;
    GPU_freq = aReading.GPU_freq;
    Mem_freq = aReading.Mem_freq;
    FanSpeed = aReading.FanSpeed;
}

// As ADL: a reading with nothing in it shuts the telemetry down, so that the
// next one lists the cards again.
void ShutDownWhenNothingRead(int GPU_usage, int Temperature, int GPU_freq, int Mem_freq,
                             int FanSpeed) {
    if (GPU_usage == -1 && Temperature == -1 && GPU_freq == -1 && Mem_freq == -1 && FanSpeed == -1)
        AMD_Shutdown();
}

// An ADL card by its PCI address, through the first present logical
// adapter at that address: ADL's numbers shift when a card leaves its list,
// the address does not. A card no longer listed reads -1 and leaves ADL up
// for the others; a list that cannot be had reads -1 and shuts ADL down, as
// a reading that failed does. False only for an old ADL without the list.
bool ReadAdlCard(const std::string& aPciBusId, int& GPU_usage, int& Temperature, int& GPU_freq,
                 int& Mem_freq, int& FanSpeed) {
    if (!gAdl.ADL_Adapter_AdapterInfo_Get)
        return false;
    const std::optional<std::vector<TAdlAdapter>> lAdapters = AdlPresentAdapters();
    if (!lAdapters) {
        AMD_Shutdown();
        return true;
    }
    for (const TAdlAdapter& lAdapter : *lAdapters) {
        // A plain text comparison, so aPciBusId must be written exactly as platform::pciAddress
        // writes it, letter case included.
        if (lAdapter.Address != aPciBusId)
            continue;
        if (!ReadAdlAdapter(lAdapter.Index, GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed))
            AMD_Shutdown();
        // A second AMD_Shutdown here is harmless, since the flag is already down. The list holds
        // its own strings, so unloading ADL does not affect it.
        ShutDownWhenNothingRead(GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
        return true;
    }
    // No adapter matched: the outputs keep the values the caller set.
    return true;
}

} // namespace

bool GPUusageAMDByPciBusId(const std::string& aPciBusId, int& GPU_usage, int& Temperature,
                           int& GPU_freq, int& Mem_freq, int& FanSpeed, int& Power) {
    Store(TAmdgpuReading{}, GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
    // ADL readings leave it at that; only the amdgpu path below fills it.
    Power = -1;
    if (!Initialize_AMD_OK)
        GPUusageInitializeAMD();
    if (!Initialize_AMD_OK)
        return true;
    if (aPciBusId.empty())
        return false;
    // Addresses are looked up anew in ADL's list at each reading, so a changed adapter number does
    // no harm.
    if (gAmdSource == TAmdSource::ADL)
        return ReadAdlCard(aPciBusId, GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
    if (gAmdSource != TAmdSource::Amdgpu)
        return false;
    const TAmdgpuReading lReading = gAmdgpu.Read(aPciBusId);
    Store(lReading, GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
    Power = lReading.Power;
    // A card that gave its power draw alone was still read.
    if (Power == -1)
        ShutDownWhenNothingRead(GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
    return true;
}

// GPU_num goes unchanged to whichever source is up: as an adapter index to ADL, or to
// gAmdgpu.Read. The same number need not mean the same card in both.
void GPUusageAMD(uint8_t GPU_num, int& GPU_usage, int& Temperature, int& GPU_freq, int& Mem_freq,
                 int& FanSpeed) {
    GPU_usage = Temperature = GPU_freq = Mem_freq = FanSpeed = -1;
    if (!Initialize_AMD_OK)
        GPUusageInitializeAMD();
    if (Initialize_AMD_OK && gAmdSource == TAmdSource::Amdgpu) {
        Store(gAmdgpu.Read(GPU_num), GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
    } else if (Initialize_AMD_OK &&
               !ReadAdlAdapter(GPU_num, GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed)) {
        AMD_Shutdown();
    }
    // Also reached when the initialisation failed; AMD_Shutdown then returns at once.
    ShutDownWhenNothingRead(GPU_usage, Temperature, GPU_freq, Mem_freq, FanSpeed);
}

// nullopt means that ADL is not the source in use or cannot list its adapters; an empty list means
// that it listed none at a usable address.
std::optional<std::vector<TGpuLibraryCard>> AMD_LibraryCards() {
    if (!Initialize_AMD_OK)
        GPUusageInitializeAMD();
    if (!Initialize_AMD_OK || gAmdSource != TAmdSource::ADL)
        return std::nullopt;
    const std::optional<std::vector<TAdlAdapter>> lAdapters = AdlPresentAdapters();
    if (!lAdapters)
        return std::nullopt;
    std::vector<TGpuLibraryCard> lCards;
    for (const TAdlAdapter& lAdapter : *lAdapters) {
        // One card can show up as several logical adapters. If indexes 0 and 1 both sit at
        // 0000:03:00.0, one card with index 0 is listed, the same adapter ReadAdlCard tries first.
        const bool lListed =
            std::any_of(lCards.begin(), lCards.end(), [&](const TGpuLibraryCard& aCard) {
                return aCard.PciAddress == lAdapter.Address;
            });
        if (!lListed)
            lCards.push_back({lAdapter.Address, lAdapter.Name, lAdapter.Index});
    }
    return lCards;
}

std::optional<std::vector<TGpuLibraryCard>> NVIDIA_LibraryCards() {
    if (!Initialize_NVIDIA_OK)
        GPUusageInitializeNVIDIA();
    if (!Initialize_NVIDIA_OK || !gNvml.nvmlDeviceGetCount || !gNvml.nvmlDeviceGetHandleByIndex ||
        !gNvml.nvmlDeviceGetPciInfo)
        return std::nullopt;
    unsigned int lCount = 0;
    // Asked afresh rather than taken from GPU_count_NVIDIA. The bound shared with ADL keeps a
    // broken count from driving a huge loop.
    if (gNvml.nvmlDeviceGetCount(&lCount) != 0 || lCount > unsigned(kMaxAdlAdapters))
        return std::nullopt;
    std::vector<TGpuLibraryCard> lCards;
    for (unsigned int i = 0; i < lCount; ++i) {
        nvmlDevice_t lDevice = nullptr;
        nvmlPciInfo_t lPci{};
        // A card that does not answer is skipped and the rest are still listed.
        if (gNvml.nvmlDeviceGetHandleByIndex(i, &lDevice) != 0 ||
            gNvml.nvmlDeviceGetPciInfo(lDevice, &lPci) != 0)
            continue;
        TGpuLibraryCard lCard;
        lCard.PciAddress = PciAddressOfNvml(Member(lPci.busId));
        // NVML's number, kept across skipped cards: if card 1 of three fails, the list holds
        // indexes 0 and 2.
        lCard.Index = int(i);
        char lName[kNvmlNameSize] = {};
        // The name is optional: without it the card is listed with the name left unset.
        if (gNvml.nvmlDeviceGetName && gNvml.nvmlDeviceGetName(lDevice, lName, sizeof lName) == 0)
            lCard.Name = Member(lName);
        if (!lCard.PciAddress.empty())
            lCards.push_back(std::move(lCard));
    }
    return lCards;
}

// Does nothing when NVML is down, so it may be called repeatedly. NVML is shut down before its
// code is unloaded, and the missing flag and error text keep their values.
void NVIDIA_Shutdown() {
    if (!Initialize_NVIDIA_OK)
        return;
    Initialize_NVIDIA_OK = false;
    if (gNvml.nvmlShutdown)
        gNvml.nvmlShutdown();
    UnloadNvml();
}

void AMD_Shutdown() {
    if (!Initialize_AMD_OK)
        return;
    Initialize_AMD_OK = false;
    // The source picks the teardown, so it must be read before it is reset to None below.
    if (gAmdSource == TAmdSource::Amdgpu) {
        gAmdgpu.Close();
    } else {
        if (gAdl.ADL_Main_Control_Destroy)
            gAdl.ADL_Main_Control_Destroy();
        UnloadAdl();
    }
    gAmdSource = TAmdSource::None;
}

// Handed to ADL as its allocator. The block is zeroed, a negative size gives null, and a size of
// zero still gives a block of one byte. Blocks come from calloc, so free is what releases them.
void* MyMALLOC(int iSize) {
    if (iSize < 0)
        return nullptr;
    return std::calloc(1, iSize > 0 ? static_cast<std::size_t>(iSize) : 1);
}

// Tries the places in order and returns the first that loads, with aError empty. If all fail,
// aError joins their reasons, as in "a.so: reason; b.so: reason". An empty list gives null and an
// empty text.
void* LoadFirstOf(const std::vector<std::string>& aPlaces, const TLibraryLoad& aLoad,
                  std::string& aError) {
    aError.clear();
    for (const std::string& lPlace : aPlaces) {
        // Fresh for each place, so one failure's text does not carry over into the next.
        std::string lReason;
        if (void* lLibrary = aLoad(lPlace, lReason)) {
            aError.clear();
            return lLibrary;
        }
        // The loader's own text names the file on some systems only.
        if (lReason.find(lPlace) == std::string::npos)
            lReason = lPlace + ": " + lReason;
        aError += (aError.empty() ? "" : "; ") + lReason;
    }
    return nullptr;
}

// The reverse of PciAddressOfNvml: "0000:0a:00.0" becomes "00000000:0A:00.0". An empty result
// means that the text is no PCI address, and the callers then skip the lookup.
std::string NvmlPciBusId(const std::string& aPciAddress) {
    unsigned long lDomain = 0;
    unsigned lBus = 0, lDevice = 0, lFunction = 0;
    int lUsed = 0;
    // %x alone is too lenient: it skips blanks and accepts a sign or a 0x prefix. "0000: 3:00.0"
    // would scan as four numbers over its full length, and only the character check turns it away.
    if (std::sscanf(aPciAddress.c_str(), "%lx:%x:%x.%x%n", &lDomain, &lBus, &lDevice, &lFunction,
                    &lUsed) != 4 ||
        static_cast<std::size_t>(lUsed) != aPciAddress.size() || lDomain > 0xFFFFFFFFul ||
        lBus > 0xFF || lDevice > 0x1F || lFunction > 7 ||
        aPciAddress.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
        return {};
    // The longest result has 16 characters and a closing zero, well within the buffer, because the
    // ranges were checked above.
    char lText[32];
    std::snprintf(lText, sizeof lText, "%08lX:%02X:%02X.%X", lDomain, lBus, lDevice, lFunction);
    return lText;
}
