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

SettingsFollower SettingsFollower::create(platform::Path settings_path, const Processor& p, const Log& log) {
  auto mtime = mtime_of(settings_path);
  // What the file holds, which the user's switches may have left since:
  // those are written back at the first save.
  Settings seen = p.settings;
  if (auto file = Settings::read(settings_path))
    seen = std::move(*file);
  else if (mtime)
    log("settings.json " + file.error().message + ": the defaults hold until the settings are saved");
  return SettingsFollower(std::move(settings_path), mtime, std::move(seen));
}

void SettingsFollower::reload(Processor& p, double now, const Log& log) {
  const auto mtime = mtime_of(path_);
  const bool changed = mtime ? mtime != known_mtime_ : known_mtime_.has_value();
  if (!changed) return;
  known_mtime_ = mtime;
  auto file = Settings::read(path_);
  if (!file) {
    log("settings.json " + file.error().message + ": not reloaded, the settings in effect stay");
    return;
  }
  p.apply_settings(*file);
  // Each switch the file changed is a choice made when the file was
  // written (a folder on another machine may date its files by a clock
  // ahead of ours: never later than now).
  const double written = std::min(static_cast<double>(mtime.value_or(0)) / 1000.0, now);
  for (const SwitchRow& row : kSwitchRows)
    if (row.kept_in_settings() && row.in(*file) != row.in(last_seen_))
      (void)p.take_choice(row.id, Choice{row.in(*file), written});
  last_seen_ = std::move(*file);
  log("settings reloaded");
}

Status SettingsFollower::save(const Processor& p, const Log& log) {
  const Settings chosen = p.chosen_settings();
  if (chosen == last_seen_) return {};
  // The merge keeps a file it cannot read aside before it writes.
  if (Status saved = chosen.save_merged(path_); !saved) return saved;  // last_seen_ kept: tried again
  std::string keys;
  for (const SettingField& f : setting_fields())
    if (!(f.get(chosen) == f.get(last_seen_))) keys += (keys.empty() ? "" : ", ") + std::string(f.key);
  known_mtime_ = mtime_of(path_);
  last_seen_ = chosen;
  log("settings saved (" + keys + ")");
  return {};
}

Status save_settings(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log) {
  if (!state.settings_file) return {};
  // The file keeps the user's latest switches, wherever chosen.
  if (state.switches) (void)ipc::follow_switches(state.processor, *state.switches, now_unix);
  return state.settings_file->save(state.processor, log);
}

void follow_settings(ServerState& state, double now_unix, const std::function<void(const std::string&)>& log) {
  if (!state.settings_file) return;
  SettingsFollower& file = *state.settings_file;
  file.reload(state.processor, now_unix, log);
  // A write that fails is tried at every tick, and told when it begins to.
  if (Status saved = save_settings(state, now_unix, log)) {
    file.write_failures.succeeded();
  } else if (file.write_failures.failed()) {
    log("settings not saved: " + error_text(saved.error()));
  }
}

bool maintenance_tick(ServerState& state, bool test_profile, const MaintenanceHooks& hooks) {
  // Model files passed over at the start or by a loader thread since.
  for (const std::string& line : Processor::take_load_notes()) hooks.log(line);
  std::unique_lock lock(state.engine);
  (void)save_learned(state, hooks.now_unix(), hooks.log);
  follow_settings(state, hooks.now_unix(), hooks.log);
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
