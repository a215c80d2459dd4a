#pragma once
// Runs an action when the scope ends, however it ends (return or exception).
#include <utility>

template <typename F> class TScopeExit {
  public:
    explicit TScopeExit(F aAction) : FAction(std::move(aAction)) {}
    ~TScopeExit() { FAction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

  private:
    F FAction;
};
