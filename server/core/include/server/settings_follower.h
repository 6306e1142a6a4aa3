// settings.json as the server follows it: the saved copy of the user's
// settings, switches included. A change to the file made by another program
// (the settings program, a sync tool) is taken when the server sees it; the
// user's switches, wherever chosen, are written into it.
//
// The file chooses a switch only through such a change: a switch whose
// value it changed since the server last read or wrote it, at the file's
// time (never later than now), so that a key's later choice still wins. The
// switches it merely keeps are no choice: they hold only where the user
// chose nothing (Processor::apply_settings). A file that cannot be read
// (missing, not UTF-8, not a JSON object: a save cut short, an editor
// mid-write) chooses nothing: the settings in effect stay.
//
// The write-back is the settings record merged over the file
// (Settings::save_merged): keys of other versions stay, a file that cannot be
// read is kept as settings.json.bad first, and the new text goes through a
// temporary file and a rename, so a reader (this server, the settings
// program) never sees a half-written file. A failed write-back is tried again
// at the next save.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/input/processor.h"
#include "kovra/records/settings.h"
#include "server/failure_streak.h"

namespace kovra::server {

class SettingsFollower {
 public:
  using Log = std::function<void(const std::string&)>;

  // Call with the engine lock held. A file there that cannot be read is
  // logged.
  static SettingsFollower create(platform::Path settings_path, const Processor& p, const Log& log);

  // Takes a change of the file into the processor when its time changed:
  // "settings reloaded", or, for a file that cannot be read, the reason,
  // once for each change of the file. `now` is the wall clock. Call with
  // the engine lock held.
  void reload(Processor& p, double now, const Log& log);
  // Writes the user's settings, switches included, when they differ from
  // what the file was last seen to hold, and logs the keys it changed.
  // Call with the engine lock held.
  Status save(const Processor& p, const Log& log);

  // The write-backs that failed in a row (the tick logs the first).
  FailureStreak write_failures;

 private:
  SettingsFollower(platform::Path path, std::optional<std::int64_t> mtime, Settings seen)
      : path_(std::move(path)), known_mtime_(mtime), last_seen_(std::move(seen)) {}

  platform::Path path_;
  std::optional<std::int64_t> known_mtime_;
  // What the file held when last read or written whole.
  Settings last_seen_;
};

}  // namespace kovra::server
