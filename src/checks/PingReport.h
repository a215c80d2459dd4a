#pragma once
// What a ping report says about the internet connection.
#include <QString>

// In order of precedence.
enum class TPingFinding {
    MechanismFailure, // the utility could not send at all (no socket, no permission)
    FailedRequest,    // at least one echo request went unanswered or was refused
    ReportPresent,    // the utility ran against the address and nothing failed
    NotConnected      // no report of a ping that ran (unknown name, no network, foreign text)
};

TPingFinding ClassifyPingReport(const QString& aReport);

// Only a report with nothing failed counts as a connection.
inline bool IsConnected(TPingFinding aFinding) {
    return aFinding == TPingFinding::ReportPresent;
}
