// Saving files so that nothing readable is ever lost: a save replaces its
// file whole or not at all, and a file that could not be read is kept aside
// before a save overwrites it. The rules: kovra-core/base/formats/saving.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra {

// Replaces the file at `path` with `bytes`: creates the missing parent folders,
// writes "<stem>.tmp<pid>" beside it and renames that over the target. On any
// failure the temporary file is removed. Nothing is flushed to disk.
Status write_file_atomically(const platform::Path& path, std::string_view bytes);

// A file name of the temporary kind the saves here write, "<target>.tmp<pid>"
// (pid: 1 to 10 decimal digits within 32 bits), taken apart.
struct TemporaryName {
  std::string_view target;  // the name without ".tmp<pid>"
  std::uint32_t pid = 0;
};
std::optional<TemporaryName> temporary_name(std::string_view file_name);

// Removes from `folder` the temporary files that saves of the files `names`
// (and of their kept copies) left behind in processes that no longer run:
// killed while writing, or unable to remove them. Nothing else is touched:
// not other names, not folders, not files of running processes. Answers the
// count removed.
std::size_t remove_stale_temporary_files(const platform::Path& folder, std::span<const std::string_view> names);

// How many copies of unreadable files keep_unreadable_file keeps of one name.
inline constexpr int kKeptUnreadableCopies = 5;

// Before a store that could not read its file overwrites it: keeps the old file
// as "<file name>.bad" beside it. Copies kept earlier move up to ".bad.1",
// ".bad.2", ...; past kKeptUnreadableCopies the oldest is dropped, and only
// once the new copy exists. When a copy cannot move, nothing is kept and the
// error is answered. A missing file is success; the file itself is left in
// place when it can be copied.
Status keep_unreadable_file(const platform::Path& path);

// The file of a store that learns from the user: where it is written, whether
// memory holds changes it does not have yet, and what the store found when
// it read the file. A save never destroys what the store did not take in:
// - a file that could not be read whole (not UTF-8, or lines that did not
//   read) is kept as "<name>.bad" before the first save overwrites it;
// - a file that another program changed since the store last read or wrote
//   it is handed to the store to take its rows in (read_outside_change);
//   what the store could not take, or a change no store took, is kept aside
//   the same way before the save.
class LearnedFile {
 public:
  LearnedFile() = default;
  explicit LearnedFile(std::optional<platform::Path> path) : path_(std::move(path)) {}

  // The whole file when it reads as UTF-8. Otherwise none, and a file that
  // exists (not a folder) is noted as unreadable. None without a path.
  std::optional<std::string> read();
  // The file's bytes, for the line stores, which judge each line on its own
  // (read_entry_lines); none when it is missing or cannot be read, and a file
  // that exists (not a folder) but cannot be read is noted as unreadable.
  std::optional<std::string> read_bytes();
  // For a store that reads the text but cannot make sense of all of it.
  void note_unreadable() { unreadable_ = path_; }
  // Takes over what another reading of this file found: whether it was
  // unreadable, and the file as it was then.
  void take_reading(LearnedFile& other);

  // Whether the file at the path is no longer the one this store last read
  // or wrote: another program wrote it, made it or removed it. False before
  // the store read or wrote it, and without a path.
  bool changed_outside() const;
  // When the file changed outside: its bytes as they are now, from then on
  // counted as read (the store takes in what it can and notes the rest as
  // unreadable). None when it did not change, or is gone or unreadable.
  std::optional<std::string> read_outside_change();

  const std::optional<platform::Path>& path() const { return path_; }
  // The owner unsets the path to keep the store from ever being written.
  void set_path(std::optional<platform::Path> path);
  bool dirty() const { return dirty_; }
  void mark_dirty() { dirty_ = true; }

  // Not dirty: nothing happens (`text` is not called). Otherwise, with a
  // path, writes text() with write(); a failure is answered and the store
  // stays dirty, so the next save retries. Success, or no path, clears dirty.
  template <typename Text>
  Status save(Text&& text) {
    if (!dirty_) return {};
    if (path_) {
      if (Status written = write(*path_, std::forward<Text>(text)()); !written) return written;
    }
    dirty_ = false;
    return {};
  }

  // Replaces the file at `path` with `bytes` through write_file_atomically:
  // before_write, the write, after_write. The dirty flag is left alone.
  Status write(const platform::Path& path, std::string_view bytes);
  // Before a write to `path` (made here or elsewhere): keeps aside the file
  // there when it was unreadable or changed outside since last seen. Success
  // when there is nothing to keep; when keeping fails nothing may be written.
  Status before_write(const platform::Path& path);
  // After a successful write to `path`: that file is the one last seen.
  void after_write(const platform::Path& path);
  // The user asked for the contents to go: removes the file and keeps
  // nothing aside.
  void remove();

 private:
  struct Stamp {
    std::int64_t length = 0;
    std::int64_t mtime_ms = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  // The file at the path now: none when there is none (or a folder).
  std::optional<Stamp> stamp_now() const;
  void see_now() {
    seen_ = stamp_now();
    seen_known_ = true;
  }

  std::optional<platform::Path> path_;
  // The file that existed but could not be read (or taken in) whole; only a
  // write to this very path keeps it aside first.
  std::optional<platform::Path> unreadable_;
  // The file at the path when the store last read or wrote it.
  std::optional<Stamp> seen_;
  bool seen_known_ = false;
  bool dirty_ = false;
};

}  // namespace kovra
