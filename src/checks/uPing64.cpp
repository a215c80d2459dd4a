#include "checks/uPing64.h"

#include "checks/PingReport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Why ping must not be given the address; empty when it may. A host name
// or address never begins with "-" or "/" nor holds a blank, a quote or a
// control character: ping would take such a text for an option, or look up
// a name that cannot exist and report the internet lost. Both systems refuse
// the same addresses.
QString RefusedAddress(const QString& aAddress) {
    const bool lOption = aAddress.startsWith(u'-') || aAddress.startsWith(u'/');
    const bool lOdd = std::any_of(aAddress.begin(), aAddress.end(), [](QChar c) {
        return c.unicode() <= u' ' || c.unicode() == 0x7f || c == u'"';
    });
    if (!lOption && !lOdd)
        return QString();
    return QStringLiteral("адрес «%1» не передан ping: адрес не может начинаться с «-» или «/» и "
                          "содержать пробелы, кавычки или управляющие символы")
        .arg(aAddress);
}

} // namespace

// Shared with the worker, which keeps it alive for as long as it runs.
struct TPing::TRun {
    std::mutex Lock;
    std::condition_variable Changed;
    QObject* Owner = nullptr; // where the verdict goes; cleared when the probe goes
    bool Exited = false;      // the worker is done with the run
    std::atomic<bool> GiveUp{false};
    platform::TPingRun Result;
    bool Threw = false;
};

namespace {

// How long a probe that goes waits for its worker: a given-up ping is killed
// within one slice of the wait (100 ms).
constexpr auto kWorkerExitWait = std::chrono::seconds(2);

} // namespace

TPing::TPing(QString aIPAdress) : FIPAdress(std::move(aIPAdress)) {}

TPing::TPing(QString aIPAdress, platform::TPingOptions aOptions)
    : FIPAdress(std::move(aIPAdress)), FOptions(std::move(aOptions)) {}

TPing::~TPing() {
    if (!FRun)
        return;
    FRun->GiveUp = true;
    std::unique_lock lLock(FRun->Lock);
    FRun->Owner = nullptr;
    // A worker that does not come back (a ping the kernel will not let die)
    // is left behind rather than holding up the program's exit.
    const bool lExited =
        FRun->Changed.wait_for(lLock, kWorkerExitWait, [this] { return FRun->Exited; });
    lLock.unlock();
    if (lExited)
        FWorker.join();
    else
        FWorker.detach();
}

bool TPing::Start(TDone aDone) {
    if (FBusy)
        return false;
    FBusy = true;
    FCancelRequested = false;
    FIsPingOnPC = false;
    FWasCancelled = false;
    FWasUnavailable = false;
    FDone = std::move(aDone);
    // Blanks typed around an address would make it an unknown host name.
    const QString lAddress = FIPAdress.trimmed();
    // No address, or one ping must not be given: the probe cannot run until
    // the owner mends the setting.
    if (lAddress.isEmpty()) {
        FWasUnavailable = true;
        FPingLog = NoAddressText();
        Finish();
        return true;
    }
    if (const QString lRefused = RefusedAddress(lAddress); !lRefused.isEmpty()) {
        FWasUnavailable = true;
        FPingLog = UnavailableText() + lRefused + u'.';
        Finish();
        return true;
    }
    auto lRun = std::make_shared<TRun>();
    lRun->Owner = &FReceiver;
    try {
        FWorker = std::thread([this, lRun, lAddress = lAddress.toStdString(), lOptions = FOptions] {
            platform::TPingRun lResult;
            bool lThrew = false;
            try {
                lResult = platform::runPing(
                    lAddress, [&lRun] { return !lRun->GiveUp.load(); }, lOptions);
            } catch (...) {
                lThrew = true;
            }
            std::lock_guard lLock(lRun->Lock);
            lRun->Result = std::move(lResult);
            lRun->Threw = lThrew;
            lRun->Exited = true;
            if (lRun->Owner)
                QMetaObject::invokeMethod(
                    lRun->Owner, [this, lRun] { Delivered(lRun); }, Qt::QueuedConnection);
            lRun->Changed.notify_all();
        });
    } catch (...) {
        // No thread for ping: the mechanism failed before ping could run.
        Conclude({}, true);
        Finish();
        return true;
    }
    FRun = std::move(lRun);
    return true;
}

void TPing::Cancel() {
    if (!FBusy)
        return;
    FCancelRequested = true;
    if (FRun)
        FRun->GiveUp = true;
}

void TPing::Delivered(const std::shared_ptr<TRun>& aRun) {
    if (aRun != FRun)
        return;
    // The worker has posted its last act: it is gone or about to be.
    FWorker.join();
    FRun.reset();
    Conclude(aRun->Result, aRun->Threw);
    Finish();
}

void TPing::Finish() {
    FBusy = false;
    // The last use of this object here: aDone may start the next probe.
    if (const TDone lDone = std::move(FDone))
        lDone();
}

// A run that did not end by itself says nothing about the network: the
// mechanism failed, whatever part of a report it left.
void TPing::Conclude(const platform::TPingRun& aRun, bool aThrew) {
    FIsPingOnPC = false;
    if (FCancelRequested || (!aThrew && aRun.status == platform::TPingStatus::Cancelled)) {
        FWasCancelled = true;
        FPingLog.clear();
        return;
    }
    if (!aThrew && aRun.status == platform::TPingStatus::Unavailable) {
        FWasUnavailable = true;
        FPingLog = UnavailableText() + QString::fromStdString(aRun.error) + u'.';
        return;
    }
    if (aThrew || aRun.status != platform::TPingStatus::Finished) {
        FPingLog = MechanismErrorText();
        // The owner can mend what kept ping from starting: a missing program,
        // an address it would have read as an option.
        if (!aThrew && aRun.status == platform::TPingStatus::NotStarted && !aRun.error.empty())
            FPingLog += QStringLiteral(" (") + QString::fromStdString(aRun.error) + u')';
        return;
    }
    try {
        // The whole report is classified: a long one must not lose its header.
        const TPingFinding lFinding = ClassifyPingReport(QString::fromStdString(aRun.report));
        if (lFinding == TPingFinding::MechanismFailure)
            FPingLog = MechanismErrorText();
        else
            FPingLog = IsConnected(lFinding) ? ConnectedText() : NotConnectedText();
        FIsPingOnPC = IsConnected(lFinding);
    } catch (...) {
        FIsPingOnPC = false;
        FPingLog = MechanismErrorText();
    }
}
