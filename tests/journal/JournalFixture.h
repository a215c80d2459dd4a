#pragma once
// The journal's calls as the window makes them, on a day file in a
// temporary folder.
#include "core/IniFile.h"
#include "journal/Journal.h"
#include "support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace journaltest {

inline const QString cPhoenixReson =
    QStringLiteral("Phoenix. The host-program found zero Mh/s in GPU1. Code -3.");
inline const QString cMinerLine = QStringLiteral("1: 30.061 MH/s (6) 2: 0.000 MH/s (0)");

// The line break of a day file the program starts: the system's own.
inline QString Eol() {
    return QString::fromLatin1(testsupport::kEol);
}

class JournalTest : public ::testing::Test {
  protected:
    TMakeLogResult Log(const QTime& aTime, int aOperId, const QString& aReson = {}) {
        return MakeLog(FDir.Path(), QDateTime(FDay, aTime), aOperId, aReson);
    }
    // One start of the program as the window makes it: the new run, then
    // the card counts.
    void Start(const QTime& aTime) {
        Log(aTime, loNewRun);
        Log(aTime, loAmdCardsCount, QStringLiteral("2"));
        Log(aTime, loNvidiaCardsCount, QStringLiteral("0"));
    }
    QString Path() const { return FDir.File(LogFileName(FDay)); }
    QString Text() const { return QString::fromUtf8(FDir.Read(LogFileName(FDay))); }
    QString Value(const QString& aKey) const {
        TIniFile ini(Path());
        ini.Load();
        return ini.ReadString(cLogSection, aKey, QStringLiteral("<absent>"));
    }
    // Text of a day file with these LOG_DATA lines.
    static QString FileText(const QStringList& aLines) {
        return QStringLiteral("[LOG_DATA]") + Eol() + aLines.join(Eol()) + Eol();
    }

    testsupport::TTempDir FDir;
    QDate FDay{2024, 12, 13};
};

} // namespace journaltest
