#include "platform/Folders_windows.h"
#include "platform/Session.h"

#include <cstdlib>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <shlobj.h>

namespace platform {
namespace {

// Both ends of a loopback connection: the console's control handler and the
// hidden window's procedure run on threads of their own and write a byte,
// the window's event loop watches the other end like any socket.
SOCKET gRequestRead = INVALID_SOCKET;
SOCKET gRequestWrite = INVALID_SOCKET;
const wchar_t kEndRequestWindowClass[] = L"VartekEndRequest";

std::string envOrEmpty(const char* aName) {
    const char* lValue = std::getenv(aName);
    return lValue ? std::string(lValue) : std::string();
}

void requestTermination() {
    const char lByte = 1;
    ::send(gRequestWrite, &lByte, 1, 0);
}

BOOL WINAPI onConsoleControl(DWORD aEvent) {
    requestTermination();
    if (aEvent == CTRL_C_EVENT || aEvent == CTRL_BREAK_EVENT)
        return TRUE;
    // Closing the console, logging off and shutting down end the process as
    // soon as this returns: the window gets the time it needs to close, and
    // the program's own end ends this thread.
    ::Sleep(INFINITE);
    return TRUE;
}

// A windowed program hears of `taskkill`, log-off and shut-down only through
// its top-level windows.
LRESULT CALLBACK onEndRequest(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
    switch (aMessage) {
    case WM_CLOSE:
        // The program's close path ends the process; this window stays.
        requestTermination();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (aWParam) {
            // The session ends the process once this returns: as for the
            // console, the program's own end comes first.
            requestTermination();
            ::Sleep(INFINITE);
        }
        return 0;
    default:
        return ::DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
    }
}

// On a thread of its own: holding WM_ENDSESSION must not hold the thread
// that closes the main window.
DWORD WINAPI runEndRequestWindow(LPVOID aCreated) {
    WNDCLASSW lClass{};
    lClass.lpfnWndProc = onEndRequest;
    lClass.hInstance = ::GetModuleHandleW(nullptr);
    lClass.lpszClassName = kEndRequestWindowClass;
    const HWND lWindow =
        ::RegisterClassW(&lClass)
            ? ::CreateWindowExW(0, kEndRequestWindowClass, L"vartek", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, lClass.hInstance, nullptr)
            : nullptr;
    ::SetEvent(HANDLE(aCreated));
    if (!lWindow)
        return 1;
    MSG lMessage;
    while (::GetMessageW(&lMessage, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&lMessage);
    return 0;
}

// A few ms at start, so that a request is heard from the first moment on.
void startEndRequestWindow() {
    const HANDLE lCreated = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!lCreated)
        return;
    const HANDLE lThread = ::CreateThread(nullptr, 0, runEndRequestWindow, lCreated, 0, nullptr);
    if (lThread) {
        ::WaitForSingleObject(lCreated, 5000);
        ::CloseHandle(lThread);
    }
    ::CloseHandle(lCreated);
}

SOCKET newSocket() {
    // Not inherited: a child started later must not keep the pair open.
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// A connected pair on 127.0.0.1 whose reading end accepts only our own
// writing end.
bool makeRequestPair() {
    WSADATA lData;
    if (::WSAStartup(MAKEWORD(2, 2), &lData) != 0)
        return false;
    const SOCKET lListener = newSocket();
    SOCKET lWriter = newSocket();
    SOCKET lReader = INVALID_SOCKET;
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int lLength = sizeof lAddress;
    sockaddr_in lWriterAddress{};
    int lWriterLength = sizeof lWriterAddress;
    const bool lConnected =
        lListener != INVALID_SOCKET && lWriter != INVALID_SOCKET &&
        ::bind(lListener, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        ::listen(lListener, 4) == 0 &&
        ::getsockname(lListener, reinterpret_cast<sockaddr*>(&lAddress), &lLength) == 0 &&
        ::connect(lWriter, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        ::getsockname(lWriter, reinterpret_cast<sockaddr*>(&lWriterAddress), &lWriterLength) == 0;
    for (int lAttempt = 0; lConnected && lReader == INVALID_SOCKET && lAttempt < 4; ++lAttempt) {
        sockaddr_in lPeer{};
        int lPeerLength = sizeof lPeer;
        const SOCKET lAccepted =
            ::accept(lListener, reinterpret_cast<sockaddr*>(&lPeer), &lPeerLength);
        if (lAccepted == INVALID_SOCKET)
            break;
        if (lPeer.sin_port == lWriterAddress.sin_port &&
            lPeer.sin_addr.s_addr == lWriterAddress.sin_addr.s_addr)
            lReader = lAccepted;
        else
            ::closesocket(lAccepted);
    }
    if (lListener != INVALID_SOCKET)
        ::closesocket(lListener);
    if (lReader == INVALID_SOCKET) {
        if (lWriter != INVALID_SOCKET)
            ::closesocket(lWriter);
        return false;
    }
    u_long lNonBlocking = 1;
    ::ioctlsocket(lReader, FIONBIO, &lNonBlocking);
    gRequestRead = lReader;
    gRequestWrite = lWriter;
    return true;
}

std::string knownFolder(REFKNOWNFOLDERID aFolder, DWORD aFlags) {
    wchar_t* lFolder = nullptr;
    std::string lPath;
    if (::SHGetKnownFolderPath(aFolder, aFlags, nullptr, &lFolder) == S_OK)
        lPath = portablePath(lFolder);
    ::CoTaskMemFree(lFolder);
    return lPath;
}

} // namespace

TDisplayProbe probeDisplays() {
    TDisplayProbe lProbe;
    lProbe.QpaPlatform = envOrEmpty("QT_QPA_PLATFORM");
    return lProbe;
}

// A Windows session always has its desktop; the toolkit's choice stands.
TDisplayChoice chooseDisplay(const TDisplayProbe&) {
    return {};
}

int terminationRequestFd() {
    if (gRequestRead != INVALID_SOCKET)
        return int(gRequestRead);
    if (!makeRequestPair())
        return -1;
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
    startEndRequestWindow();
    return int(gRequestRead);
}

// Windows has neither signal: a write to a closed pipe fails with an error,
// and a console that goes away sends a control event.
void ignoreBrokenPipe() {}
void ignoreHangup() {}

void acknowledgeTerminationRequest() {
    char lBuffer[64];
    while (gRequestRead != INVALID_SOCKET && ::recv(gRequestRead, lBuffer, sizeof lBuffer, 0) > 0) {
    }
}

std::string executablePath() {
    const std::wstring lPath = modulePath(nullptr);
    return lPath.empty() ? std::string() : portablePath(lPath);
}

std::string startupFolder() {
    return knownFolder(FOLDERID_Startup, KF_FLAG_DONT_VERIFY);
}

// Placeholder: running as a Windows service is not supported yet.
bool startedAsService() {
    return false;
}

std::string userDataHome() {
    return knownFolder(FOLDERID_LocalAppData, KF_FLAG_DEFAULT);
}

} // namespace platform
