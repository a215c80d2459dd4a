/*
 * Holds the table of health checks and answers lookups on it, by check or by reboot cause.
 * HealthCheckRow indexes the table directly, while the cause lookups scan it from the top, so both
 * the order of the rows and the values repeated between them matter.
 */
#include "rig/HealthChecks.h"

#include <algorithm>

const std::array<THealthCheckRow, std::size_t(THealthCheck::Count_)>& HealthCheckTable() {
    // Rows must stand in enum order. A check added to the enum without a row here still compiles:
    // the last row is then filled with zeros and null pointers.
    static const std::array<THealthCheckRow, std::size_t(THealthCheck::Count_)> kTable{{
        {THealthCheck::Internet, &TConfigFields::FIsPingInternet, TRebootCause::Internet, -1,
         "internet", "Internet", "проверки интернета"},
        {THealthCheck::Miner, &TConfigFields::FIsPingClaymore, TRebootCause::Miner, 0, "miner",
         "Phoenix", "проверки майнера"},
        {THealthCheck::GpuAmdLoad, &TConfigFields::FIsGPUMonitoringAMD, TRebootCause::Gpu, 1, "gpu",
         "Загруженность AMD GPU", "проверки видеокарт"},
        {THealthCheck::GpuNvidiaLoad, &TConfigFields::FIsGPUMonitoringNVIDIA, TRebootCause::Gpu, 1,
         "gpu", "Загруженность NVIDIA GPU", "проверки видеокарт"},
        {THealthCheck::GpuTemperature, &TConfigFields::FIsCheckGPUDegrices, TRebootCause::Gpu, 1,
         "gpu", "Температура GPU", "проверки видеокарт"},
    }};
    return kTable;
}

const THealthCheckRow& HealthCheckRow(THealthCheck aCheck) {
    // A value past the end, such as Count_, gets the last row instead of reading outside the
    // array.
    return HealthCheckTable()[std::min(std::size_t(aCheck), HealthCheckTable().size() - 1)];
}

std::vector<THealthCheck> ChecksOfCause(TRebootCause aCause) {
    std::vector<THealthCheck> checks;
    for (const THealthCheckRow& row : HealthCheckTable())
        if (row.Cause == aCause && aCause != TRebootCause::Other)
            checks.push_back(row.Check);
    return checks;
}

int RestartSlotOfCause(TRebootCause aCause) {
    // The first matching row answers for its cause, so rows of one cause must agree on the slot,
    // as the three Gpu rows do with 1. CauseNoun relies on the same agreement.
    for (const THealthCheckRow& row : HealthCheckTable())
        if (row.Cause == aCause)
            return row.RestartSlot;
    return -1;
}

QString CauseNoun(TRebootCause aCause) {
    for (const THealthCheckRow& row : HealthCheckTable())
        if (row.Cause == aCause)
            return QString::fromUtf8(row.CauseNoun);
    return QString();
}

std::vector<QString> MetricCheckLabels() {
    std::vector<QString> labels;
    for (const THealthCheckRow& row : HealthCheckTable()) {
        const QString label = QString::fromLatin1(row.MetricLabel);
        // The three "gpu" rows give one label, so the result is internet, miner, gpu.
        if (std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
    }
    return labels;
}
