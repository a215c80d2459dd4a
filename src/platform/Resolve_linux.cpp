// glibc's asynchronous getaddrinfo: the lookup runs on the library's own
// thread, so the caller can stop waiting at any moment.
#include "platform/Resolve.h"

#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {
namespace {

struct TLookup {
    std::string name;
    addrinfo hints{};
    gaicb request{};
};

// A lookup that was left running still writes into its request when it ends:
// the request is kept for the life of the program (only such lookups are).
std::mutex gAbandonedLock;
std::vector<TLookup*> gAbandoned;

std::string numeric(const addrinfo& aInfo) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (aInfo.ai_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(aInfo.ai_addr)->sin_addr;
    else if (aInfo.ai_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(aInfo.ai_addr)->sin6_addr;
    if (!raw || !::inet_ntop(aInfo.ai_family, raw, text, sizeof text))
        return {};
    return text;
}

} // namespace

TResolved resolveHost(const std::string& host, const std::function<bool()>& goOn) {
    TResolved resolved;
    auto* lookup = new TLookup;
    lookup->name = host;
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
        resolved.error = ::gai_strerror(rc);
        delete lookup;
        return resolved;
    }
    while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
        if (goOn && !goOn()) {
            resolved.abandoned = true;
            const int cancel = ::gai_cancel(&lookup->request);
            if (cancel == EAI_NOTCANCELED) {
                const std::lock_guard lock(gAbandonedLock);
                gAbandoned.push_back(lookup);
                return resolved;
            }
            if (cancel == EAI_ALLDONE && ::gai_error(&lookup->request) == 0)
                ::freeaddrinfo(lookup->request.ar_result);
            delete lookup;
            return resolved;
        }
        const timespec slice{0, 50'000'000};
        ::gai_suspend(list, 1, &slice);
    }
    const int rc = ::gai_error(&lookup->request);
    if (rc != 0) {
        resolved.error = ::gai_strerror(rc);
    } else {
        for (const addrinfo* a = lookup->request.ar_result; a; a = a->ai_next)
            if (std::string text = numeric(*a); !text.empty())
                resolved.addresses.push_back(std::move(text));
        ::freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
    return resolved;
}

} // namespace platform
