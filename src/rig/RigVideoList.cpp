// The rig's video adapter inventory: the list built once at start (the
// vendor libraries asked for their cards and names on the telemetry threads,
// for a few seconds at most), without the cards the owner excluded, shown in
// the event log and counted in the journal.
#include "gpu/VideoInventory.h"
#include "rig/Rig.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace {
// All NVIDIA names together may hold up the start this long: loading the
// driver's library on a rig of many cards takes a few seconds.
constexpr int kNvidiaNamesWaitMs = 5000;
} // namespace

bool TRig::VideoListInit() {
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
    // The vendor libraries are asked only beside the system's own display
    // list: Linux reads the bus, and the rules make the cards of a list a
    // test gives, as they do for a library that cannot be loaded. Both are
    // asked at the first question, so that they load side by side.
    TLibraryCardSources lLibraries;
    if (!lDisplay) {
        auto lAnswers = std::make_shared<std::optional<std::pair<TLibraryCards, TLibraryCards>>>();
        const auto lAsk = [this, lAnswers] {
            if (!*lAnswers)
                *lAnswers = LibraryCardsAtStart(kNvidiaNamesWaitMs);
            return **lAnswers;
        };
        lLibraries.Amd = [lAsk] { return lAsk().first; };
        lLibraries.Nvidia = [lAsk] { return lAsk().second; };
    }
    FVideoList = EnumerateVideoDevices(lNvidiaName, FGpuExcludeList, lDisplay, lLibraries);
    return FVideoList.Count() > 0;
}

std::pair<TLibraryCards, TLibraryCards> TRig::LibraryCardsAtStart(int aWaitMs) {
    using TVendor = TGpuReadRequest::TVendor;
    // Shared with the jobs: a listing that outlives the wait writes into it
    // after this call has returned.
    struct TAsked {
        std::shared_ptr<TLibraryCards> Cards = std::make_shared<TLibraryCards>();
        bool Started = false;
    };
    const auto lAsk = [this](TVendor aVendor) {
        TAsked lAsked;
        const std::shared_ptr<TLibraryCards> lCards = lAsked.Cards;
        lAsked.Started = FGpuReader->StartJob(aVendor,
                                              [lCards, aVendor] {
                                                  *lCards = aVendor == TVendor::AMD
                                                                ? AMD_LibraryCards()
                                                                : NVIDIA_LibraryCards();
                                              },
                                              {});
        return lAsked;
    };
    // Both libraries load at once, each on its own thread.
    const TAsked lAmd = lAsk(TVendor::AMD);
    const TAsked lNvidia = lAsk(TVendor::NVIDIA);
    QElapsedTimer lSince;
    lSince.start();
    // A library that does not answer in time is one that cannot say.
    const auto lAnswer = [&](TVendor aVendor, const TAsked& aAsked) -> TLibraryCards {
        const int lLeft = std::max(0, aWaitMs - int(lSince.elapsed()));
        if (!aAsked.Started || !FGpuReader->WaitForJob(aVendor, lLeft))
            return std::nullopt;
        return *aAsked.Cards;
    };
    return {lAnswer(TVendor::AMD, lAmd), lAnswer(TVendor::NVIDIA, lNvidia)};
}

void TRig::LogVideoList() {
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
