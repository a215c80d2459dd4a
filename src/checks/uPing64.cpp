#include "checks/uPing64.h"

#include "checks/PingReport.h"

#include <QCoreApplication>
#include <utility>

namespace {

const QString& NoAddressText() {
    static const QString lText = QStringLiteral("Internet. Ошибка! IP Адрес не задан!");
    return lText;
}

const QString& NotConnectedText() {
    static const QString lText = QStringLiteral("Internet. Интернет не подключён!");
    return lText;
}

const QString& ConnectedText() {
    static const QString lText = QStringLiteral("Internet. Интернет подключён.");
    return lText;
}

const QString& UnavailableText() {
    static const QString lText = QStringLiteral("Internet. Проверка не выполнена: ");
    return lText;
}

const QString& MechanismErrorText() {
    static const QString lText = QStringLiteral("Internet. Ошибка в работе механизма пинга.");
    return lText;
}

} // namespace

TPing::TPing(QString aIPAdress) : FIPAdress(std::move(aIPAdress)) {}

TPing::TPing(QString aIPAdress, platform::TPingOptions aOptions, TCancelCheck aCancelled)
    : FIPAdress(std::move(aIPAdress)), FOptions(std::move(aOptions)),
      FCancelled(std::move(aCancelled)) {}

bool TPing::TryPing() {
    FIsPingOnPC = false;
    FWasCancelled = false;
    FWasUnavailable = false;
    // Blanks typed around an address would make it an unknown host name.
    const QString lAddress = FIPAdress.trimmed();
    if (lAddress.isEmpty()) {
        FPingLog = NoAddressText();
        return false;
    }
    try {
        FIsPingOnPC = RunAndClassify(lAddress);
    } catch (...) {
        FIsPingOnPC = false;
        FPingLog = MechanismErrorText();
    }
    return FIsPingOnPC;
}

// A run that did not end by itself says nothing about the network: the
// mechanism failed, whatever part of a report it left.
bool TPing::RunAndClassify(const QString& aAddress) {
    const auto lGoOn = [this] { return !FCancelled || !FCancelled(); };
    platform::TPingRun lRun;
    if (lGoOn())
        lRun = platform::runPing(
            aAddress.toStdString(),
            [&lGoOn] {
                QCoreApplication::processEvents();
                return lGoOn();
            },
            FOptions);
    else
        lRun.status = platform::TPingStatus::Cancelled;
    if (lRun.status == platform::TPingStatus::Cancelled) {
        FWasCancelled = true;
        FPingLog.clear();
        return false;
    }
    if (lRun.status == platform::TPingStatus::Unavailable) {
        FWasUnavailable = true;
        FPingLog = UnavailableText() + QString::fromStdString(lRun.error) + u'.';
        return false;
    }
    if (lRun.status != platform::TPingStatus::Finished) {
        FPingLog = MechanismErrorText();
        return false;
    }
    // The whole report is classified: a long one must not lose its header.
    const TPingFinding lFinding = ClassifyPingReport(QString::fromStdString(lRun.report));
    if (lFinding == TPingFinding::MechanismFailure)
        FPingLog = MechanismErrorText();
    else
        FPingLog = IsConnected(lFinding) ? ConnectedText() : NotConnectedText();
    return IsConnected(lFinding);
}
