// How long a test waits before it calls a wait a hang. Tests check what
// happened and in which order, never how fast: every wait ends as soon as
// its condition holds and gives up only after this guard, which is generous
// on purpose (a loaded or slow machine must never turn it into a failure)
// and is multiplied by TARNIX_TEST_TIME_SCALE (default 1) where even that is
// not enough. The Wine scripts read the same variable (wine_checks.sh).
// Needs no test framework: the helper programs of the Wine tests use it too.
#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kovra::testing {

inline constexpr double kHangGuardSeconds = 60.0;

// TARNIX_TEST_TIME_SCALE as a positive number; 1 when unset or unreadable.
inline double time_scale() {
  const char* text = std::getenv("TARNIX_TEST_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  return end && *end == '\0' && v > 0 && v < 1e6 ? v : 1.0;
}

inline double hang_guard_seconds() { return kHangGuardSeconds * time_scale(); }

inline std::chrono::milliseconds hang_guard() {
  return std::chrono::milliseconds(static_cast<long long>(hang_guard_seconds() * 1000.0));
}

// Polls `done` every `poll` until it holds (true) or the hang guard has
// passed (false, after one last look).
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + hang_guard();
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace kovra::testing
