/*
 * Runs the daily release check on a detached thread. Each pass reads the enabled setting under the
 * engine lock. daily_update_check then loads update.json and asks update_check_due whether the
 * stored time is old enough. If so, it fetches the latest release, sets an unreadable file aside,
 * and saves the release with its check time. One FailureStreak lives across passes; it limits
 * failure logging and is reset on success.
 */
#include "server/update_check.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "kovra/base/files.h"
#include "kovra/base/threads.h"
#include "kovra/base/version.h"
#include "update/web.h"

namespace kovra::server {

// Due when the stored time is not finite, when kUpdateCheckInterval has passed, or when the stored
// time lies more than kUpdateClockSkew ahead of now. The last case keeps a clock set back from
// blocking checks.
bool update_check_due(double checked_at, double now) {
  if (!std::isfinite(checked_at)) return true;
  return now - checked_at >= kUpdateCheckInterval || checked_at - now > kUpdateClockSkew;
}

std::optional<desktop::Release> daily_update_check(const platform::Path& data, const UpdateCheckHooks& hooks,
                                                   FailureStreak& streak) {
  const std::optional<desktop::UpdateState> known = desktop::update_state_load(data);
  // A missing or unreadable file counts as checked at 0, which is due at any current time past
  // kUpdateCheckInterval.
  if (!update_check_due(known ? known->checked_at : 0.0, hooks.now_unix())) return std::nullopt;
  auto fetched = hooks.fetch();
  if (auto* error = std::get_if<std::string>(&fetched)) {
    if (streak.failed()) hooks.log("update: daily check failed (" + *error + ")");
    return std::nullopt;
  }
  desktop::UpdateState fresh{std::get<desktop::Release>(fetched), hooks.now_unix()};
  // An update.json that could not be read is kept aside, not overwritten.
  if (!known) {
    // If setting the old file aside fails, nothing is saved and the pass ends here.
    if (Status kept = keep_unreadable_file(data / "update.json"); !kept) {
      if (streak.failed())
        hooks.log("update: keeping the unreadable update.json failed (" + error_text(kept.error()) + ")");
      return std::nullopt;
    }
  }
  if (Status saved = desktop::update_state_save(fresh, data); !saved) {
    if (streak.failed()) hooks.log("update: saving update.json failed (" + error_text(saved.error()) + ")");
    return std::nullopt;
  }
  streak.succeeded();
  // Only a check whose result was saved returns a release; every failure returns nullopt after its
  // throttled log line.
  return fresh.latest;
}

void update_check_pass(ServerState& state, const platform::Path& data, const UpdateCheckHooks& hooks,
                       FailureStreak& streak) {
  bool enabled = false;
  {
    std::lock_guard lock(state.engine);
    enabled = state.processor.settings.auto_check_updates;
  }
  if (!enabled) return;
  if (auto release = daily_update_check(data, hooks, streak)) {
    // The line is logged on each successful check; ", newer" marks a release newer than kVersion.
    const bool newer = desktop::version_newer(release->version, kVersion);
    hooks.log("update: daily check \xE2\x86\x92 latest " + release->version + (newer ? ", newer" : ""));
  }
}

void start_update_check_thread(ServerState& state, platform::Path data, std::function<void(const std::string&)> log) {
  (void)spawn_detached([&state, data = std::move(data), log = std::move(log)] {
    const update::WebSchedule schedule = update::web_schedule();
    UpdateCheckHooks hooks{[] { return update::fetch_latest_release(); }, [] { return platform::now_unix(); }, log};
    FailureStreak streak;
    std::this_thread::sleep_for(std::chrono::duration<double>(schedule.update_first_seconds));
    for (;;) {
      update_check_pass(state, data, hooks, streak);
      std::this_thread::sleep_for(std::chrono::duration<double>(schedule.update_period_seconds));
    }
  });
}

}  // namespace kovra::server
