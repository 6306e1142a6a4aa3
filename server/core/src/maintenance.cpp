#include "server/maintenance.h"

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
  return SettingsFollower(std::move(settings_path), mtime, p.settings);
}

SettingsFollower::Event SettingsFollower::tick(Processor& p) {
  const auto mtime = mtime_of(path_);
  const bool changed = mtime ? mtime != known_mtime_ : known_mtime_.has_value();
  if (changed) {
    known_mtime_ = mtime;
    auto text = platform::read_file(path_);
    if (text && utf8_valid(*text)) {
      p.apply_settings(Settings::parse_lenient(*text));
      last_seen_ = p.settings;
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
  switch (follower.tick(state.processor)) {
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
