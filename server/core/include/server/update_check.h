// The daily update check: at most once a day the server asks the web service
// for its latest release and records it, with the time, in update.json,
// where the text service's language-bar button and the settings program
// read it. The rhythm lives in the file (checkedAt), so it survives restarts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "desktop/update_state.h"
#include "kovra/base/platform.h"
#include "server/failure_streak.h"
#include "server/state.h"

namespace kovra::server {

inline constexpr double kUpdateCheckInterval = 86400;
// A checkedAt this far ahead of the clock was written by a clock that was
// wrong then (or is now): the check is due, rather than waiting for years.
inline constexpr double kUpdateClockSkew = 600;

// Whether a check is due `now` after a successful one at `checked_at`.
bool update_check_due(double checked_at, double now);

struct UpdateCheckHooks {
  std::function<std::variant<desktop::Release, std::string>()> fetch;
  std::function<double()> now_unix;
  std::function<void(const std::string&)> log;
};

// When a check is due: fetches the latest release and writes update.json in
// `data`. The release when it was fetched and saved; none when no check was
// due or it failed (update.json is then untouched). A failure that begins a
// streak is logged.
std::optional<desktop::Release> daily_update_check(const platform::Path& data, const UpdateCheckHooks& hooks,
                                                   FailureStreak& streak);

// One hourly pass: reads autoCheckUpdates under the engine lock and, when it
// is on, runs the check and logs what it found.
void update_check_pass(ServerState& state, const platform::Path& data, const UpdateCheckHooks& hooks,
                       FailureStreak& streak);

// Starts the detached thread of the checks (first after a minute, then
// hourly); `state` must live as long as the process.
void start_update_check_thread(ServerState& state, platform::Path data, std::function<void(const std::string&)> log);

}  // namespace kovra::server
