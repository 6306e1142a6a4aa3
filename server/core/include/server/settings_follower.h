// settings.json as the server follows it: the saved copy of the user's
// settings, switches included. A change to the file made by another program
// (the settings program, a sync tool) is taken when the server sees it; the
// user's switches, wherever chosen, are written into it.
//
// The file chooses a switch only through such a change: a switch whose
// value it changed since the server last read or wrote it, at the file's
// time (never later than now), so that a key's later choice still wins. The
// switches it merely keeps are no choice: a processor that opens takes them
// only where the user chose nothing else (kovra/input/processor.h).
//
// The write-back is the settings record merged over the file
// (Settings::save_merged): keys of other versions stay, a file that cannot be
// read is kept as settings.json.bad first, and the new text goes through a
// temporary file and a rename, so a reader (this server, the settings
// program) never sees a half-written file. A failed write-back is tried again
// at the next save.
#pragma once

#include <cstdint>
#include <optional>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/input/processor.h"
#include "kovra/records/settings.h"

namespace kovra::server {

class SettingsFollower {
 public:
  // Call with the engine lock held.
  static SettingsFollower create(platform::Path settings_path, const Processor& p);

  // Takes a change of the file into the processor: true when the file's
  // time changed and it could be read (the settings program saved it).
  // `now` is the wall clock. Call with the engine lock held.
  bool reload(Processor& p, double now);
  // Writes the user's settings, switches included, when they differ from
  // what the file was last seen to hold; whether it wrote. Call with the
  // engine lock held.
  Result<bool> save(const Processor& p);

 private:
  SettingsFollower(platform::Path path, std::optional<std::int64_t> mtime, Settings seen)
      : path_(std::move(path)), known_mtime_(mtime), last_seen_(std::move(seen)) {}

  platform::Path path_;
  std::optional<std::int64_t> known_mtime_;
  Settings last_seen_;
};

}  // namespace kovra::server
