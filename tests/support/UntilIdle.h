#pragma once
// Waiting for work that comes back through the event loop (a probe, a page
// fetch): the test's thread processes events, as the program's message loop
// would, until the work says it is idle. No sleeps: the wait ends the moment
// the work does, and the bound is only there so a fault fails the test
// instead of hanging it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace testsupport {

// Longer than anything a check may take (a ping probe is killed at 30 s).
inline constexpr int kUntilIdleBoundMs = 60000;

// Processes events until aDone() holds or aBoundMs passes; true when it holds.
inline bool ProcessEventsUntil(const std::function<bool()>& aDone,
                               int aBoundMs = kUntilIdleBoundMs) {
    const QDeadlineTimer lDeadline(aBoundMs);
    // Wakes the wait now and then, so that a condition no event announces
    // (a file a child process writes) is seen as well, and the bound holds.
    QTimer lWake;
    lWake.start(10);
    while (!aDone()) {
        if (lDeadline.hasExpired())
            return aDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The same for a check: until its Busy() is false.
template <class TCheck>
bool ProcessEventsUntilIdle(const TCheck& aCheck, int aBoundMs = kUntilIdleBoundMs) {
    return ProcessEventsUntil([&aCheck] { return !aCheck.Busy(); }, aBoundMs);
}

} // namespace testsupport
