#pragma once
// A timer of the rig: an interval, an enabled state and a handler. Ticking
// is done by a QTimer only when the timer is live, so tests keep every state
// and call the handlers themselves. An interval of 0 never fires.
#include <QObject>
#include <QTimer>
#include <functional>

class TTimer final : public QObject {
  public:
    TTimer(QObject* aParent, int aInterval, bool aEnabled, bool aLive)
        : QObject(aParent), FInterval(aInterval), FEnabled(aEnabled), FLive(aLive) {
        FTimer.setTimerType(Qt::CoarseTimer);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            if (OnTimer)
                OnTimer();
        });
        Arm();
    }

    std::function<void()> OnTimer;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aEnabled) {
        if (FEnabled == aEnabled)
            return;
        FEnabled = aEnabled;
        Arm();
    }
    int Interval() const { return FInterval; }
    void SetInterval(int aInterval) {
        FInterval = aInterval;
        Arm();
    }
    // True when the timer would really tick (enabled, live, interval > 0).
    bool Ticking() const { return FTimer.isActive(); }

  private:
    void Arm() {
        if (FLive && FEnabled && FInterval > 0)
            FTimer.start(FInterval);
        else
            FTimer.stop();
    }

    QTimer FTimer;
    int FInterval;
    bool FEnabled;
    bool FLive;
};
