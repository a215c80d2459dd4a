#pragma once
// Small pieces most tests share: a clock that stands still, temporary
// folders, the user and the time zone a test plays, and the heartbeats an
// emulated rig received.
#include "core/Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

// GoogleTest shows a QString that differs as its text, not as its bytes.
inline void PrintTo(const QString& aText, std::ostream* aOut) {
    *aOut << '"' << aText.toStdString() << '"';
}

namespace testsupport {

// The line break of a file the program starts: the system's own.
#ifdef _WIN32
inline constexpr char kEol[] = "\r\n";
#else
inline constexpr char kEol[] = "\n";
#endif

// A clock that stands still until the test moves it.
class TManualClock final : public TClock {
  public:
    explicit TManualClock(QDateTime aNow = QDateTime(QDate(2024, 12, 13), QTime(8, 0, 0)))
        : FNow(std::move(aNow)) {}
    QDateTime Now() const override { return FNow; }
    void Set(const QDateTime& aNow) { FNow = aNow; }
    void AdvanceSecs(qint64 aSecs) { FNow = FNow.addSecs(aSecs); }
    void AdvanceDays(qint64 aDays) { FNow = FNow.addDays(aDays); }

  private:
    QDateTime FNow;
};

// A temporary folder removed with the fixture.
class TTempDir {
  public:
    TTempDir();
    QString Path() const { return FDir.path(); }
    QString File(const QString& aName) const { return FDir.filePath(aName); }
    void Write(const QString& aName, const QByteArray& aContent) const;
    // Writes a script (or any file) with execute permission; returns its path.
    QString WriteExecutable(const QString& aName, const QByteArray& aContent) const;
    QByteArray Read(const QString& aName) const;
    bool Exists(const QString& aName) const;

  private:
    QTemporaryDir FDir;
};

// A file's permission bits; 0 when it cannot be seen.
unsigned ModeOf(const QString& aPath);

// Plays the user whose configuration folder (where the key that seals the
// service password lives) is `aFolder`, until it goes.
class TUserKeyPlace {
  public:
    explicit TUserKeyPlace(const QString& aFolder);
    ~TUserKeyPlace();

  private:
    QByteArray FOld;
};

// Plays a rig in zone `aZone` (a TZ value, "Europe/Moscow"): local times
// of this process follow it until the scope ends.
class TTimeZoneScope {
  public:
    explicit TTimeZoneScope(const char* aZone);
    ~TTimeZoneScope();
    TTimeZoneScope(const TTimeZoneScope&) = delete;
    TTimeZoneScope& operator=(const TTimeZoneScope&) = delete;

  private:
    QByteArray FOld;
};

// The times (CLOCK_MONOTONIC ms) of the heartbeats (command 0) in a
// requests file of vartek_emulated_rig.
QList<qint64> RigHeartbeatTimes(const QByteArray& aRequests);

} // namespace testsupport
