#include "stats/StatsLink.h"
#include "core/EventKind.h"

#include <algorithm>

bool TStatsLink::Failing() const {
    return std::any_of(FFailing.begin(), FFailing.end(), [](bool f) { return f; });
}

std::optional<std::pair<QString, int>>
TStatsLink::PostEnded(TSendType aSendType, const TStatsPostResult& aResult, int aTimeoutMs) {
    if (aResult.Error == TPostError::Cancelled || aSendType >= FFailing.size())
        return std::nullopt;
    const bool wasFailing = Failing();
    // A kind that keeps failing while the others get through (a service that
    // refuses only the GPU list) is said once, not at every tick.
    FFailing[aSendType] = aResult.Error != TPostError::None;
    if (!wasFailing && Failing())
        return std::pair{QStringLiteral("Статистика не отправляется на сервер: %1. Попытки "
                                        "продолжаются раз в минуту.")
                             .arg(PostErrorText(aResult, aTimeoutMs)),
                         ekError};
    if (wasFailing && !Failing())
        return std::pair{QStringLiteral("Статистика снова отправляется на сервер."), ekInfo};
    return std::nullopt;
}
