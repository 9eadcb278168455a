#include "tavik/hadrel/Clock.h"

#include <atomic>

namespace tavik::hadrel {
namespace {

std::atomic<Clock::NowFunction> g_now{nullptr};

}  // namespace

std::time_t Clock::Now() {
  const NowFunction now = g_now.load();
  return now != nullptr ? now() : std::time(nullptr);
}

void Clock::SetForTesting(NowFunction now) {
  g_now.store(now);
}

}  // namespace tavik::hadrel
