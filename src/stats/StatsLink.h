#pragma once
// Whether the statistics posts reach the service. Each post keeps the
// silence the service's protocol gives a failed one; the owner is told once
// when posts start failing, with the reason, and once when every kind of
// request gets through again.
#include "stats/StatsPost.h"
#include "stats/StatsRequest.h"

#include <QString>
#include <array>
#include <optional>
#include <utility>

class TStatsLink {
  public:
    // A post of kind aSendType ended (a cancelled one says nothing); the
    // line to write, if any: {text, kind}.
    std::optional<std::pair<QString, int>>
    PostEnded(TSendType aSendType, const TStatsPostResult& aResult, int aTimeoutMs);
    bool Failing() const;

  private:
    std::array<bool, 3> FFailing{}; // by TSendType
};
