#pragma once
// The parts of the metrics snapshot that are read off the rig's lists: the
// watched cards and today's journal.
#include "gpu/VideoDevices.h"
#include "journal/Journal.h"
#include "stats/MetricsExposition.h"

#include <vector>

// Cards the last GPU pass judged, by their position in the list; a card no
// section watches has no readings anyone asked for and is left out.
std::vector<TMetricsGpu> MetricsGpus(const TVideoDevicesColl& aList);

// Runs of today's journal that ended as a freeze.
int FrozenRunsToday(const TLogsColl& aLogs);
// Runs of today's journal that the normal close path ended.
int OwnerClosedRunsToday(const TLogsColl& aLogs);

// The run of today's journal that ended with this start, as MakeLog's new
// run leaves the list: its reason and how long it lasted. Empty when today
// had no run before.
struct TPreviousRun {
    QString Reason;
    QString Duration; // "H:mm:ss"
};
TPreviousRun PreviousRun(const TLogsColl& aLogsAfterNewRun);
