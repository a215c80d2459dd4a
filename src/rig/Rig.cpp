#include "rig/Rig.h"

#include "core/ScopeExit.h"

#include <memory>

void TRig::SetHeartbeatOn(bool aOn) {
    if (FHeartbeatOn == aOn)
        return;
    FHeartbeatOn = aOn;
    emit HeartbeatChanged(aOn);
}

TLogsArray TRig::SendDeviceCommand(const QString& aVID, const QString& aPID, int aValue,
                                   int aIndex) {
    // One device object per command, looked up afresh, so an unplugged and
    // replugged watchdog needs nothing from us.
    TLogsArray messages;
    {
        auto device = std::make_unique<TUSBDeviceItem>(aVID, aPID);
        FCurrentUSBDev = device.get();
        // Declared after the device, so the pointer is cleared before the
        // object goes, on every way out of this block.
        const TScopeExit clearCurrent([this] { FCurrentUSBDev = nullptr; });
        device->SetClaim([this](const TFindedDevInfo& aDevice) {
            const TWatchdogClaimOutcome claim =
                FWatchdogClaims.Claim(aDevice.DirName, aDevice.FileName);
            if (!claim.Note.isEmpty())
                emit LogLine(claim.Note, claim.NoteKind);
            return claim.Refusal;
        });
        device->SendComand(0, aValue, aIndex);
        messages = device->LogsArray();
    }
    for (const TLogMessageInfo& m : messages)
        emit LogLine(m.LogMessage, m.LogStatus);
    return messages;
}
