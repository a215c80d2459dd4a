/*
 * Finds the USB port behind a bus and address, claims a name made from it and keeps the lock in
 * FHeld until the object is destroyed. Claim() ends with the port held, refused or undecided, and
 * only a refusal asks the caller to send nothing. FRefused and FFailureSaid last between calls and
 * are shared by all ports.
 */
#include "rig/WatchdogClaim.h"

#include "platform/UsbPorts.h"

std::string WatchdogClaimName(const std::string& aPortPath) {
    return "vartek-watchdog-usb-" + aPortPath;
}

TWatchdogClaims::~TWatchdogClaims() {
    // The notifier watches the lock's handle, so it has to go before the lock is released.
    for (auto& [name, held] : FHeld) {
        held.Asked.reset();
        platform::releaseFileLock(held.Lock);
    }
}

TWatchdogClaimOutcome TWatchdogClaims::Claim(const QString& aDirName, const QString& aFileName) {
    const std::string port = platform::usbPortPath(aDirName.toStdString(), aFileName.toStdString());
    const std::string name = WatchdogClaimName(port);
    TWatchdogClaimOutcome outcome;
    // A port already held costs no second claim and gives an empty outcome. Refused and failed
    // claims are not stored, so the next call tries them again.
    if (FHeld.count(name))
        return outcome;
    platform::TFileLock lock = platform::claimName(name);
    const QString where = QString::fromStdString(port);
    switch (lock.state) {
    case platform::TLockState::Acquired: {
        // References into a std::map stay valid when other ports are added.
        THeld& held = FHeld[name];
        held.Lock = lock;
        if (lock.answersClaims) {
            held.Asked = std::make_unique<QSocketNotifier>(lock.handle, QSocketNotifier::Read);
            QObject::connect(held.Asked.get(), &QSocketNotifier::activated, held.Asked.get(),
                             [lock] { platform::answerNameClaims(lock); });
        }
        if (FRefused)
            outcome.Note =
                QStringLiteral("WatchDog (USB %1) освободился: теперь его кормит эта программа.")
                    .arg(where);
        FRefused = false;
        return outcome;
    }
    case platform::TLockState::HeldByOther:
        FRefused = true;
        outcome.Refusal =
            QStringLiteral("WatchDog (USB %1) уже кормит другая программа (%2): эта программа "
                           "ему команд не отправляет.")
                .arg(where, lock.holderPid > 0 ? QStringLiteral("процесс %1").arg(lock.holderPid)
                                               : QStringLiteral("номер процесса неизвестен"));
        return outcome;
    // Refusal stays empty here, so the command still goes out; the note appears only at the first
    // failure.
    case platform::TLockState::Failed:
        break;
    }
    // Not being able to tell is no reason to leave the rig unfed.
    if (!FFailureSaid)
        outcome.Note = QStringLiteral("Не удалось занять WatchDog (USB %1) за этой программой "
                                      "(%2): другая программа на том же WatchDog не будет "
                                      "замечена.")
                           .arg(where, QString::fromStdString(lock.error));
    outcome.NoteKind = ekError;
    FFailureSaid = true;
    return outcome;
}
