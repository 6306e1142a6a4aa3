// The server's housekeeping, one tick every 5 s under the engine lock: save
// the learned data that changed (save_learned, which logs failures), follow
// settings.json by its modification time and write the user's switches into
// it (server/settings_follower.h), and in the test profile end an idle
// server.
#pragma once

#include <functional>
#include <string>

#include "kovra/base/result.h"
#include "server/state.h"

namespace kovra::server {

inline constexpr double kMaintenanceTickSeconds = 5.0;

struct MaintenanceHooks {
  std::function<void(const std::string&)> log;
  std::function<void()> exit_process;  // called with the engine lock held
  std::function<double()> now_unix;
  std::function<double()> now_monotonic;
};

// The write-back of settings.json (call with the engine lock held; nothing
// without state.settings_file): the user's switches, wherever chosen, are
// written into it ("settings saved (keys)"). A failed write is answered and
// tried again at the next call. The quit's final save is this step.
Status save_settings(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log);
// The tick's step: a change another program made to the file since it was
// last seen is taken (server/settings_follower.h), then the write-back; a
// write that fails is logged when a streak of failures begins.
void follow_settings(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log);

// One tick: takes the engine lock and does the whole round. Answers whether
// the test profile's idle exit fired (exit_process has then been called).
bool maintenance_tick(ServerState& state, bool test_profile, const MaintenanceHooks& hooks);

// The loop of the maintenance thread; returns only when exit_process does.
// settings.json is followed through state.settings_file, which the server
// sets before any client comes.
void maintenance_loop(ServerState& state, bool test_profile, const MaintenanceHooks& hooks);

}  // namespace kovra::server
