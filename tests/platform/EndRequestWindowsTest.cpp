// A windowed program asked to end through its top-level windows, as taskkill
// and the end of a session ask it. Wine makes windows only with a display
// (scripts/wine.sh gives one).
#include "platform/Session.h"

#include <gtest/gtest.h>
#include <vector>
#include <winsock2.h>

namespace {

BOOL CALLBACK collectOwn(HWND aWindow, LPARAM aWindows) {
    DWORD lProcess = 0;
    ::GetWindowThreadProcessId(aWindow, &lProcess);
    if (lProcess == ::GetCurrentProcessId())
        reinterpret_cast<std::vector<HWND>*>(aWindows)->push_back(aWindow);
    return TRUE;
}

// What taskkill and the session address: every top-level window of the
// process.
std::vector<HWND> ownTopLevelWindows() {
    std::vector<HWND> lWindows;
    ::EnumWindows(collectOwn, reinterpret_cast<LPARAM>(&lWindows));
    return lWindows;
}

bool becomesReadable(int aFd, int aMs) {
    fd_set lSet;
    FD_ZERO(&lSet);
    FD_SET(SOCKET(aFd), &lSet);
    timeval lWait{aMs / 1000, (aMs % 1000) * 1000};
    return ::select(0, &lSet, nullptr, nullptr, &lWait) == 1;
}

void CALLBACK noteReturned(HWND, UINT, ULONG_PTR aReturned, LRESULT) {
    ++*reinterpret_cast<int*>(aReturned);
}

TEST(EndRequestWindowsTest, CloseAndTheSessionsEndAskTheProgramToEnd) {
    const int fd = platform::terminationRequestFd();
    ASSERT_GE(fd, 0);
    const std::vector<HWND> windows = ownTopLevelWindows();
    if (windows.empty())
        GTEST_SKIP() << "no top-level window: Wine has no display here";
    EXPECT_FALSE(becomesReadable(fd, 0));

    // taskkill without /F.
    for (HWND window : windows)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(becomesReadable(fd, 30000)) << "WM_CLOSE was not heard";
    platform::acknowledgeTerminationRequest();
    EXPECT_FALSE(becomesReadable(fd, 0));

    // Log-off: the session may end. The window outlives WM_CLOSE (others of
    // the process may not).
    int agreed = 0;
    for (HWND window : ownTopLevelWindows()) {
        DWORD_PTR answer = 0;
        if (::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  30000, &answer) != 0)
            agreed += answer == TRUE;
    }
    EXPECT_GE(agreed, 1);
    EXPECT_FALSE(becomesReadable(fd, 0)) << "asking is not ending";

    // It ends: heard, and held until the program has closed.
    int sent = 0;
    int returned = 0;
    for (HWND window : ownTopLevelWindows())
        sent += ::SendMessageCallbackW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, noteReturned,
                                       reinterpret_cast<ULONG_PTR>(&returned));
    ASSERT_TRUE(becomesReadable(fd, 30000)) << "WM_ENDSESSION was not heard";
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    EXPECT_LT(returned, sent) << "WM_ENDSESSION returned before the program ended";
}

} // namespace
