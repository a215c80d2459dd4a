#pragma once
// The one clock the program reads, so that tests can set the date and time.
#include <QDateTime>

class TClock {
  public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const = 0;
};

class TSystemClock final : public TClock {
  public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};
