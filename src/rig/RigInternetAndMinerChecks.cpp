// The internet probe and the miner status check (with its console test) as
// the rig runs them: a tick starts the check and returns; its verdict comes
// back later from the message loop, which records the reason of a failure in
// the journal and hands the finding to the health gate, which stops the
// heartbeat or starts it again.
#include "checks/ConsoleProcess.h"
#include "checks/MinerPage.h"
#include "checks/MinerPageFetch.h"
#include "checks/uPing64.h"
#include "rig/Rig.h"

#include <memory>

namespace {
const QString kInetLostReason = QStringLiteral("Internet. Пропал доступ к Интернет.");
// The "e" of "подключeн" is Latin, as the program has always shown it.
const QString kInetUpMessage = QStringLiteral("Интернет подключeн");
} // namespace

void TRig::tPingInetTimer() {
    // A closed program starts no probe: it would say nothing of the internet.
    if (FIsPingInternet != 1 || FClosed)
        return;
    // A probe may take as long as the tick (30 s): one probe at a time, and
    // a tick that comes while one is under way is skipped.
    if (FPing && FPing->Busy())
        return;
    FPing = std::make_unique<TPing>(FPingIPAdr);
    FPing->Start([this] { InternetProbed(); });
}

void TRig::ShortenInternetProbeForTests() {
    if (FEnv.InternetProbeIntervalMs <= 0)
        return;
    tPingInet.SetInterval(FEnv.InternetProbeIntervalMs);
    AddMessage(QStringLiteral("Тестовый режим VARTEK_TEST_PING_MS: интернет проверяется каждые "
                              "%1 мс.")
                   .arg(FEnv.InternetProbeIntervalMs),
               ekError);
}

void TRig::InternetProbed() {
    const TPing& probe = *FPing;
    const bool connected = probe.IsPingOnPC();
    // Closing (the user, or SIGTERM at shutdown) ends the ping at once: that
    // says nothing about the internet and must not become the run's reason.
    // Unticked while ping ran: the finding belongs to no check any more.
    if (probe.WasCancelled() || FClosed || FIsPingInternet != 1)
        return;
    // A probe that cannot run (no ping, an address it must not be given) is
    // no finding about the internet: it must neither reboot a healthy rig,
    // which mends none of it, nor pass for a connection.
    if (probe.WasUnavailable()) {
        const QString lWhy = probe.PingLog();
        ReportFindings({{THealthCheck::Internet, false, true}},
                       [&lWhy](THealthCheck) { return lWhy; });
        return;
    }

    const bool held = SafetyNetTakes(TRebootCause::Internet, !connected);
    if (connected) {
        AddMessage(kInetUpMessage, ekInfo);
    } else {
        if (!held)
            MakeLog(loRebootReson, kInetLostReason);
        AddMessage(probe.PingLog(), ekError);
    }
    ReportFindings({{THealthCheck::Internet, !connected}}, {});
}

bool TRig::IsCMDexeFoundInProcessList() {
    FillProcessList(FProcessList);
    return IsConsoleProcessFound(FProcessList, FConsoleProcessNames);
}

void TRig::StopPingWD() {
    FClaymoreIsDown = true;
    ReportFindings({{THealthCheck::Miner, true}}, {});
    if (!FHealthGate.IsHeldBack(THealthCheck::Miner) && !FHealthGate.IsExempt(THealthCheck::Miner))
        AddMessage(QString::fromUtf8(minertext::StoppedMessage), ekError);
}

void TRig::tPingPhoenixTimer() {
    if (FIsPingClaymore != 1)
        return;
    // One page at a time.
    if (FMinerFetch.Busy())
        return;
    // Off until the check has ended: the next one comes a whole interval
    // after it, and none after a missing console.
    tPingPhoenix.SetEnabled(false);

    if (IsCMDexeFoundInProcessList() || FClaymoreIsDown) {
        FClaymoreIsDown = false;
    } else if (SafetyNetTakes(TRebootCause::Miner, true)) {
        // The restarted miner gets its wait: look for its console again.
        AddMessage(QString::fromUtf8(minertext::NoConsoleMessage), ekError);
        tPingPhoenix.SetEnabled(true);
        return;
    } else {
        StopPingWD();
    }
    if (FClaymoreIsDown)
        return; // no console: no further checks in this program life

    FMinerFetch.Start(
        FClaymoreAddr, FClaymorePort,
        [this](const TMinerFetchResult& aPage) { MinerPageFetched(aPage); },
        FEnv.MinerFetchTimeoutMs);
}

void TRig::MinerPageFetched(const TMinerFetchResult& aPage) {
    // Closing the program ends the wait: that is no miner failure and must
    // not become the reason of the run. Unticked while the page was read:
    // the finding belongs to no check any more.
    if (!FMinerFetch.WasCancelled() && !FClosed && FIsPingClaymore == 1)
        ApplyMinerPage(aPage);
    tPingPhoenix.SetEnabled(true);
}

void TRig::ApplyMinerPage(const TMinerFetchResult& aPage) {
    // A page address that cannot be built is a setting to mend, no sick
    // miner: no verdict, as for a ping address that is refused.
    if (aPage.AddressRefused) {
        const QString lWhy =
            QStringLiteral("Phoenix. Проверка не выполнена: %1.").arg(aPage.Detail);
        ReportFindings({{THealthCheck::Miner, false, true}},
                       [&lWhy](THealthCheck) { return lWhy; });
        return;
    }
    switch (aPage.Status) {
    case TMinerFetchStatus::NoAccess:
        AddMessage(QString::fromUtf8(minertext::NoAccessMessage), ekError);
        if (!SafetyNetTakes(TRebootCause::Miner, true))
            MakeLog(loRebootReson, QString::fromUtf8(minertext::NoAccessReason));
        StopPingWD();
        break;
    case TMinerFetchStatus::NoBody:
        break;
    case TMinerFetchStatus::Page:
        ApplyMinerVerdict(
            ParseMinerPage(aPage.BodyHtml, FGPUClaymorNotDownTo, FIsIgnorClamorError));
        break;
    }
}

void TRig::ApplyMinerVerdict(const TMinerPageVerdict& aVerdict) {
    const bool held =
        SafetyNetTakes(TRebootCause::Miner, aVerdict.Outcome != TMinerOutcome::Healthy);
    switch (aVerdict.Outcome) {
    case TMinerOutcome::ZeroHashRate:
        if (!held) {
            MakeLog(loRebootReson, MinerZeroHashRateReason(aVerdict.CardIndex));
            MakeLog(loLastMinerLine, aVerdict.GPULine);
        }
        StopPingWD();
        break;
    case TMinerOutcome::NotReachable:
        if (!held)
            MakeLog(loRebootReson, QString::fromUtf8(minertext::NotReachableReason));
        AddMessage(QString::fromUtf8(minertext::NotReachableMessage), ekError);
        StopPingWD();
        break;
    case TMinerOutcome::ConsoleError:
        if (!held)
            MakeLog(loRebootReson, QString::fromUtf8(minertext::ConsoleErrorReason));
        StopPingWD();
        break;
    case TMinerOutcome::Healthy:
        ReportFindings({{THealthCheck::Miner, false}}, {});
        FClaymoreIsDown = false;
        AddMessage(QString::fromUtf8(minertext::HealthyMessage), ekInfo);
        AddMessage(aVerdict.GPULine, ekListing);
        break;
    }
}
