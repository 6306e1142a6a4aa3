// The server's housekeeping, one tick every 5 s under the engine lock: save
// the learned data that changed (save_learned, which logs failures), follow
// settings.json by its modification time, write back settings changed by a
// key shortcut, and in the test profile end an idle server.
//
// The write-back is the settings record merged over the file
// (Settings::save_merged): keys of other versions stay, a file that cannot be
// read is kept as settings.json.bad first, and the new text goes through a
// temporary file and a rename, so a reader (this loop, the settings program)
// never sees a half-written file. A failed write-back is tried again at the
// next tick.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kovra/base/platform.h"
#include "kovra/records/settings.h"
#include "server/state.h"

namespace kovra::server {

inline constexpr double kMaintenanceTickSeconds = 5.0;

class SettingsFollower {
 public:
  // Call with the engine lock held.
  static SettingsFollower create(platform::Path settings_path, const Processor& p);

  enum class Event { None, Reloaded, Saved, SaveFailed };
  // Call with the engine lock held.
  Event tick(Processor& p);

 private:
  SettingsFollower(platform::Path path, std::optional<std::int64_t> mtime, Settings seen)
      : path_(std::move(path)), known_mtime_(mtime), last_seen_(std::move(seen)) {}

  platform::Path path_;
  std::optional<std::int64_t> known_mtime_;
  Settings last_seen_;
};

struct MaintenanceHooks {
  std::function<void(const std::string&)> log;
  std::function<void()> exit_process;  // called with the engine lock held
  std::function<double()> now_unix;
  std::function<double()> now_monotonic;
};

// One tick: takes the engine lock and does the whole round. Answers whether
// the test profile's idle exit fired (exit_process has then been called).
bool maintenance_tick(ServerState& state, SettingsFollower& follower, bool test_profile, const MaintenanceHooks& hooks);

// The loop of the maintenance thread; returns only when exit_process does.
void maintenance_loop(ServerState& state, const platform::Path& settings_path, bool test_profile,
                      const MaintenanceHooks& hooks);

}  // namespace kovra::server
