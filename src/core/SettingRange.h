#pragma once
// A number read from a file anyone can edit, held to the range its setting
// takes: a value outside is said (one line for the event log) and the
// default used.
#include <QLatin1String>
#include <QString>
#include <QStringList>

inline int InRangeOrDefault(int aValue, const int (&aRange)[2], int aDefault, const char* aKey,
                            QStringList& aComplaints) {
    if (aValue >= aRange[0] && aValue <= aRange[1])
        return aValue;
    aComplaints << QStringLiteral("%1=%2 вне пределов %3-%4, используется %5.")
                       .arg(QLatin1String(aKey))
                       .arg(aValue)
                       .arg(aRange[0])
                       .arg(aRange[1])
                       .arg(aDefault);
    return aDefault;
}
