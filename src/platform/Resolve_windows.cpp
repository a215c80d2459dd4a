// The lookup runs on a thread of its own, so the caller can stop waiting at
// any moment; a lookup left behind finishes into state only it still holds.
#include "platform/Resolve.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/WideText_windows.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    TResolved Result;
};

std::string numeric(const ADDRINFOW& aInfo) {
    wchar_t lText[INET6_ADDRSTRLEN] = {};
    const void* lRaw = nullptr;
    if (aInfo.ai_family == AF_INET)
        lRaw = &reinterpret_cast<const sockaddr_in*>(aInfo.ai_addr)->sin_addr;
    else if (aInfo.ai_family == AF_INET6)
        lRaw = &reinterpret_cast<const sockaddr_in6*>(aInfo.ai_addr)->sin6_addr;
    if (!lRaw || !::InetNtopW(aInfo.ai_family, lRaw, lText, INET6_ADDRSTRLEN))
        return {};
    return narrow(lText);
}

TResolved lookUp(const std::string& aHost) {
    TResolved lResolved;
    WSADATA lData;
    if (const int lRc = ::WSAStartup(MAKEWORD(2, 2), &lData); lRc != 0) {
        lResolved.error = systemErrorText(DWORD(lRc));
        return lResolved;
    }
    ADDRINFOW lHints{};
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* lList = nullptr;
    if (const int lRc = ::GetAddrInfoW(widen(aHost).c_str(), nullptr, &lHints, &lList); lRc != 0) {
        lResolved.error = systemErrorText(DWORD(lRc));
    } else {
        for (const ADDRINFOW* lEntry = lList; lEntry; lEntry = lEntry->ai_next)
            if (std::string lText = numeric(*lEntry); !lText.empty())
                lResolved.addresses.push_back(std::move(lText));
        ::FreeAddrInfoW(lList);
    }
    ::WSACleanup();
    return lResolved;
}

} // namespace

TResolved resolveHost(const std::string& host, const std::function<bool()>& goOn) {
    auto lLookup = std::make_shared<TLookup>();
    try {
        std::thread([lLookup, host] {
            TResolved lResult = lookUp(host);
            const std::lock_guard lGuard(lLookup->Lock);
            lLookup->Result = std::move(lResult);
            lLookup->Finished = true;
            lLookup->Done.notify_all();
        }).detach();
    } catch (const std::system_error& aError) {
        TResolved lResolved;
        lResolved.error = aError.what();
        return lResolved;
    }
    for (;;) {
        {
            std::unique_lock lGuard(lLookup->Lock);
            if (lLookup->Done.wait_for(lGuard, std::chrono::milliseconds(50),
                                       [&] { return lLookup->Finished; }))
                return std::move(lLookup->Result);
        }
        if (goOn && !goOn()) {
            TResolved lResolved;
            lResolved.abandoned = true;
            return lResolved;
        }
    }
}

} // namespace platform
