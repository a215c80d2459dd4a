/* Stand-in for NVIDIA's libnvidia-ml.so.1 (nvml.dll on Windows), built by
 * the tests as a real shared library and found by the program's own loader:
 * dlopen through LD_LIBRARY_PATH, or LoadLibrary beside the executable. It exports the NVML names
 * the program uses and answers from a script (see StandinScript.h for the format, the shared
 * globals "delay_ms" and "block", and the call log).
 *
 * Environment: NVML_STANDIN_SCRIPT names the script, NVML_STANDIN_LOG the
 * call log (both optional; no script = no devices). Windows without them:
 * nvml.dll.script and nvml.dll.calls beside the DLL.
 *
 * Script:
 *   init <status>       nvmlInit_v2 / nvmlInit return it (default 0)
 *   init_block <name>   nvmlInit_v2 / nvmlInit first wait on that named
 *                       POSIX semaphore, as a driver stuck at start-up
 *   count <status>      nvmlDeviceGetCount(_v2) returns it (default 0)
 *   device <keys>       one card, index = order of the device lines:
 *     bus=0000:01:00.0  its PCI address (looked up by
 *                       nvmlDeviceGetHandleByPciBusId_v2 in any of NVML's
 *                       accepted forms)
 *     util=<gpu>/<mem>  nvmlDeviceGetUtilizationRates, percent
 *     mem=<used>/<total>  nvmlDeviceGetMemoryInfo, bytes
 *     temp=<C>          nvmlDeviceGetTemperature, sensor 0 only
 *     clock=<graphics>/<memory>  nvmlDeviceGetClockInfo, MHz
 *     fan=<percent>     nvmlDeviceGetFanSpeed
 *     power=<mW>        nvmlDeviceGetPowerUsage
 *     lost              every call on the card, its lookup included,
 *                       fails with NVML_ERROR_GPU_IS_LOST (15)
 *     name=<text>       nvmlDeviceGetName; takes the rest of the line
 *   nvmlDeviceGetPciInfo_v3 gives a card's bus= in nvmlPciInfo_t (NVIDIA's
 *   nvml.h layout), busId as NVML writes it ("00000000:01:00.0"); a card
 *   without bus= fails it with NVML_ERROR_NOT_SUPPORTED. The script is read
 *   at every call: a card whose line goes away is gone from NVML.
 *   A query whose key is absent fails with NVML_ERROR_NOT_SUPPORTED (3).
 *   Before nvmlInit (and after the matching nvmlShutdown) every call fails
 *   with NVML_ERROR_UNINITIALIZED (1), as the real library does.
 *
 * Variants (compile definitions): NVML_STANDIN_LEGACY exports only the
 * unversioned names of old drivers (no _v2 entry points);
 * NVML_STANDIN_WITHOUT_POWER lacks nvmlDeviceGetPowerUsage. The legacy
 * variant has no nvmlDeviceGetPciInfo_v3 either. */
#include "StandinScript.h"

#include <stdint.h>

#define NVML_SUCCESS 0
#define NVML_ERROR_UNINITIALIZED 1
#define NVML_ERROR_INVALID_ARGUMENT 2
#define NVML_ERROR_NOT_SUPPORTED 3
#define NVML_ERROR_INSUFFICIENT_SIZE 7
#define NVML_ERROR_NOT_FOUND 6
#define NVML_ERROR_GPU_IS_LOST 15

typedef struct nvmlDevice_st* nvmlDevice_t;
typedef struct {
    unsigned int gpu;
    unsigned int memory;
} nvmlUtilization_t;
/* nvml.h: NVML_DEVICE_PCI_BUS_ID_BUFFER_V2_SIZE 16, _BUFFER_SIZE 32. */
typedef struct {
    char busIdLegacy[16];
    unsigned int domain;
    unsigned int bus;
    unsigned int device;
    unsigned int pciDeviceId;
    unsigned int pciSubSystemId;
    char busId[32];
} nvmlPciInfo_t;
typedef struct {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
} nvmlMemory_t;

static const char kScript[] = "NVML_STANDIN_SCRIPT";
static const char kLog[] = "NVML_STANDIN_LOG";
static const uintptr_t kHandleBase = 0x5000;
static int gInitCount; /* lost with the library, as NVML's own state is */

SD_LOG_LOADING(kLog)

static int Init(const char* aName) {
    char lText[SD_TEXT_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "%s", aName);
    char lBlock[SD_LINE_MAX];
    if (sd_find_line(lText, "init_block", -1, lBlock))
        sd_wait_named(lBlock + strlen("init_block "));
    const int lStatus = (int)sd_global(lText, "init", 0);
    if (lStatus == NVML_SUCCESS)
        ++gInitCount;
    return lStatus;
}

static int Count(const char* aName, unsigned int* aCount) {
    char lText[SD_TEXT_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "%s", aName);
    if (gInitCount == 0)
        return NVML_ERROR_UNINITIALIZED;
    const int lStatus = (int)sd_global(lText, "count", 0);
    if (lStatus != NVML_SUCCESS)
        return lStatus;
    if (aCount == NULL)
        return NVML_ERROR_INVALID_ARGUMENT;
    *aCount = (unsigned)sd_count_lines(lText, "device");
    return NVML_SUCCESS;
}

static int ByIndex(const char* aName, unsigned int aIndex, nvmlDevice_t* aDevice) {
    char lText[SD_TEXT_MAX], lLine[SD_LINE_MAX], lValue[SD_LINE_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "%s %u", aName, aIndex);
    if (gInitCount == 0)
        return NVML_ERROR_UNINITIALIZED;
    if (aDevice == NULL || !sd_find_line(lText, "device", (int)aIndex, lLine))
        return NVML_ERROR_INVALID_ARGUMENT;
    if (sd_key(lLine, "lost", lValue, sizeof lValue))
        return NVML_ERROR_GPU_IS_LOST;
    *aDevice = (nvmlDevice_t)(kHandleBase + aIndex);
    return NVML_SUCCESS;
}

/* NVML's accepted forms: domain:bus:device.function, domain:bus:device,
 * bus:device.function; hex. */
static int ParseBusId(const char* aText, unsigned* aDomain, unsigned* aBus, unsigned* aDev,
                      unsigned* aFn) {
    int lUsed = 0;
    *aFn = 0;
    if (sscanf(aText, "%x:%x:%x.%x%n", aDomain, aBus, aDev, aFn, &lUsed) == 4 &&
        aText[lUsed] == '\0')
        return 1;
    if (sscanf(aText, "%x:%x:%x%n", aDomain, aBus, aDev, &lUsed) == 3 && aText[lUsed] == '\0')
        return 1;
    *aDomain = 0;
    return sscanf(aText, "%x:%x.%x%n", aBus, aDev, aFn, &lUsed) == 3 && aText[lUsed] == '\0';
}

static int ByBusId(const char* aName, const char* aBusId, nvmlDevice_t* aDevice) {
    char lText[SD_TEXT_MAX], lLine[SD_LINE_MAX], lValue[SD_LINE_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "%s %s", aName, aBusId ? aBusId : "(null)");
    if (gInitCount == 0)
        return NVML_ERROR_UNINITIALIZED;
    unsigned lWant[4], lHave[4];
    if (aBusId == NULL || aDevice == NULL ||
        !ParseBusId(aBusId, &lWant[0], &lWant[1], &lWant[2], &lWant[3]))
        return NVML_ERROR_INVALID_ARGUMENT;
    for (int i = 0; sd_find_line(lText, "device", i, lLine); ++i) {
        if (!sd_key(lLine, "bus", lValue, sizeof lValue) ||
            !ParseBusId(lValue, &lHave[0], &lHave[1], &lHave[2], &lHave[3]) ||
            memcmp(lWant, lHave, sizeof lWant) != 0)
            continue;
        if (sd_key(lLine, "lost", lValue, sizeof lValue))
            return NVML_ERROR_GPU_IS_LOST;
        *aDevice = (nvmlDevice_t)(kHandleBase + (uintptr_t)i);
        return NVML_SUCCESS;
    }
    return NVML_ERROR_NOT_FOUND;
}

/* The device line of a handle and the value of one key of it. Returns the
 * status the query gives; on success aValue holds the key's text. */
static int Query(const char* aName, nvmlDevice_t aDevice, const char* aKey, char* aValue,
                 const char* aArgs) {
    char lText[SD_TEXT_MAX], lLine[SD_LINE_MAX];
    sd_read_script(kScript, lText);
    const uintptr_t lIndex = (uintptr_t)aDevice - kHandleBase;
    sd_log(kLog, "%s %d%s", aName, (int)lIndex, aArgs);
    if (gInitCount == 0)
        return NVML_ERROR_UNINITIALIZED;
    sd_gate(lText);
    if ((uintptr_t)aDevice < kHandleBase || !sd_find_line(lText, "device", (int)lIndex, lLine))
        return NVML_ERROR_INVALID_ARGUMENT;
    if (sd_key(lLine, "lost", aValue, SD_LINE_MAX))
        return NVML_ERROR_GPU_IS_LOST;
    if (!sd_key(lLine, aKey, aValue, SD_LINE_MAX))
        return NVML_ERROR_NOT_SUPPORTED;
    return sd_error_of(aValue, NVML_ERROR_NOT_SUPPORTED);
}

static int UnsignedQuery(const char* aName, nvmlDevice_t aDevice, const char* aKey, int aPart,
                         unsigned int* aOut, const char* aArgs) {
    char lValue[SD_LINE_MAX];
    const int lStatus = Query(aName, aDevice, aKey, lValue, aArgs);
    if (lStatus != NVML_SUCCESS)
        return lStatus;
    if (aOut == NULL)
        return NVML_ERROR_INVALID_ARGUMENT;
    unsigned long long lParts[2] = {0, 0};
    sscanf(lValue, "%llu/%llu", &lParts[0], &lParts[1]);
    *aOut = (unsigned)lParts[aPart];
    return NVML_SUCCESS;
}

#ifndef NVML_STANDIN_LEGACY
EXPORT int nvmlInit_v2(void) {
    return Init("nvmlInit_v2");
}
EXPORT int nvmlDeviceGetCount_v2(unsigned int* aCount) {
    return Count("nvmlDeviceGetCount_v2", aCount);
}
EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned int aIndex, nvmlDevice_t* aDevice) {
    return ByIndex("nvmlDeviceGetHandleByIndex_v2", aIndex, aDevice);
}
EXPORT int nvmlDeviceGetHandleByPciBusId_v2(const char* aBusId, nvmlDevice_t* aDevice) {
    return ByBusId("nvmlDeviceGetHandleByPciBusId_v2", aBusId, aDevice);
}
EXPORT int nvmlDeviceGetPciInfo_v3(nvmlDevice_t aDevice, nvmlPciInfo_t* aPci) {
    char lValue[SD_LINE_MAX];
    const int lStatus = Query("nvmlDeviceGetPciInfo_v3", aDevice, "bus", lValue, "");
    if (lStatus != NVML_SUCCESS)
        return lStatus;
    unsigned lDomain = 0, lBus = 0, lDev = 0, lFn = 0;
    if (aPci == NULL || !ParseBusId(lValue, &lDomain, &lBus, &lDev, &lFn))
        return NVML_ERROR_INVALID_ARGUMENT;
    memset(aPci, 0, sizeof *aPci);
    aPci->domain = lDomain;
    aPci->bus = lBus;
    aPci->device = lDev;
    aPci->pciDeviceId = 0x1C0310DE;
    snprintf(aPci->busIdLegacy, sizeof aPci->busIdLegacy, "%04X:%02X:%02X.%X", lDomain, lBus, lDev,
             lFn);
    snprintf(aPci->busId, sizeof aPci->busId, "%08X:%02X:%02X.%X", lDomain, lBus, lDev, lFn);
    return NVML_SUCCESS;
}
#endif

EXPORT int nvmlInit(void) {
    return Init("nvmlInit");
}
EXPORT int nvmlDeviceGetCount(unsigned int* aCount) {
    return Count("nvmlDeviceGetCount", aCount);
}
EXPORT int nvmlDeviceGetHandleByIndex(unsigned int aIndex, nvmlDevice_t* aDevice) {
    return ByIndex("nvmlDeviceGetHandleByIndex", aIndex, aDevice);
}
EXPORT int nvmlDeviceGetHandleByPciBusId(const char* aBusId, nvmlDevice_t* aDevice) {
    return ByBusId("nvmlDeviceGetHandleByPciBusId", aBusId, aDevice);
}

EXPORT int nvmlShutdown(void) {
    sd_log(kLog, "nvmlShutdown");
    if (gInitCount == 0)
        return NVML_ERROR_UNINITIALIZED;
    --gInitCount;
    return NVML_SUCCESS;
}

EXPORT int nvmlDeviceGetUtilizationRates(nvmlDevice_t aDevice, nvmlUtilization_t* aUtil) {
    char lValue[SD_LINE_MAX];
    const int lStatus = Query("nvmlDeviceGetUtilizationRates", aDevice, "util", lValue, "");
    if (lStatus != NVML_SUCCESS)
        return lStatus;
    if (aUtil == NULL)
        return NVML_ERROR_INVALID_ARGUMENT;
    aUtil->gpu = aUtil->memory = 0;
    sscanf(lValue, "%u/%u", &aUtil->gpu, &aUtil->memory);
    return NVML_SUCCESS;
}

EXPORT int nvmlDeviceGetMemoryInfo(nvmlDevice_t aDevice, nvmlMemory_t* aMemory) {
    char lValue[SD_LINE_MAX];
    const int lStatus = Query("nvmlDeviceGetMemoryInfo", aDevice, "mem", lValue, "");
    if (lStatus != NVML_SUCCESS)
        return lStatus;
    if (aMemory == NULL)
        return NVML_ERROR_INVALID_ARGUMENT;
    aMemory->used = aMemory->total = 0;
    sscanf(lValue, "%llu/%llu", &aMemory->used, &aMemory->total);
    aMemory->free = aMemory->total - aMemory->used;
    return NVML_SUCCESS;
}

EXPORT int nvmlDeviceGetTemperature(nvmlDevice_t aDevice, int aSensor, unsigned int* aTemp) {
    char lArgs[32];
    snprintf(lArgs, sizeof lArgs, " %d", aSensor);
    if (aSensor != 0) {
        sd_log(kLog, "nvmlDeviceGetTemperature %d%s", (int)((uintptr_t)aDevice - kHandleBase),
               lArgs);
        return NVML_ERROR_INVALID_ARGUMENT;
    }
    return UnsignedQuery("nvmlDeviceGetTemperature", aDevice, "temp", 0, aTemp, lArgs);
}

EXPORT int nvmlDeviceGetClockInfo(nvmlDevice_t aDevice, int aType, unsigned int* aClock) {
    char lArgs[32];
    snprintf(lArgs, sizeof lArgs, " %d", aType);
    /* 0 graphics, 1 SM, 2 memory, 3 video */
    if (aType != 0 && aType != 2) {
        sd_log(kLog, "nvmlDeviceGetClockInfo %d%s", (int)((uintptr_t)aDevice - kHandleBase), lArgs);
        return NVML_ERROR_NOT_SUPPORTED;
    }
    return UnsignedQuery("nvmlDeviceGetClockInfo", aDevice, "clock", aType == 0 ? 0 : 1, aClock,
                         lArgs);
}

EXPORT int nvmlDeviceGetFanSpeed(nvmlDevice_t aDevice, unsigned int* aSpeed) {
    return UnsignedQuery("nvmlDeviceGetFanSpeed", aDevice, "fan", 0, aSpeed, "");
}

#ifndef NVML_STANDIN_WITHOUT_POWER
EXPORT int nvmlDeviceGetPowerUsage(nvmlDevice_t aDevice, unsigned int* aPower) {
    return UnsignedQuery("nvmlDeviceGetPowerUsage", aDevice, "power", 0, aPower, "");
}
#endif

EXPORT int nvmlDeviceGetName(nvmlDevice_t aDevice, char* aName, unsigned int aLength) {
    char lValue[SD_LINE_MAX];
    const int lStatus = Query("nvmlDeviceGetName", aDevice, "name", lValue, "");
    if (lStatus != NVML_SUCCESS)
        return lStatus;
    if (aName == NULL)
        return NVML_ERROR_INVALID_ARGUMENT;
    if (strlen(lValue) + 1 > aLength)
        return NVML_ERROR_INSUFFICIENT_SIZE;
    memcpy(aName, lValue, strlen(lValue) + 1);
    return NVML_SUCCESS;
}
