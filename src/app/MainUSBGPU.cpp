// The GPU load and temperature watch as the window runs it: the options of
// the "GPU" page, the start delay, and the passes. A pass starts its
// readings on the telemetry's thread and is judged when they come back, so
// no driver call ever holds up the heartbeat.
#include "app/MainUSB.h"
#include "checks/GpuWatchReader.h"
#include "gpu/ProcessorUsage.h"

#include <QCheckBox>
#include <QLocale>
#include <QSpinBox>

#include <memory>

namespace {

const QString kStuckDriver =
    QStringLiteral("Драйвер видеокарт не отвечает: показания не получены.");

// Libraries that did not load at start although a ticked check needs them
// for the rig's cards: that check will find every such card down.
QStringList MissingTelemetryLines(const TVideoDevicesColl& aList,
                                  const TGpuWatchSections& aTicked) {
    QStringList lLines;
    if (!Initialize_AMD_OK && aList.AMD_Devices_Count > 0 && (aTicked.AMD || aTicked.Temperature))
        lLines << QStringLiteral("Телеметрия AMD недоступна: %1")
                      .arg(QString::fromStdString(AMD_InitError()));
    if (!Initialize_NVIDIA_OK && aList.Nvidia_Devices_Count > 0 &&
        (aTicked.NVIDIA || aTicked.Temperature))
        lLines << QStringLiteral("Телеметрия NVIDIA недоступна: %1")
                      .arg(QString::fromStdString(NVIDIA_InitError()));
    return lLines;
}

} // namespace

// ---------------------------------------------------------------- options

void TfrmMainUSB::cbGPUMonitoringAMDClick() {
    SaveCheckBox(cbGPUMonitoringAMD, &TfrmMainUSB::FIsGPUMonitoringAMD,
                 QStringLiteral("IsGPUMonitoringAMD"));
    AddMessage(FIsGPUMonitoringAMD == 1 ? QStringLiteral("Включено отслеживание AMD GPUs")
                                        : QStringLiteral("Выключено отслеживание AMD GPUs"),
               2);
}

void TfrmMainUSB::cbGPUMonitoringNvidiaClick() {
    SaveCheckBox(cbGPUMonitoringNvidia, &TfrmMainUSB::FIsGPUMonitoringNVIDIA,
                 QStringLiteral("IsGPUMonitoringNVIDIA"));
    AddMessage(FIsGPUMonitoringNVIDIA == 1 ? QStringLiteral("Включено отслеживание NVIDIA GPUs")
                                           : QStringLiteral("Выключено отслеживание NVIDIA GPUs"),
               2);
}

void TfrmMainUSB::cbIsCheckGPUDegricesClick() {
    SaveCheckBox(cbIsCheckGPUDegrices, &TfrmMainUSB::FIsCheckGPUDegrices,
                 QStringLiteral("IsCheckGPUDegrices"));
}

void TfrmMainUSB::seGPUPercentChange() {
    FGPUDownPercent = seGPUPercent->value();
    SaveSettings({QStringLiteral("GPUDownPercent")});
}

void TfrmMainUSB::seGPUDegriceChange() {
    FGPUDegrice = seGPUDegrice->value();
    SaveSettings({QStringLiteral("GPUDegrice")});
}

// ---------------------------------------------------------------- start

std::string TfrmMainUSB::NvidiaNameAtStart(const std::string& aPciBusId, int aWaitMs) {
    // Shared with the job: a lookup that outlives the wait writes into it
    // after this call has returned.
    auto lName = std::make_shared<std::string>();
    if (!FGpuReader->StartJob([lName, aPciBusId] { *lName = NVIDIA_DeviceName(aPciBusId); }, {}))
        return std::string(); // an earlier lookup is still stuck
    if (!FGpuReader->WaitForPass(aWaitMs))
        return std::string();
    return *lName;
}

void TfrmMainUSB::GPUusageInitializeAtStart() {
    // A lookup of the start still under way loads the libraries itself, and
    // the first pass judges a driver that never comes back.
    FGpuReader->StartJob([] { GPUusageInitialize(); },
                         [this] {
                             for (const QString& lLine :
                                  MissingTelemetryLines(FVideoList, TickedGpuSections()))
                                 AddMessage(lLine, 0);
                         });
}

void TfrmMainUSB::ShortenGpuWatchForTests() {
    if (FEnv.GpuWatchIntervalMs <= 0)
        return;
    tWaitGPUScan.SetInterval(FEnv.GpuWatchIntervalMs);
    tMonitorongGPU.SetInterval(FEnv.GpuWatchIntervalMs);
    AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_GPU_WATCH_MS: видеокарты проверяются "
                              "каждые %1 мс.")
                   .arg(FEnv.GpuWatchIntervalMs),
               0);
}

// ---------------------------------------------------------------- watch

void TfrmMainUSB::tWaitGPUScanTimer() {
    tMonitorongGPU.SetEnabled(true);
    tWaitGPUScan.SetEnabled(false);
}

TGpuWatchSections TfrmMainUSB::TickedGpuSections() const {
    return {cbGPUMonitoringAMD->isChecked(), cbGPUMonitoringNvidia->isChecked(),
            cbIsCheckGPUDegrices->isChecked()};
}

void TfrmMainUSB::tMonitorongGPUTimer() {
    const TGpuWatchSections lSections = TickedGpuSections();
    if (!lSections.Any())
        return;
    if (FGpuReader->Busy()) {
        // A minute on, the last pass (or the start's loading of the
        // libraries) is still inside a driver call: a hung driver is a sick
        // rig. What came back counts; the rest reads -1.
        const TGpuWatchReader::TStuck lStuck = FGpuReader->GiveUp();
        ApplyGpuPass(lStuck.Readings, lSections);
        QString lLine = kStuckDriver;
        if (lStuck.Position >= 0 && lStuck.Position < FVideoList.Count()) {
            const TVideoDeviceItem& lItem = FVideoList.Items[std::size_t(lStuck.Position)];
            lLine =
                QStringLiteral("Драйвер видеокарты #%1 %2 %3 не отвечает: показания не получены.")
                    .arg(QString::number(lStuck.Position), lItem.Product,
                         QLocale().toUpper(lItem.ModelName));
        }
        AddMessage(lLine, 0);
        return;
    }
    FGpuReader->StartPass(PlanGpuPass(FVideoList, lSections), FVideoList.Count(),
                          [this, lSections](TGpuPassReadings aReadings) {
                              // A box unticked while the cards were read
                              // skips its section, as it would have at the
                              // tick.
                              if (!FClosed)
                                  ApplyGpuPass(aReadings, lSections & TickedGpuSections());
                          });
}

void TfrmMainUSB::ApplyGpuPass(const TGpuPassReadings& aReadings,
                               const TGpuWatchSections& aSections) {
    TGpuWatchState lState;
    lState.GPUDownPercent = FGPUDownPercent;
    lState.GPUDegrice = FGPUDegrice;
    lState.GPUIsDown = FGPUIsDown;
    lState.HeartbeatOn = TPingWD.Enabled();
    lState.InetIsDown = FInetIsDown;
    lState.ClaymoreIsDown = FClaymoreIsDown;
    const TGpuWatchOutcome lOutcome = GpuWatchPass(FVideoList, aReadings, aSections, lState);
    FGPUIsDown = lOutcome.GPUIsDown;
    for (const TGpuWatchStep& lStep : lOutcome.Steps) {
        switch (lStep.Action) {
        case TGpuWatchAction::Log:
            AddMessage(lStep.Text, 2);
            break;
        case TGpuWatchAction::Journal:
            MakeLog(1, lStep.Text);
            break;
        case TGpuWatchAction::PauseHeartbeat:
            if (TPingWD.Enabled())
                bPingPauseClick();
            break;
        case TGpuWatchAction::ResumeHeartbeat:
            if (!TPingWD.Enabled())
                bPingPauseClick();
            break;
        }
    }
}
