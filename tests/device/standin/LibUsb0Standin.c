/* A stand-in libusb0.dll: libusb-win32's libusb-0.1 interface over watchdogs
 * that a script describes, for the Windows program under Wine. It lies
 * beside the executable under test, so the program's own loader finds it.
 *
 * Its files lie beside it too:
 *   libusb0-standin.txt   the script, read again on every bus scan and call
 *   libusb0-standin.log   the record, one line per call, appended
 *
 * Script lines ('#' starts a comment):
 *   bus <dirname>                   the bus's name (default "bus-0")
 *   device key=value ...            one device on the bus, in list order:
 *     vid=16c0 pid=03e8             ids in hexadecimal (these by default)
 *     file=<name>                   its file name (default libusb-win32's
 *                                   "\\.\libusb0-000N--0x<vid>-0x<pid>");
 *                                   one of 512 bytes or more fills the field
 *                                   with no end, as a damaged library might
 *     manufacturer=, product=, serial=   its strings (default "Vartek",
 *                                   "WatchDog", none); empty: no string
 *   fail <call> [<result>]          every such call fails with <result>
 *                                   (default -5): open (no handle),
 *                                   get_string, set_configuration,
 *                                   claim_interface, control_msg
 * No device line: the watchdog is unplugged. A test rewrites the script to
 * plug it in again.
 *
 * Record lines: "<ms> <call> <arguments> = <result>", ms from
 * GetTickCount64, e.g.
 *   1234567 control type=0x40 request=18 value=0 index=180 size=0 timeout=5000 = 0
 *
 * Built with LIBUSB0_STANDIN_WITHOUT_CONTROL_MSG it lacks usb_control_msg,
 * as an incomplete or foreign libusb0.dll would. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __declspec(dllexport)
#define PATH_FIELD 512
#define MAX_DEVICES 8
#define SCRIPT_MAX 16384
#define LINE_MAX_ 1024

#pragma pack(push, 1)
struct usb_device_descriptor {
    unsigned char bLength, bDescriptorType;
    unsigned short bcdUSB;
    unsigned char bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
    unsigned short idVendor, idProduct, bcdDevice;
    unsigned char iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
};
struct usb_bus;
struct usb_device {
    struct usb_device *next, *prev;
    char filename[PATH_FIELD];
    struct usb_bus* bus;
    struct usb_device_descriptor descriptor;
    void* config;
    void* dev;
    unsigned char devnum, num_children;
    struct usb_device** children;
};
struct usb_bus {
    struct usb_bus *next, *prev;
    char dirname[PATH_FIELD];
    struct usb_device* devices;
    unsigned long location;
    struct usb_device* root_dev;
};
#pragma pack(pop)

/* The offsets libusb-win32's header gives on 64-bit Windows. */
_Static_assert(sizeof(struct usb_device) == 580, "usb_device layout");
_Static_assert(sizeof(struct usb_bus) == 548, "usb_bus layout");

typedef struct {
    struct usb_device* device;
    int slot;
} usb_dev_handle;

typedef struct {
    char manufacturer[128], product[128], serial[128];
} strings_t;

static struct usb_bus g_bus;
static struct usb_device g_devices[MAX_DEVICES];
static strings_t g_strings[MAX_DEVICES];
static char g_error[256] = "";
static char g_folder[MAX_PATH] = "";

static const char* folder(void) {
    if (g_folder[0] == '\0') {
        HMODULE self = NULL;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCSTR)&folder, &self);
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
        while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/')
            --length;
        path[length] = '\0';
        strcpy(g_folder, path);
    }
    return g_folder;
}

static void record(const char* format, ...) {
    char line[LINE_MAX_];
    int length = snprintf(line, sizeof line, "%llu ", (unsigned long long)GetTickCount64());
    va_list args;
    va_start(args, format);
    length += vsnprintf(line + length, sizeof line - (size_t)length - 2, format, args);
    va_end(args);
    if (length > (int)sizeof line - 2)
        length = (int)sizeof line - 2;
    line[length++] = '\n';
    char path[MAX_PATH + 32];
    snprintf(path, sizeof path, "%slibusb0-standin.log", folder());
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)length, &written, NULL);
    CloseHandle(file);
}

static void read_script(char* text) {
    text[0] = '\0';
    char path[MAX_PATH + 32];
    snprintf(path, sizeof path, "%slibusb0-standin.txt", folder());
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return;
    const size_t got = fread(text, 1, SCRIPT_MAX - 1, file);
    text[got] = '\0';
    fclose(file);
}

/* Moves to the next line that starts with the word kind and copies it. */
static int next_line(const char** cursor, const char* kind, char* line) {
    while (**cursor != '\0') {
        const char* end = strchr(*cursor, '\n');
        size_t length = end != NULL ? (size_t)(end - *cursor) : strlen(*cursor);
        const char* start = *cursor;
        *cursor = end != NULL ? end + 1 : start + length;
        if (length >= LINE_MAX_)
            length = LINE_MAX_ - 1;
        memcpy(line, start, length);
        line[length] = '\0';
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' '))
            line[--length] = '\0';
        const size_t word = strlen(kind);
        if (strncmp(line, kind, word) == 0 && (line[word] == ' ' || line[word] == '\0'))
            return 1;
    }
    return 0;
}

/* The value of key=... in a device line, copied into value (at most size
 * bytes, no end when it fills them); 0 when the key is absent. */
static int value_of(const char* line, const char* key, char* value, size_t size) {
    char pattern[64];
    snprintf(pattern, sizeof pattern, " %s=", key);
    const char* at = strstr(line, pattern);
    if (at == NULL)
        return 0;
    at += strlen(pattern);
    size_t length = strcspn(at, " ");
    memset(value, 0, size);
    memcpy(value, at, length < size ? length : size);
    return 1;
}

/* The result "fail <call> [n]" asks for, or 0 when the call is to succeed. */
static int failure(const char* call) {
    static char text[SCRIPT_MAX];
    read_script(text);
    const char* cursor = text;
    char line[LINE_MAX_];
    while (next_line(&cursor, "fail", line)) {
        char name[64] = "";
        int result = -5;
        if (sscanf(line, "fail %63s %d", name, &result) >= 1 && strcmp(name, call) == 0) {
            snprintf(g_error, sizeof g_error, "stand-in: %s failed", call);
            return result;
        }
    }
    return 0;
}

static unsigned short hex_of(const char* line, const char* key, unsigned short fallback) {
    char value[16];
    if (!value_of(line, key, value, sizeof value - 1))
        return fallback;
    return (unsigned short)strtoul(value, NULL, 16);
}

static void text_of(const char* line, const char* key, char* out, size_t size,
                    const char* fallback) {
    if (!value_of(line, key, out, size - 1))
        snprintf(out, size, "%s", fallback);
    out[size - 1] = '\0';
}

EXPORT void usb_init(void) {}

EXPORT void usb_set_debug(int level) {
    (void)level;
}

EXPORT int usb_find_busses(void) {
    return 0;
}

EXPORT int usb_find_devices(void) {
    static char text[SCRIPT_MAX];
    read_script(text);
    memset(&g_bus, 0, sizeof g_bus);
    memset(g_devices, 0, sizeof g_devices);
    const char* cursor = text;
    char line[LINE_MAX_];
    strcpy(g_bus.dirname, "bus-0");
    if (next_line(&cursor, "bus", line) && strlen(line) > 4) {
        memset(g_bus.dirname, 0, PATH_FIELD);
        memcpy(g_bus.dirname, line + 4,
               strlen(line + 4) < PATH_FIELD ? strlen(line + 4) : PATH_FIELD);
    }
    cursor = text;
    int count = 0;
    while (count < MAX_DEVICES && next_line(&cursor, "device", line)) {
        struct usb_device* dev = &g_devices[count];
        struct usb_device_descriptor* d = &dev->descriptor;
        d->bLength = 18;
        d->bDescriptorType = 1;
        d->bcdUSB = 0x0110;
        d->bDeviceClass = 0xff;
        d->bMaxPacketSize0 = 8;
        d->idVendor = hex_of(line, "vid", 0x16c0);
        d->idProduct = hex_of(line, "pid", 0x03e8);
        d->bNumConfigurations = 1;
        if (!value_of(line, "file", dev->filename, PATH_FIELD))
            snprintf(dev->filename, PATH_FIELD, "\\\\.\\libusb0-%04d--0x%04x-0x%04x", count + 1,
                     d->idVendor, d->idProduct);
        strings_t* s = &g_strings[count];
        text_of(line, "manufacturer", s->manufacturer, sizeof s->manufacturer, "Vartek");
        text_of(line, "product", s->product, sizeof s->product, "WatchDog");
        text_of(line, "serial", s->serial, sizeof s->serial, "");
        d->iManufacturer = s->manufacturer[0] != '\0' ? 1 : 0;
        d->iProduct = s->product[0] != '\0' ? 2 : 0;
        d->iSerialNumber = s->serial[0] != '\0' ? 3 : 0;
        dev->bus = &g_bus;
        dev->devnum = (unsigned char)(count + 1);
        if (count > 0) {
            dev->prev = &g_devices[count - 1];
            g_devices[count - 1].next = dev;
        }
        ++count;
    }
    g_bus.devices = count > 0 ? &g_devices[0] : NULL;
    record("scan = %d", count);
    return count;
}

EXPORT struct usb_bus* usb_get_busses(void) {
    return &g_bus;
}

EXPORT usb_dev_handle* usb_open(struct usb_device* dev) {
    const int slot = (int)(dev - g_devices);
    if (failure("open") != 0) {
        record("open %d = null", slot);
        return NULL;
    }
    usb_dev_handle* handle = (usb_dev_handle*)malloc(sizeof *handle);
    handle->device = dev;
    handle->slot = slot;
    record("open %d = ok", slot);
    return handle;
}

EXPORT int usb_close(usb_dev_handle* handle) {
    if (handle == NULL)
        return -22;
    record("close %d = 0", handle->slot);
    free(handle);
    return 0;
}

EXPORT int usb_get_string(usb_dev_handle* handle, int index, int langid, char* buf, size_t buflen) {
    int result = failure("get_string");
    if (result == 0) {
        unsigned char desc[255];
        int length = 0;
        if (index == 0) {
            desc[2] = 0x09;
            desc[3] = 0x04;
            length = 4;
        } else {
            const strings_t* s = &g_strings[handle->slot];
            const char* text = index == 1 ? s->manufacturer : index == 2 ? s->product : s->serial;
            length = 2;
            for (const char* c = text; *c != '\0' && length + 2 <= (int)sizeof desc; ++c) {
                desc[length++] = (unsigned char)*c;
                desc[length++] = 0;
            }
        }
        desc[0] = (unsigned char)length;
        desc[1] = 3;
        result = length < (int)buflen ? length : (int)buflen;
        memcpy(buf, desc, (size_t)result);
    }
    record("get_string %d index=%d langid=0x%04x = %d", handle->slot, index, langid, result);
    return result;
}

EXPORT int usb_get_string_simple(usb_dev_handle* handle, int index, char* buf, size_t buflen) {
    (void)handle;
    (void)index;
    if (buflen > 0)
        buf[0] = '\0';
    return 0;
}

EXPORT int usb_set_configuration(usb_dev_handle* handle, int configuration) {
    const int result = failure("set_configuration");
    record("set_configuration %d %d = %d", handle->slot, configuration, result);
    return result;
}

EXPORT int usb_claim_interface(usb_dev_handle* handle, int number) {
    const int result = failure("claim_interface");
    record("claim_interface %d %d = %d", handle->slot, number, result);
    return result;
}

EXPORT int usb_release_interface(usb_dev_handle* handle, int number) {
    record("release_interface %d %d = 0", handle->slot, number);
    return 0;
}

#ifndef LIBUSB0_STANDIN_WITHOUT_CONTROL_MSG
EXPORT int usb_control_msg(usb_dev_handle* handle, int requesttype, int request, int value,
                           int index, char* bytes, int size, int timeout) {
    (void)bytes;
    const int result = failure("control_msg");
    record("control %d type=0x%02x request=%d value=%d index=%d size=%d timeout=%d = %d",
           handle->slot, requesttype, request, value, index, size, timeout, result);
    return result;
}
#endif

EXPORT char* usb_strerror(void) {
    return g_error;
}
