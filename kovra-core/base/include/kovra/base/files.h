// Saving files so that nothing readable is ever lost: a save replaces its
// file whole or not at all, and a file that could not be read is kept aside
// before a save overwrites it. The rules: kovra-core/base/formats/saving.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// The same, with `before_replace` called once the temporary file is whole,
// just before it replaces the target: the last moment to look at the file it
// replaces. When it answers an error the temporary file is removed, nothing
// is replaced and that error is answered.
Status write_file_atomically(const platform::Path& path, std::string_view bytes,
                             const std::function<Status()>& before_replace);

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
// The file is looked at again just before the new one replaces it, so that a
// change made while a save runs is taken in or kept aside like any other, and
// the version a save wrote is the one it knows afterwards even when another
// program writes to it at once. A store that takes changes in also finds
// what was written in the instant between that look and the replacement:
// the replaced file keeps a second name until it has been looked at again.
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
  // For a store that reads the text but cannot make sense of all of it (the
  // text its last read answered).
  void note_unreadable();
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
  // First, though, a version that a merging save replaced and that was
  // written into after the save's last look: what the store cannot take of
  // that one is kept aside as it was.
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

  // How often a merging save takes in a file that keeps changing under it
  // before it gives up until the next save.
  static constexpr int kMergeRounds = 5;

  // save() for a store that takes in what another program wrote: take_in()
  // runs first (it reads read_outside_change and takes in what it can); when
  // the file changed again by the time the new text would replace it,
  // nothing is replaced, and take_in() and text() run anew; the same when
  // the replaced file turns out to have changed in the instant before the
  // replacement. After kMergeRounds such rounds an error is answered and the
  // store stays dirty: the next save tries again, and nothing is kept aside
  // for a file that only kept growing. A clean store saves too when the
  // version its last save replaced was written into after all.
  template <typename TakeIn, typename Text>
  Status save_merging(TakeIn&& take_in, Text&& text) {
    follow_replaced(true);
    if (replaced_) dirty_ = true;
    if (!dirty_) return {};
    if (!path_) {
      dirty_ = false;
      return {};
    }
    for (int round = 1; round <= kMergeRounds; ++round) {
      take_in();
      const Result<bool> replaced = write_unless_changed(*path_, text(), true);
      if (!replaced) return replaced.error();
      if (*replaced) {
        dirty_ = false;
        return {};
      }
    }
    return Error{"file keeps changing while it is saved"};
  }

  // Replaces the file at `path` with `bytes` through write_file_atomically;
  // just before the replacement, before_write; then after_write. The dirty
  // flag is left alone.
  Status write(const platform::Path& path, std::string_view bytes);
  // Before a write to `path` (made here or elsewhere): keeps aside the file
  // there when it was unreadable or changed outside since last seen; a
  // version kept counts as seen, so each is kept once. Success when there is
  // nothing to keep; when keeping fails nothing may be written.
  Status before_write(const platform::Path& path);
  // After a successful write of `written` bytes to `path`: that file is the
  // one last seen. A file of another length there is not what was written
  // (another program wrote to it already): the change is found at the next
  // save.
  void after_write(const platform::Path& path, std::size_t written);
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
  // The file at the path exists and is not the one last seen.
  bool changed_since_seen() const;
  // before_write without looking for changes: keeps aside only what the
  // store found unreadable.
  Status keep_aside(const platform::Path& path);
  // write(); but when `give_way`, false is answered for the store to take a
  // change in and write again: when the file changed outside since last
  // seen, just before the replacement (then nothing is written), or when the
  // replaced file changed after that look (then it is held for
  // read_outside_change). Otherwise the replaced file keeps its second name
  // until the next merging save follows it.
  Result<bool> write_unless_changed(const platform::Path& path, std::string_view bytes, bool give_way);
  // Looks at the version the last merging save replaced: when it was
  // written into since, its bytes are held for read_outside_change and its
  // second name goes; otherwise the name goes only when `let_go`.
  void follow_replaced(bool let_go);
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
  // A version that a merging save replaced, which changed after the save's
  // last look; held until read_outside_change hands it out.
  std::optional<std::string> replaced_;
  // That version as the last read_outside_change handed it out, until the
  // next read: note_unreadable keeps it aside then, not the file.
  std::optional<std::string> replaced_read_;
  // A replaced version the store could not take in whole, kept aside before
  // the next write.
  std::optional<std::string> replaced_unreadable_;
  // The second name of the version the last merging save replaced, with the
  // version it should still be; a program that opened the file before the
  // replacement may write into it a moment later. The name is removed when
  // followed, and with the store; a copy of the store does not share it.
  class ReplacedLink {
   public:
    ReplacedLink() = default;
    ReplacedLink(const ReplacedLink&) {}
    ReplacedLink& operator=(const ReplacedLink& other);
    ReplacedLink(ReplacedLink&& other) noexcept;
    ReplacedLink& operator=(ReplacedLink&& other) noexcept;
    ~ReplacedLink() { drop(); }
    void hold(platform::Path name, std::optional<Stamp> version);
    // The name and version held, which the holder no longer removes.
    std::optional<std::pair<platform::Path, std::optional<Stamp>>> take();
    void drop();

   private:
    std::optional<platform::Path> name_;
    std::optional<Stamp> version_;
  };
  ReplacedLink replaced_link_;
  bool seen_known_ = false;
  bool dirty_ = false;
};

}  // namespace kovra
