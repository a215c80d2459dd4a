// The window's side of the video adapter inventory: the list built once at
// start, without the cards the owner excluded, shown in the event log and
// counted in the journal.
#include "app/MainUSB.h"
#include "gpu/VideoInventory.h"

#include <QElapsedTimer>

namespace {
// All NVIDIA names together may hold up the start this long: loading the
// driver's library on a rig of many cards takes a few seconds.
constexpr int kNvidiaNamesWaitMs = 5000;
} // namespace

bool TfrmMainUSB::VideoListInit() {
    TNvidiaNameLookup lNvidiaName = FEnv.NvidiaDeviceName;
    QElapsedTimer lSince;
    lSince.start();
    if (!lNvidiaName)
        lNvidiaName = [this, &lSince](const std::string& aPciBusId) {
            const int lLeft = kNvidiaNamesWaitMs - int(lSince.elapsed());
            return lLeft > 0 ? NvidiaNameAtStart(aPciBusId, lLeft) : std::string();
        };
    FGpuExcludeList = ParseGpuExclude(FGPUExclude);
    std::optional<std::vector<platform::TDisplayDevice>> lDisplay;
    if (!FEnv.DisplayDeviceStrings.isEmpty()) {
        lDisplay.emplace();
        for (const QString& lName : FEnv.DisplayDeviceStrings)
            lDisplay->push_back({lName.toStdString(), {}});
    }
    FVideoList = EnumerateVideoDevices(lNvidiaName, FGpuExcludeList, lDisplay);
    return FVideoList.Count() > 0;
}

void TfrmMainUSB::LogVideoList() {
    if (!FEnv.DisplayDeviceStrings.isEmpty())
        AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_DISPLAY_DEVICES: видеокарты заданы "
                                  "тестом, а не системой."),
                   ekError);
    if (FVideoList.Count() > 0) {
        for (const QString& line : VideoListLogLines(FVideoList))
            AddMessage(line, ekInfo);
        MakeLog(loAmdCardsCount, QString::number(FVideoList.AMD_Devices_Count));
        MakeLog(loNvidiaCardsCount, QString::number(FVideoList.Nvidia_Devices_Count));
    }
    for (const TVideoDeviceItem& lItem : FVideoList.ExcludedItems)
        AddMessage(QStringLiteral("Не отслеживается (GPUExclude): %1 %2 %3")
                       .arg(lItem.Product, lItem.ModelName, lItem.PciAddress),
                   ekInfo);
    if (!FGpuExcludeList.Invalid.isEmpty())
        AddMessage(QStringLiteral("GPUExclude: не PCI-адрес (пример: 0000:0c:00.0), пропущено: %1.")
                       .arg(FGpuExcludeList.InvalidText()),
                   ekError);
}
