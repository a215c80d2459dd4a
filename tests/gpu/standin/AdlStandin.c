/* Stand-in for AMD's ADL library (libatiadlxx.so; atiadlxx.dll on Windows),
 * built by the tests as a real shared library and found by the program's
 * own loader: dlopen through LD_LIBRARY_PATH, or LoadLibrary beside the
 * executable. It exports the ADL names the program uses and answers
 * from a script (see StandinScript.h for the format, the shared globals
 * "delay_ms" and "block", and the call log).
 *
 * Environment: ADL_STANDIN_SCRIPT names the script, ADL_STANDIN_LOG the
 * call log (both optional; no script = no adapters). Windows without them:
 * atiadlxx.dll.script and atiadlxx.dll.calls beside the DLL.
 *
 * Script:
 *   create <status>     ADL_Main_Control_Create returns it (default 0)
 *   count <status>      ADL_Adapter_NumberOfAdapters_Get returns it
 *   adapter <keys>      one card's logical adapters (one unless logical=
 *                       says more); indices count through the lines:
 *     logical=<n>       the card has n logical adapters (default 1), as a
 *                       card has one per display output on real drivers;
 *                       all answer the same
 *     bus=<n> dev=<n> fn=<n>  its PCI bus/device/function numbers as
 *                       ADL_Adapter_AdapterInfo_Get gives them (dev and fn
 *                       default 0; no bus= gives -1, no PCI address)
 *     present=<0|1>     iPresent of its adapters (default 1)
 *     name=<text>       strAdapterName; takes the rest of the line
 *     active=<0|1|err>  ADL_Adapter_Active_Get (default 1)
 *     activity=<engine>/<memory>/<percent>  ADL_Overdrive5_CurrentActivity_Get,
 *                       clocks in 10 kHz
 *     temp=<millidegrees>  ADL_Overdrive5_Temperature_Get, controller 0
 *     fan=<percent>     ADL_Overdrive5_FanSpeed_Get asked for percent
 *     fan_rpm=<rpm>     the same asked for RPM
 *   A query whose key is absent fails with ADL_ERR_NOT_SUPPORTED (-8); an
 *   index without an adapter with ADL_ERR_INVALID_ADL_IDX (-5); a record
 *   whose iSize is wrong with ADL_ERR_INVALID_PARAM (-3); any call before
 *   ADL_Main_Control_Create with ADL_ERR_NOT_INIT (-2).
 *
 * ADL_Adapter_AdapterInfo_Get fills every adapter's AdapterInfo (the ADL
 * SDK's layout, include/adl_structures.h) and fails with
 * ADL_ERR_INVALID_PARAM when the buffer is too small for them all. The
 * script is read at every call: a card whose line goes away has left ADL's
 * list, and the indices of the cards after it shift.
 *
 * ADL_Main_Control_Create also asks the allocation callback for 64 bytes
 * and logs "malloc 64 zeroed" (or "malloc 64 dirty"). */
#include "StandinScript.h"

#define ADL_OK 0
#define ADL_ERR_NOT_INIT -2
#define ADL_ERR_INVALID_PARAM -3
#define ADL_ERR_INVALID_ADL_IDX -5
#define ADL_ERR_NOT_SUPPORTED -8
#define ADL_DL_FANCTRL_SPEED_TYPE_PERCENT 1
#define ADL_DL_FANCTRL_SPEED_TYPE_RPM 2

typedef struct {
    int iSize;
    int iEngineClock;
    int iMemoryClock;
    int iVddc;
    int iActivityPercent;
    int iCurrentPerformanceLevel;
    int iCurrentBusSpeed;
    int iCurrentBusLanes;
    int iMaximumBusLanes;
    int iReserved;
} ADLPMActivity;
typedef struct {
    int iSize;
    int iTemperature;
} ADLTemperature;
typedef struct {
    int iSize;
    int iSpeedType;
    int iFanSpeed;
    int iFlags;
} ADLFanSpeedValue;
/* ADL SDK, include/adl_structures.h; ADL_MAX_PATH 256 (adl_defines.h). */
#define ADL_MAX_PATH 256
typedef struct {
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
} AdapterInfo;
typedef void* (*ADL_MAIN_MALLOC_CALLBACK)(int);

static const char kScript[] = "ADL_STANDIN_SCRIPT";
static const char kLog[] = "ADL_STANDIN_LOG";
static int gCreated;

SD_LOG_LOADING(kLog)

EXPORT int ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK aMalloc, int aConnectedOnly) {
    char lText[SD_TEXT_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "ADL_Main_Control_Create %d", aConnectedOnly);
    if (aMalloc == NULL)
        return ADL_ERR_INVALID_PARAM;
    const unsigned char* lBlock = (const unsigned char*)aMalloc(64);
    int lZeroed = lBlock != NULL;
    for (int i = 0; lBlock != NULL && i < 64; ++i)
        lZeroed = lZeroed && lBlock[i] == 0;
    sd_log(kLog, "malloc 64 %s", lZeroed ? "zeroed" : "dirty");
    /* The program's callback allocates with the C library, as ADL expects. */
    free((void*)lBlock);
    const int lStatus = (int)sd_global(lText, "create", ADL_OK);
    if (lStatus == ADL_OK)
        gCreated = 1;
    return lStatus;
}

EXPORT int ADL_Main_Control_Destroy(void) {
    sd_log(kLog, "ADL_Main_Control_Destroy");
    if (!gCreated)
        return ADL_ERR_NOT_INIT;
    gCreated = 0;
    return ADL_OK;
}

/* The number of logical adapters of a card line. */
static int Logical(const char* aLine) {
    char lValue[SD_LINE_MAX];
    if (!sd_key(aLine, "logical", lValue, sizeof lValue))
        return 1;
    const int n = atoi(lValue);
    return n > 0 ? n : 1;
}

/* The line of the card that owns logical adapter aIndex, and the adapter's
 * place among the card's own. 0 when no card owns it. */
static int AdapterLine(const char* aText, int aIndex, char* aLine, int* aOwn) {
    int lFirst = 0;
    for (int i = 0; aIndex >= 0 && sd_find_line(aText, "adapter", i, aLine); ++i) {
        const int n = Logical(aLine);
        if (aIndex < lFirst + n) {
            if (aOwn != NULL)
                *aOwn = aIndex - lFirst;
            return 1;
        }
        lFirst += n;
    }
    return 0;
}

static int AdapterCount(const char* aText) {
    char lLine[SD_LINE_MAX];
    int lCount = 0;
    for (int i = 0; sd_find_line(aText, "adapter", i, lLine); ++i)
        lCount += Logical(lLine);
    return lCount;
}

EXPORT int ADL_Adapter_NumberOfAdapters_Get(int* aCount) {
    char lText[SD_TEXT_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "ADL_Adapter_NumberOfAdapters_Get");
    if (!gCreated)
        return ADL_ERR_NOT_INIT;
    const int lStatus = (int)sd_global(lText, "count", ADL_OK);
    if (lStatus != ADL_OK)
        return lStatus;
    if (aCount == NULL)
        return ADL_ERR_INVALID_PARAM;
    *aCount = AdapterCount(lText);
    return ADL_OK;
}

EXPORT int ADL_Adapter_AdapterInfo_Get(AdapterInfo* aInfo, int aInputSize) {
    char lText[SD_TEXT_MAX], lLine[SD_LINE_MAX];
    sd_read_script(kScript, lText);
    sd_log(kLog, "ADL_Adapter_AdapterInfo_Get %d", aInputSize);
    if (!gCreated)
        return ADL_ERR_NOT_INIT;
    const int lCount = AdapterCount(lText);
    if (aInfo == NULL || aInputSize < lCount * (int)sizeof(AdapterInfo))
        return ADL_ERR_INVALID_PARAM;
    for (int i = 0; i < lCount; ++i) {
        int lOwn = 0;
        AdapterLine(lText, i, lLine, &lOwn);
        AdapterInfo* lInfo = &aInfo[i];
        memset(lInfo, 0, sizeof *lInfo);
        lInfo->iSize = (int)sizeof(AdapterInfo);
        lInfo->iAdapterIndex = i;
        lInfo->iBusNumber = sd_number(lLine, "bus", -1);
        lInfo->iDeviceNumber = sd_number(lLine, "dev", 0);
        lInfo->iFunctionNumber = sd_number(lLine, "fn", 0);
        lInfo->iVendorID = 1002; /* ADL gives the vendor id in decimal digits */
        lInfo->iPresent = sd_number(lLine, "present", 1);
        if (!sd_key(lLine, "name", lInfo->strAdapterName, ADL_MAX_PATH))
            lInfo->strAdapterName[0] = '\0';
        snprintf(lInfo->strDisplayName, ADL_MAX_PATH, "\\\\.\\DISPLAY%d", i + 1);
        snprintf(lInfo->strUDID, ADL_MAX_PATH, "PCI_VEN_1002&DEV_67DF&bus%d_%d", lInfo->iBusNumber,
                 lOwn);
    }
    return ADL_OK;
}

/* The adapter's value of aKey. Returns the status the query gives. */
static int Query(int aIndex, const char* aKey, char* aValue, int aGate) {
    char lText[SD_TEXT_MAX], lLine[SD_LINE_MAX];
    sd_read_script(kScript, lText);
    if (!gCreated)
        return ADL_ERR_NOT_INIT;
    if (aGate)
        sd_gate(lText);
    if (!AdapterLine(lText, aIndex, lLine, NULL))
        return ADL_ERR_INVALID_ADL_IDX;
    if (!sd_key(lLine, aKey, aValue, SD_LINE_MAX))
        return ADL_ERR_NOT_SUPPORTED;
    return sd_error_of(aValue, ADL_ERR_NOT_SUPPORTED);
}

EXPORT int ADL_Adapter_Active_Get(int aIndex, int* aStatus) {
    char lValue[SD_LINE_MAX] = "";
    sd_log(kLog, "ADL_Adapter_Active_Get %d", aIndex);
    int lResult = Query(aIndex, "active", lValue, 0);
    if (lResult == ADL_ERR_NOT_SUPPORTED && strcmp(lValue, "err") != 0) {
        strcpy(lValue, "1"); /* no key: active */
        lResult = ADL_OK;
    }
    if (lResult != ADL_OK)
        return lResult;
    if (aStatus == NULL)
        return ADL_ERR_INVALID_PARAM;
    *aStatus = atoi(lValue);
    return ADL_OK;
}

EXPORT int ADL_Overdrive5_CurrentActivity_Get(int aIndex, ADLPMActivity* aActivity) {
    char lValue[SD_LINE_MAX];
    sd_log(kLog, "ADL_Overdrive5_CurrentActivity_Get %d", aIndex);
    const int lResult = Query(aIndex, "activity", lValue, 1);
    if (lResult != ADL_OK)
        return lResult;
    if (aActivity == NULL || aActivity->iSize != (int)sizeof(ADLPMActivity))
        return ADL_ERR_INVALID_PARAM;
    const int lSize = aActivity->iSize;
    memset(aActivity, 0, sizeof *aActivity);
    aActivity->iSize = lSize;
    sscanf(lValue, "%d/%d/%d", &aActivity->iEngineClock, &aActivity->iMemoryClock,
           &aActivity->iActivityPercent);
    aActivity->iVddc = 1150;
    aActivity->iCurrentPerformanceLevel = 7;
    return ADL_OK;
}

EXPORT int ADL_Overdrive5_Temperature_Get(int aIndex, int aController, ADLTemperature* aTemp) {
    char lValue[SD_LINE_MAX];
    sd_log(kLog, "ADL_Overdrive5_Temperature_Get %d %d", aIndex, aController);
    const int lResult = Query(aIndex, "temp", lValue, 1);
    if (lResult != ADL_OK)
        return lResult;
    if (aController != 0 || aTemp == NULL || aTemp->iSize != (int)sizeof(ADLTemperature))
        return ADL_ERR_INVALID_PARAM;
    aTemp->iTemperature = atoi(lValue);
    return ADL_OK;
}

EXPORT int ADL_Overdrive5_FanSpeed_Get(int aIndex, int aController, ADLFanSpeedValue* aFan) {
    char lValue[SD_LINE_MAX];
    sd_log(kLog, "ADL_Overdrive5_FanSpeed_Get %d %d type=%d flags=%d", aIndex, aController,
           aFan ? aFan->iSpeedType : -1, aFan ? aFan->iFlags : -1);
    if (aFan == NULL || aController != 0 || aFan->iSize != (int)sizeof(ADLFanSpeedValue))
        return ADL_ERR_INVALID_PARAM;
    const char* lKey = aFan->iSpeedType == ADL_DL_FANCTRL_SPEED_TYPE_RPM ? "fan_rpm" : "fan";
    if (aFan->iSpeedType != ADL_DL_FANCTRL_SPEED_TYPE_PERCENT &&
        aFan->iSpeedType != ADL_DL_FANCTRL_SPEED_TYPE_RPM)
        return ADL_ERR_INVALID_PARAM;
    const int lResult = Query(aIndex, lKey, lValue, 1);
    if (lResult != ADL_OK)
        return lResult;
    aFan->iFanSpeed = atoi(lValue);
    return ADL_OK;
}
