// The internet probe and the miner status check as the window runs them:
// each runs its check, records the reason of a failure in the journal and
// hands its finding to the health gate, which stops the heartbeat or starts
// it again.
#include "app/MainUSB.h"
#include "checks/ConsoleProcess.h"
#include "checks/MinerPage.h"
#include "checks/MinerPageFetch.h"
#include "checks/uPing64.h"

#include <QCoreApplication>

namespace {
const QString kInetLostReason = QStringLiteral("Internet. Пропал доступ к Интернет.");
// The "e" of "подключeн" is Latin, as the program has always shown it.
const QString kInetUpMessage = QStringLiteral("Интернет подключeн");
} // namespace

void TfrmMainUSB::tPingInetTimer() {
    if (FIsPingInternet != 1)
        return;
    // The probe keeps the message loop running while ping works, so this
    // timer can fire again meanwhile: one probe at a time.
    if (FPing)
        return;
    // Closing (the user, or SIGTERM at shutdown) ends the ping at once: that
    // says nothing about the internet and must not become the run's reason.
    TPing probe(FPingIPAdr, {}, [this] { return FClosed; });
    FPing = &probe;
    const bool connected = probe.TryPing();
    FPing = nullptr;
    // Unticked while ping ran: the finding belongs to no check any more.
    if (probe.WasCancelled() || FClosed || FIsPingInternet != 1)
        return;
    // No ping here is no finding about the internet: it must neither reboot
    // a healthy rig nor pass for a connection.
    if (probe.WasUnavailable()) {
        AddMessage(probe.PingLog(), ekError);
        return;
    }

    if (connected) {
        AddMessage(kInetUpMessage, ekInfo);
    } else {
        MakeLog(loRebootReson, kInetLostReason);
        AddMessage(probe.PingLog(), ekError);
    }
    ApplyHeartbeatAction(FHealthGate.Report(THealthCheck::Internet, !connected, TPingWD.Enabled()));
}

bool TfrmMainUSB::IsCMDexeFoundInProcessList() {
    FillProcessList(FProcessList);
    return IsConsoleProcessFound(FProcessList, FConsoleProcessNames);
}

void TfrmMainUSB::StopPingWD() {
    FClaymoreIsDown = true;
    ApplyHeartbeatAction(FHealthGate.Report(THealthCheck::Miner, true, TPingWD.Enabled()));
    AddMessage(QString::fromUtf8(minertext::StoppedMessage), ekError);
}

void TfrmMainUSB::tPingPhoenixTimer() {
    if (FIsPingClaymore != 1)
        return;
    tPingPhoenix.SetEnabled(false);

    if (IsCMDexeFoundInProcessList() || FClaymoreIsDown)
        FClaymoreIsDown = false;
    else
        StopPingWD();
    if (FClaymoreIsDown)
        return; // no console: no further checks in this program life

    const TMinerFetchResult page =
        FetchMinerPage(FClaymoreAddr, FClaymorePort, FEnv.MinerFetchTimeoutMs);
    // The wait ends early when the program is closed: that is no miner
    // failure and must not become the reason of the run. Unticked while the
    // page was read: the finding belongs to no check any more.
    if (!FClosed && FIsPingClaymore == 1)
        ApplyMinerPage(page);
    tPingPhoenix.SetEnabled(true);
}

void TfrmMainUSB::ApplyMinerPage(const TMinerFetchResult& aPage) {
    switch (aPage.Status) {
    case TMinerFetchStatus::NoAccess:
        AddMessage(QString::fromUtf8(minertext::NoAccessMessage), ekError);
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

void TfrmMainUSB::ApplyMinerVerdict(const TMinerPageVerdict& aVerdict) {
    switch (aVerdict.Outcome) {
    case TMinerOutcome::ZeroHashRate:
        MakeLog(loRebootReson, MinerZeroHashRateReason(aVerdict.CardIndex));
        MakeLog(loLastMinerLine, aVerdict.GPULine);
        StopPingWD();
        break;
    case TMinerOutcome::NotReachable:
        MakeLog(loRebootReson, QString::fromUtf8(minertext::NotReachableReason));
        AddMessage(QString::fromUtf8(minertext::NotReachableMessage), ekError);
        StopPingWD();
        break;
    case TMinerOutcome::ConsoleError:
        MakeLog(loRebootReson, QString::fromUtf8(minertext::ConsoleErrorReason));
        StopPingWD();
        break;
    case TMinerOutcome::Healthy:
        ApplyHeartbeatAction(FHealthGate.Report(THealthCheck::Miner, false, TPingWD.Enabled()));
        FClaymoreIsDown = false;
        AddMessage(QString::fromUtf8(minertext::HealthyMessage), ekInfo);
        AddMessage(aVerdict.GPULine, ekListing);
        break;
    }
}
