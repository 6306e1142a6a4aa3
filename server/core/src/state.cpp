/*
 * Keeps the server's shared mutable state: a mutex-guarded window of recent request timings, the
 * last-activity clock, and the last save outcome. save_learned saves the processor and logs only
 * when saving flips between working and failing, so repeated failures give one line.
 */
#include "server/state.h"

namespace kovra::server {

void ProcessTimings::push(double ms) {
  std::lock_guard lock(mutex_);
  // The window holds at most kMax values; the oldest is dropped first.
  if (values_.size() >= kMax) values_.pop_front();
  values_.push_back(ms);
}

std::size_t ProcessTimings::size() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

std::vector<double> ProcessTimings::snapshot() const {
  std::lock_guard lock(mutex_);
  return {values_.begin(), values_.end()};
}

void ProcessTimings::clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
}

Status save_learned(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log) {
  Status saved = state.processor.save(now_unix);
  const bool failed = !saved.ok();
  // save_failing holds the outcome of the previous call.
  if (failed != state.save_failing) {  // else nothing new to tell
    state.save_failing = failed;
    log(failed ? "save failed: " + error_text(saved.error()) : "save works again");
  }
  return saved;
}

std::string error_text(const Error& e) { return e.code ? e.message + " (" + e.code.message() + ")" : e.message; }

ServerState::ServerState(Processor p, double now_monotonic) : processor(std::move(p)), last_activity_(now_monotonic) {}

void ServerState::touch(double now_monotonic) {
  std::lock_guard lock(activity_mutex_);
  last_activity_ = now_monotonic;
}

double ServerState::idle_seconds(double now_monotonic) const {
  std::lock_guard lock(activity_mutex_);
  double d = now_monotonic - last_activity_;
  // Clamped so a clock reading older than the last touch gives 0, never a negative idle time.
  return d > 0 ? d : 0.0;
}

bool idle_exit_due(bool test_profile, std::int64_t live_clients, double idle_seconds) {
  return test_profile && live_clients == 0 && idle_seconds > kIdleExitSeconds;
}

}  // namespace kovra::server
