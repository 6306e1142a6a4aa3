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
  // What the file holds, which the processor's switches may have left for
  // newer choices: those are written back at the first tick.
  Settings seen = p.settings;
  if (auto text = platform::read_file(settings_path); text && utf8_valid(*text)) seen = Settings::parse_lenient(*text);
  return SettingsFollower(std::move(settings_path), mtime, std::move(seen));
}

SettingsFollower::Event SettingsFollower::tick(Processor& p) {
  const auto mtime = mtime_of(path_);
  const bool changed = mtime ? mtime != known_mtime_ : known_mtime_.has_value();
  if (changed) {
    known_mtime_ = mtime;
    auto text = platform::read_file(path_);
    if (text && utf8_valid(*text)) {
      const Settings file = Settings::parse_lenient(*text);
      // A switch the file changed was chosen when the file was written (by
      // the settings program, say); one it did not change stays as the
      // processor holds it, since a later choice may have been made by a
      // key meanwhile.
      Settings next = file;
      for (UserSwitch s : kAllUserSwitches)
        if (s != UserSwitch::Chinese) set_settings_switch(next, s, p.switch_value(s));
      p.apply_settings(std::move(next));
      // A folder on another machine may date its files by a clock ahead of
      // ours: no file's time is later than now.
      const double written = std::min(static_cast<double>(mtime.value_or(0)) / 1000.0, platform::now_unix());
      for (UserSwitch s : kAllUserSwitches) {
        if (s == UserSwitch::Chinese) continue;
        if (settings_switch(file, s) != settings_switch(last_seen_, s))
          (void)p.take_choice(s, settings_switch(file, s), written);
      }
      last_seen_ = file;
      return Event::Reloaded;
    }
    last_seen_ = p.settings;
    return Event::None;
  }
  if (p.settings == last_seen_) return Event::None;
  // The merge keeps a file it cannot read aside before it writes.
  if (!p.settings.save_merged(path_)) return Event::SaveFailed;  // last_seen_ kept: retried next tick
  known_mtime_ = mtime_of(path_);
  last_seen_ = p.settings;
  return Event::Saved;
}

bool maintenance_tick(ServerState& state, SettingsFollower& follower, bool test_profile,
                      const MaintenanceHooks& hooks) {
  // Model files passed over at the start or by a loader thread since.
  for (const std::string& line : Processor::take_load_notes()) hooks.log(line);
  std::unique_lock lock(state.engine);
  (void)save_learned(state, hooks.now_unix(), hooks.log);
  // The file keeps the user's latest switches, wherever they were chosen.
  if (state.switches) (void)ipc::adopt_switches(state.processor, *state.switches, hooks.now_unix());
  const SettingsFollower::Event settings = follower.tick(state.processor);
  if (state.switches) (void)ipc::publish_switches(state.processor, *state.switches, hooks.now_unix());
  switch (settings) {
    case SettingsFollower::Event::Reloaded:
      hooks.log("settings reloaded");
      break;
    case SettingsFollower::Event::Saved:
      hooks.log("settings saved (changed by a key)");
      break;
    default:
      break;
  }
  const double idle = state.idle_seconds(hooks.now_monotonic());
  if (idle_exit_due(test_profile, state.live_clients.load(), idle)) {
    hooks.log("test profile idle: exiting");
    hooks.exit_process();
    return true;
  }
  return false;
}

void maintenance_loop(ServerState& state, const platform::Path& settings_path, bool test_profile,
                      const MaintenanceHooks& hooks) {
  std::optional<SettingsFollower> follower;
  {
    std::lock_guard lock(state.engine);
    follower.emplace(SettingsFollower::create(settings_path, state.processor));
  }
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kMaintenanceTickSeconds * 1000)));
    if (maintenance_tick(state, *follower, test_profile, hooks)) return;
  }
}

}  // namespace kovra::server
