// The state every thread of the server shares: the one input processor behind
// the engine lock, the live-client count, the time of the last answered
// request and the timings of Process requests.
//
// Lock order: nobody takes the engine lock while holding another lock; the
// maintenance tick alone takes the activity lock inside the engine lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/switch_home.h"
#include "kovra/input/processor.h"
#include "server/settings_follower.h"
#include "server/shared_typing.h"

namespace kovra::server {

// Handling times of Process requests in milliseconds, engine-lock wait
// included; the oldest is dropped past the cap.
class ProcessTimings {
 public:
  static constexpr std::size_t kMax = 20000;
  void push(double ms);
  std::size_t size() const;
  std::vector<double> snapshot() const;
  // Empties the queue (after an accepted usage report).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<double> values_;
};

struct ServerState {
  explicit ServerState(Processor p, double now_monotonic);

  std::mutex engine;
  Processor processor;
  // The last save failed (guarded by the engine lock).
  bool save_failing = false;
  // Whose typing state the processor holds (guarded by the engine lock).
  SharedTyping typing;
  // The user's switches (ipc/switch_home.h), which the processor follows
  // before each typing request and hands its own choices to after it; none
  // when the home could not be opened.
  std::shared_ptr<ipc::SwitchHome> switches;
  // settings.json as the server last read or wrote it (guarded by the
  // engine lock); none until the server follows it.
  std::optional<SettingsFollower> settings_file;
  std::atomic<std::int64_t> live_clients{0};
  ProcessTimings process_timings;

  void touch(double now_monotonic);
  // Seconds since the last answered request; 0 when the clock went backwards.
  double idle_seconds(double now_monotonic) const;

 private:
  mutable std::mutex activity_mutex_;
  double last_activity_;
};

// Saves the learned data (call with the engine lock held) and answers how
// that went. A failed save is logged once per streak of failures, "save
// failed: <error>", and the first save that works after a streak as "save
// works again": a full disk reaches the log without filling it every 5 s.
Status save_learned(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log);

// An error as a log line shows it: its message, and the system's text when
// it carries a system error.
std::string error_text(const Error& e);

// Seconds without a request after which the test profile ends the server.
inline constexpr double kIdleExitSeconds = 30.0;
bool idle_exit_due(bool test_profile, std::int64_t live_clients, double idle_seconds);

}  // namespace kovra::server
