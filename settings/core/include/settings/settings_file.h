// settings.json as the settings window keeps it: read once at start, and
// written after every frame in which the user changed a setting.
//
// The engine server also writes the file (a key shortcut that changed a
// setting), so a save never writes back a stale copy: when the file changed
// on disk since this window last read or wrote it, it is read again and only
// the keys the user changed in this window are written over the fresh
// content; the window then shows the fresh values of the others. Keys the
// record does not know are kept. The text goes to "settings.json.tmp",
// which is renamed over the file; a file that could not be read is kept
// aside first.
#pragma once

#include <optional>

#include "kovra/base/json.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/records/settings.h"

namespace kovra::settings {

class SettingsFile {
 public:
  // Reads the file; a missing or unreadable one gives the defaults and an
  // empty object.
  explicit SettingsFile(platform::Path path);

  const Settings& loaded() const { return base_; }
  const json::Value& object() const { return object_; }
  const platform::Path& path() const { return path_; }

  // Writes `current` as described above; `current` takes the fresh values
  // of the keys it did not change. A failure is answered and leaves the file
  // as it was; the next save tries again.
  Status save(Settings& current);
  // Makes the next successful save write every key of the record as it is,
  // taking no value from disk: after the defaults are restored, a key the
  // server changed meanwhile is restored too.
  void write_whole_next() { whole_ = true; }

 private:
  struct Disk {
    bool exists = false;
    std::int64_t length = 0, mtime_ms = 0;
    friend bool operator==(const Disk&, const Disk&) = default;
  };
  Disk disk() const;
  void read();

  platform::Path path_;
  Settings base_;       // what the file held at the last read or write
  json::Value object_;  // every member of the file, known or not
  bool unreadable_ = false;
  bool whole_ = false;
  std::optional<Disk> seen_;
};

}  // namespace kovra::settings
