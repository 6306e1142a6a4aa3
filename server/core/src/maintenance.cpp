#include "server/maintenance.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "kovra/base/text.h"

namespace kovra::server {

namespace {

std::optional<std::int64_t> mtime_of(const platform::Path& p) {
  auto meta = platform::file_meta(p);
  if (!meta || meta->is_dir) return std::nullopt;
  return meta->mtime_ms;
}

}  // namespace

SettingsFollower SettingsFollower::create(platform::Path settings_path, const Processor& p) {
  auto mtime = mtime_of(settings_path);
  // What the file holds, which the user's switches may have left since:
  // those are written back at the first save.
  Settings seen = p.settings;
  if (auto text = platform::read_file(settings_path); text && utf8_valid(*text)) seen = Settings::parse_lenient(*text);
  return SettingsFollower(std::move(settings_path), mtime, std::move(seen));
}

bool SettingsFollower::reload(Processor& p, double now) {
  const auto mtime = mtime_of(path_);
  const bool changed = mtime ? mtime != known_mtime_ : known_mtime_.has_value();
  if (!changed) return false;
  known_mtime_ = mtime;
  auto text = platform::read_file(path_);
  if (!text || !utf8_valid(*text)) {
    last_seen_ = p.chosen_settings();
    return false;
  }
  const Settings file = Settings::parse_lenient(*text);
  // The switches stay as they are in effect; each one the file changed is
  // a choice made when the file was written (a folder on another machine
  // may date its files by a clock ahead of ours: never later than now).
  Settings next = file;
  for (UserSwitch s : kAllUserSwitches) switch_row(s).set(next, p.switch_value(s));
  p.apply_settings(std::move(next));
  const double written = std::min(static_cast<double>(mtime.value_or(0)) / 1000.0, now);
  for (UserSwitch s : kAllUserSwitches) {
    const SwitchRow& row = switch_row(s);
    if (row.in(file) != row.in(last_seen_)) (void)p.take_choice(s, Choice{row.in(file), written});
  }
  last_seen_ = file;
  return true;
}

Result<bool> SettingsFollower::save(const Processor& p) {
  const Settings chosen = p.chosen_settings();
  if (chosen == last_seen_) return false;
  // The merge keeps a file it cannot read aside before it writes.
  if (Status saved = chosen.save_merged(path_); !saved) return saved.error();  // last_seen_ kept: tried again
  known_mtime_ = mtime_of(path_);
  last_seen_ = chosen;
  return true;
}

Status save_settings(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log) {
  if (!state.settings_file) return {};
  if (state.settings_file->reload(state.processor, now_unix)) log("settings reloaded");
  // What the file chose reaches the home, and a later choice made elsewhere
  // stands: the file keeps the user's latest switches, wherever chosen.
  if (state.switches) (void)ipc::follow_switches(state.processor, *state.switches, now_unix);
  auto saved = state.settings_file->save(state.processor);
  if (!saved) return saved.error();
  if (*saved) log("settings saved (changed by a key)");
  return {};
}

bool maintenance_tick(ServerState& state, bool test_profile, const MaintenanceHooks& hooks) {
  // Model files passed over at the start or by a loader thread since.
  for (const std::string& line : Processor::take_load_notes()) hooks.log(line);
  std::unique_lock lock(state.engine);
  (void)save_learned(state, hooks.now_unix(), hooks.log);
  // A failed write is tried again at the next tick.
  (void)save_settings(state, hooks.now_unix(), hooks.log);
  const double idle = state.idle_seconds(hooks.now_monotonic());
  if (idle_exit_due(test_profile, state.live_clients.load(), idle)) {
    hooks.log("test profile idle: exiting");
    hooks.exit_process();
    return true;
  }
  return false;
}

void maintenance_loop(ServerState& state, bool test_profile, const MaintenanceHooks& hooks) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kMaintenanceTickSeconds * 1000)));
    if (maintenance_tick(state, test_profile, hooks)) return;
  }
}

}  // namespace kovra::server
