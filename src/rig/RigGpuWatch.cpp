// The GPU load and temperature watch as the rig runs it: the vendor
// libraries loaded at start, the excluded cards, the start delay, and the
// passes. A pass starts its readings on the telemetry threads (one per
// vendor library) and is judged when they come back, so no driver call ever
// holds up the heartbeat, and a stuck library holds up only its own cards.
#include "checks/GpuWatchReader.h"
#include "gpu/ProcessorUsage.h"
#include "rig/Rig.h"

#include <QLocale>

#include <algorithm>
#include <memory>

namespace {

using TVendor = TGpuReadRequest::TVendor;

QString VendorName(TVendor aVendor) {
    return aVendor == TVendor::AMD ? cProductAMD : cProductNVIDIA;
}

// A library that did not load at start although a ticked check needs it
// for the rig's cards: that check finds such cards down when the library
// loads but fails, and cannot judge them when it cannot be loaded at all.
QString MissingTelemetryLine(TVendor aVendor, const TVideoDevicesColl& aList,
                             const TGpuWatchSections& aTicked) {
    const bool lAmd = aVendor == TVendor::AMD;
    const bool lLoaded = lAmd ? Initialize_AMD_OK.load() : Initialize_NVIDIA_OK.load();
    const int lCards = lAmd ? aList.AMD_Devices_Count : aList.Nvidia_Devices_Count;
    const bool lNeeded = (lAmd ? aTicked.AMD : aTicked.NVIDIA) || aTicked.Temperature;
    if (lLoaded || lCards == 0 || !lNeeded)
        return QString();
    return QStringLiteral("Телеметрия %1 недоступна: %2")
        .arg(VendorName(aVendor),
             QString::fromStdString(lAmd ? AMD_InitError() : NVIDIA_InitError()));
}

// The red line of a vendor library that did not come back in time.
QString StuckDriverLine(const TGpuWatchReader::TStuckDriver& aStuck,
                        const TVideoDevicesColl& aList) {
    if (aStuck.Position >= 0 && aStuck.Position < aList.Count()) {
        const TVideoDeviceItem& lItem = aList.Items[std::size_t(aStuck.Position)];
        return QStringLiteral("Драйвер видеокарты #%1 %2 %3 не отвечает: показания не получены.")
            .arg(QString::number(aStuck.Position), lItem.Product,
                 QLocale().toUpper(lItem.ModelName));
    }
    return QStringLiteral("Драйвер видеокарт %1 не отвечает: показания не получены.")
        .arg(VendorName(aStuck.Vendor));
}

// The red line of a section that cannot judge a card: the vendor whose
// library could not be loaded, and why.
QString NoLibraryLine(THealthCheck aCheck, const TVideoDevicesColl& aList) {
    const QString lSection =
        aCheck == THealthCheck::GpuAmdLoad ? QStringLiteral("Загруженность AMD GPU")
        : aCheck == THealthCheck::GpuNvidiaLoad ? QStringLiteral("Загруженность NVIDIA GPU")
                                                : QStringLiteral("Температура GPU");
    QStringList lWhy;
    for (const TVendor lVendor : {TVendor::AMD, TVendor::NVIDIA}) {
        const bool lTaken = aCheck == THealthCheck::GpuTemperature ||
                            (aCheck == THealthCheck::GpuAmdLoad) == (lVendor == TVendor::AMD);
        const bool lUnjudged =
            std::any_of(aList.Items.begin(), aList.Items.end(), [&](const TVideoDeviceItem& i) {
                return i.NoLibrary && i.Product == VendorName(lVendor);
            });
        if (lTaken && lUnjudged)
            lWhy << QStringLiteral("%1 (%2)").arg(VendorName(lVendor),
                                                  QString::fromStdString(lVendor == TVendor::AMD
                                                                             ? AMD_InitError()
                                                                             : NVIDIA_InitError()));
    }
    return QStringLiteral("%1 не проверяется: не загружена библиотека телеметрии %2. Сигнал "
                          "жизни не останавливается, пока её не установят.")
        .arg(lSection, lWhy.join(QStringLiteral(", ")));
}

} // namespace

// ---------------------------------------------------------------- options

void TRig::SetGPUExclude(const QString& aValue) {
    SetSetting(&TConfigFields::FGPUExclude, aValue);
    ApplyGpuExclude();
}

void TRig::ApplyGpuExclude() {
    const TGpuExcludeList lBefore = FGpuExcludeList;
    FGpuExcludeList = ParseGpuExclude(FGPUExclude);
    // What is not an address stays in the box, marked, until it is mended.
    emit GpuExcludeChanged();
    if (FGpuExcludeList.Addresses == lBefore.Addresses)
        return;
    const TGpuExcludeChange lChange = ApplyGpuExcludeList(FVideoList, lBefore, FGpuExcludeList);
    for (const QString& lAddress : lChange.Excluded)
        AddMessage(QStringLiteral("Видеокарта %1 больше не отслеживается.").arg(lAddress), ekInfo);
    for (const QString& lAddress : lChange.Included)
        AddMessage(QStringLiteral("Видеокарта %1 снова отслеживается.").arg(lAddress), ekInfo);
    for (const QString& lAddress : lChange.AfterRestart)
        AddMessage(QStringLiteral("Видеокарта %1 будет отслеживаться после перезапуска программы.")
                       .arg(lAddress),
                   ekInfo);
    emit GpuCardsChanged();
    // A card left out is judged no more: the next pass decides without it,
    // at once rather than a minute on.
    const bool lWatchChanged = !lChange.Excluded.isEmpty() || !lChange.Included.isEmpty();
    if (lWatchChanged && tMonitorongGPU.Enabled() && !FGpuReader->Busy())
        tMonitorongGPUTimer();
}

// ---------------------------------------------------------------- start

std::string TRig::NvidiaNameAtStart(const std::string& aPciBusId, int aWaitMs) {
    // Shared with the job: a lookup that outlives the wait writes into it
    // after this call has returned.
    auto lName = std::make_shared<std::string>();
    if (!FGpuReader->StartJob(TVendor::NVIDIA,
                              [lName, aPciBusId] { *lName = NVIDIA_DeviceName(aPciBusId); }, {}))
        return std::string(); // an earlier lookup is still stuck
    if (!FGpuReader->WaitForJob(TVendor::NVIDIA, aWaitMs))
        return std::string();
    return *lName;
}

void TRig::GPUusageInitializeAtStart() {
    // Each library loads on its own thread; one that hangs is judged by the
    // first pass that needs it. A lookup of the start still under way loads
    // the NVIDIA library itself.
    const auto lStart = [this](TVendor aVendor, void (*aInitialize)()) {
        FGpuReader->StartJob(aVendor, aInitialize, [this, aVendor] {
            const QString lLine = MissingTelemetryLine(aVendor, FVideoList, GpuSectionsOn());
            if (!lLine.isEmpty())
                AddMessage(lLine, ekError);
        });
    };
    lStart(TVendor::NVIDIA, &GPUusageInitializeNVIDIA);
    lStart(TVendor::AMD, &GPUusageInitializeAMD);
}

void TRig::ShortenGpuWatchForTests() {
    if (FEnv.GpuWatchIntervalMs <= 0)
        return;
    tWaitGPUScan.SetInterval(FEnv.GpuWatchIntervalMs);
    tMonitorongGPU.SetInterval(FEnv.GpuWatchIntervalMs);
    AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_GPU_WATCH_MS: видеокарты проверяются "
                              "каждые %1 мс.")
                   .arg(FEnv.GpuWatchIntervalMs),
               ekError);
}

// ---------------------------------------------------------------- watch

void TRig::tWaitGPUScanTimer() {
    tMonitorongGPU.SetEnabled(true);
    tWaitGPUScan.SetEnabled(false);
}

TGpuWatchSections TRig::GpuSectionsOn() const {
    return {FIsGPUMonitoringAMD == 1, FIsGPUMonitoringNVIDIA == 1, FIsCheckGPUDegrices == 1};
}

void TRig::tMonitorongGPUTimer() {
    const TGpuWatchSections lSections = GpuSectionsOn();
    if (!lSections.Any())
        return;
    // A library still inside the call of a pass a minute ago is stuck: the
    // reader gives it up and says so, and the other library's cards are
    // read all the same.
    FGpuReader->StartPass(PlanGpuPass(FVideoList, lSections), FVideoList.Count(),
                          [this, lSections](TGpuWatchReader::TPassResult aResult) {
                              // A section switched off while the cards
                              // were read is skipped, as it would have been
                              // at the tick.
                              if (!FClosed)
                                  ApplyGpuPass(aResult, lSections & GpuSectionsOn());
                          });
}

void TRig::ApplyGpuPass(const TGpuWatchReader::TPassResult& aResult,
                        const TGpuWatchSections& aSections) {
    const TGpuWatchOutcome lOutcome =
        GpuWatchPass(FVideoList, aResult.Readings, aSections, {FGPUDownPercent, FGPUDegrice});
    // A section that cannot run is no pass that lifts the safety net.
    const bool lJudged =
        std::any_of(lOutcome.Findings.begin(), lOutcome.Findings.end(),
                    [](const THealthFinding& aFinding) { return !aFinding.CannotRun; });
    const bool lHeld =
        lJudged && SafetyNetTakes(TRebootCause::Gpu,
                                  std::any_of(lOutcome.Findings.begin(), lOutcome.Findings.end(),
                                              [](const THealthFinding& aFinding) {
                                                  return aFinding.Down && !aFinding.CannotRun;
                                              }));
    for (const TGpuWatchStep& lStep : lOutcome.Steps) {
        if (lStep.Action == TGpuWatchAction::Log)
            AddMessage(lStep.Text, ekInfo);
        else if (!lHeld)
            MakeLog(loRebootReson, lStep.Text);
    }
    ReportFindings(lOutcome.Findings,
                   [this](THealthCheck aCheck) { return NoLibraryLine(aCheck, FVideoList); });
    // After the pause, which empties the log.
    for (const TGpuWatchReader::TStuckDriver& lStuck : aResult.Stuck)
        AddMessage(StuckDriverLine(lStuck, FVideoList), ekError);
    emit GpuCardsChanged();
}
