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
// memory holds changes it does not have yet, and whether the file found at
// loading could not be read. That file is kept as "<name>.bad" before the
// first save overwrites it, so a save never destroys what could not be read.
class LearnedFile {
 public:
  LearnedFile() = default;
  explicit LearnedFile(std::optional<platform::Path> path) : path_(std::move(path)) {}

  // The whole file when it reads as UTF-8. Otherwise none, and a file that
  // exists (not a folder) is noted as unreadable. None without a path.
  std::optional<std::string> read();
  // For a store that reads the text but cannot make sense of it.
  void note_unreadable() { unreadable_ = path_; }
  // Takes over what another reading of this file found unreadable.
  void take_unreadable(LearnedFile& other) {
    if (other.unreadable_) unreadable_ = std::move(other.unreadable_);
    other.unreadable_.reset();
  }

  const std::optional<platform::Path>& path() const { return path_; }
  // The owner unsets the path to keep the store from ever being written.
  void set_path(std::optional<platform::Path> path) { path_ = std::move(path); }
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

  // Replaces the file at `path` with `bytes` through write_file_atomically,
  // after keeping the unreadable file there aside (when that fails nothing
  // is written). The dirty flag is left alone.
  Status write(const platform::Path& path, std::string_view bytes);
  // Before a write made elsewhere: keeps the unreadable file at `path` aside
  // once. Success when there is nothing to keep.
  Status keep_unreadable(const platform::Path& path);
  // The user asked for the contents to go: removes the file and keeps
  // nothing aside.
  void remove();

 private:
  std::optional<platform::Path> path_;
  // The file that existed but could not be read; only a write to this very
  // path keeps it aside first.
  std::optional<platform::Path> unreadable_;
  bool dirty_ = false;
};

}  // namespace kovra
