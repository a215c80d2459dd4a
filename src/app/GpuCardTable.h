#pragma once
// The GPU page's table of cards: one row per card of the list and per card
// the owner left out, in bus order, with what the last pass read and found.
#include "gpu/VideoDevices.h"

#include <QString>
#include <QStringList>
#include <vector>

enum class TGpuCardState {
    Unjudged, // no section that ran this pass judged it (or no pass yet)
    Passed,
    Down,      // below a threshold in a section of the last pass
    Excluded,  // left out by the owner: never read
    NoLibrary, // its vendor's library could not be loaded: cannot be judged
};

struct TGpuCardRow {
    // In the table's column order; empty where there is nothing to show.
    QStringList Cells;
    QString Tooltip; // the card's full description and address
    TGpuCardState State = TGpuCardState::Unjudged;
};

// The column titles and what each one means.
QStringList GpuCardColumns();
QStringList GpuCardColumnTips();

std::vector<TGpuCardRow> GpuCardRows(const TVideoDevicesColl& aList);
