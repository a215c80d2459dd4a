// Cost of one heartbeat command (TUSBDeviceItem constructed, SendComand(0, 0,
// 180), destroyed) against the bare libusb cycle for the same request (scan
// busses and devices, open, configure, claim, transfer, release, close), on
// one emulated bus with the watchdog and 1 or 8 other devices.
//
// Prints CPU time of the whole process (the emulation answers ioctls on a
// thread of its own, so both sides pay for it alike) and user-space
// instructions from perf_event_open when the kernel allows it; otherwise CPU
// time only. Goal: the heartbeat costs at most 1.5 times the bare cycle.
// (valgrind --tool=callgrind gives comparable instruction counts where perf
// events are not available.)
//
// Runs itself under umockdev-wrapper when started without it.

#include "device/EmulatedWatchdog.h"
#include "device/ULibUSBWrap.h"

#include <usb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using testsupport::TEmulatedWatchdog;

namespace {

// Bare cycle and heartbeat alternate in blocks; the cheapest block of each
// counts, which keeps other load on the machine out of the ratio.
constexpr int kBlocks = 7;
constexpr int kRounds = 50;

// Counts user-space instructions of this process and of the threads it
// starts afterwards (the emulation's worker among them).
class TInstructionCounter {
  public:
    TInstructionCounter() {
        perf_event_attr lAttr{};
        lAttr.type = PERF_TYPE_HARDWARE;
        lAttr.size = sizeof lAttr;
        lAttr.config = PERF_COUNT_HW_INSTRUCTIONS;
        lAttr.exclude_kernel = 1;
        lAttr.exclude_hv = 1;
        lAttr.inherit = 1;
        FFd = static_cast<int>(syscall(SYS_perf_event_open, &lAttr, 0, -1, -1, 0));
    }
    ~TInstructionCounter() {
        if (FFd >= 0)
            close(FFd);
    }
    bool Available() const { return FFd >= 0; }
    long long Read() const {
        long long lValue = 0;
        if (FFd < 0 || read(FFd, &lValue, sizeof lValue) != sizeof lValue)
            return 0;
        return lValue;
    }

  private:
    int FFd = -1;
};

double CpuSeconds() {
    timespec lNow{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &lNow);
    return static_cast<double>(lNow.tv_sec) + lNow.tv_nsec / 1e9;
}

bool BareCycle() {
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* lBus = usb_get_busses(); lBus != nullptr; lBus = lBus->next) {
        for (struct usb_device* lDev = lBus->devices; lDev != nullptr; lDev = lDev->next) {
            if (lDev->descriptor.idVendor != TEmulatedWatchdog::kVid ||
                lDev->descriptor.idProduct != TEmulatedWatchdog::kPid)
                continue;
            usb_dev_handle* lHandle = usb_open(lDev);
            bool lSent = usb_set_configuration(lHandle, 1) == 0 &&
                         usb_claim_interface(lHandle, 0) == 0 &&
                         usb_control_msg(lHandle, 0x40, 18, 0, 180, nullptr, 0, 5000) == 0;
            usb_release_interface(lHandle, 0);
            usb_close(lHandle);
            return lSent;
        }
    }
    return false;
}

bool HeartbeatTick() {
    TUSBDeviceItem lItem(QStringLiteral("0x16c0"), QStringLiteral("0x03e8"));
    return lItem.SendComand(0, 0, 180);
}

struct TCost {
    double CpuMicros = 0;
    double Instructions = 0;
};

TCost Cheaper(const TCost& aA, const TCost& aB) {
    return {std::min(aA.CpuMicros, aB.CpuMicros), std::min(aA.Instructions, aB.Instructions)};
}

template <typename F> TCost Measure(const TInstructionCounter& aCounter, F aCommand) {
    const double lCpu = CpuSeconds();
    const long long lInstr = aCounter.Read();
    for (int i = 0; i < kRounds; ++i) {
        if (!aCommand()) {
            std::fprintf(stderr, "command failed\n");
            std::exit(1);
        }
    }
    return {(CpuSeconds() - lCpu) * 1e6 / kRounds,
            static_cast<double>(aCounter.Read() - lInstr) / kRounds};
}

void Run(const TInstructionCounter& aCounter, int aOthers) {
    TEmulatedWatchdog lBus;
    // Foreign devices on both sides of the watchdog in the scan.
    for (int i = 0; i < aOthers; ++i) {
        if (i == aOthers / 2)
            lBus.AddDevice();
        lBus.AddDevice(0x046d, static_cast<uint16_t>(0xc000 + i), "Other", "Maker");
    }
    if (aOthers < 2)
        lBus.AddDevice();

    usb_init();
    Measure(aCounter, BareCycle); // warm-up: the library's lists settle
    Measure(aCounter, HeartbeatTick);
    TCost lBare{1e30, 1e30};
    TCost lTick{1e30, 1e30};
    for (int i = 0; i < kBlocks; ++i) {
        lBare = Cheaper(lBare, Measure(aCounter, BareCycle));
        lTick = Cheaper(lTick, Measure(aCounter, HeartbeatTick));
    }

    std::printf("watchdog + %d other device(s), best of %d blocks of %d rounds\n", aOthers, kBlocks,
                kRounds);
    std::printf("  bare libusb cycle : %8.1f us CPU", lBare.CpuMicros);
    if (aCounter.Available())
        std::printf(", %10.0f instructions", lBare.Instructions);
    std::printf("\n  heartbeat command : %8.1f us CPU", lTick.CpuMicros);
    if (aCounter.Available())
        std::printf(", %10.0f instructions", lTick.Instructions);
    std::printf("\n  ratio             : %8.2f CPU", lTick.CpuMicros / lBare.CpuMicros);
    if (aCounter.Available())
        std::printf(", %10.2f instructions", lTick.Instructions / lBare.Instructions);
    std::printf("   (goal <= 1.50)\n");
}

} // namespace

int main(int, char** argv) {
    TEmulatedWatchdog::RestartUnderWrapper(argv);
    const TInstructionCounter lCounter; // before the emulation starts its thread
    if (!lCounter.Available())
        std::printf("perf events unavailable (%s): CPU time only\n", std::strerror(errno));
    Run(lCounter, 1);
    Run(lCounter, 8);
    return 0;
}
