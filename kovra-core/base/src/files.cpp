#include "kovra/base/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovra/base/text.h"

namespace kovra {

using platform::Path;

// Over the two seams every platform has: one definition for all.
std::optional<std::string> platform::read_file(const Path& p) {
  std::string out;
  // Room for the whole file at once; a file that grows meanwhile is still
  // read to its end.
  if (auto meta = file_meta(p); meta && meta->length > 0 && meta->length < (std::int64_t{1} << 30))
    out.reserve(static_cast<std::size_t>(meta->length));
  if (!read_file_pieces(p, std::size_t{64} << 10, [&out](std::string_view piece) { out.append(piece); }))
    return std::nullopt;
  return out;
}

namespace {

// Where write_file_atomically writes the bytes for `path` first.
Path temporary_path(const Path& path) {
  Path tmp = path;
  tmp.replace_extension("tmp" + std::to_string(platform::process_id()));
  return tmp;
}

// "<name>.bad" for 0, "<name>.bad.<n>" for the older copies.
Path kept_copy(const Path& bad, int n) {
  Path p = bad;
  if (n > 0) p += "." + std::to_string(n);
  return p;
}

// Moves every kept copy one number up, so that "<name>.bad" is free; the one
// at the last number is replaced, and so dropped. A folder under such a name
// is not ours to move: nothing can be kept then.
Status make_room_for_copy(const Path& bad) {
  for (int n = kKeptUnreadableCopies - 1; n >= 0; --n) {
    const Path from = kept_copy(bad, n);
    const std::optional<platform::FileMeta> meta = platform::file_meta(from);
    if (!meta) continue;
    if (meta->is_dir) return Error{"cannot keep unreadable file: a folder has its name"};
    if (n == kKeptUnreadableCopies - 1) continue;  // replaced by the next one down
    if (std::error_code ec = platform::replace_file(from, kept_copy(bad, n + 1))) {
      return Error{"cannot keep unreadable file", ec};
    }
  }
  return {};
}

}  // namespace

Status write_file_atomically(const Path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, nullptr);
}

Status write_file_atomically(const Path& path, std::string_view bytes, const std::function<Status()>& before_replace) {
  Path parent = path.parent_path();
  if (!parent.empty()) {
    if (std::error_code ec = platform::create_directories(parent)) {
      return Error{"cannot create folder", ec};
    }
  }
  const Path tmp = temporary_path(path);
  if (std::error_code ec = platform::write_file(tmp, bytes)) {
    // A part written before a full disk stopped it would only fill the disk
    // further.
    (void)platform::remove_file(tmp);
    return Error{"cannot write temporary file", ec};
  }
  if (before_replace) {
    if (Status go = before_replace(); !go) {
      (void)platform::remove_file(tmp);
      return go;
    }
  }
  if (std::error_code ec = platform::replace_file(tmp, path)) {
    (void)platform::remove_file(tmp);
    return Error{"cannot replace file", ec};
  }
  return {};
}

namespace {

// Keeps `bytes`, a version of the file at `path`, as "<name>.bad" beside it.
Status keep_copy(const Path& path, std::string_view bytes) {
  Path bad = path;
  bad += ".bad";
  // The copy is written first: an older one is dropped only once it exists.
  // Its temporary name is the copy's name and ".tmp<pid>", never the one a
  // save of the file itself is writing at the same time (a name without an
  // extension would give both the same).
  Path tmp = bad;
  tmp += ".tmp" + std::to_string(platform::process_id());
  Status kept;
  if (std::error_code ec = platform::write_file(tmp, bytes)) {
    kept = Error{"cannot keep unreadable file", ec};
  } else if (Status room = make_room_for_copy(bad); !room) {
    kept = std::move(room);
  } else if (std::error_code ec = platform::replace_file(tmp, bad)) {
    kept = Error{"cannot keep unreadable file", ec};
  }
  if (!kept) (void)platform::remove_file(tmp);
  return kept;
}

// The second name a merging save gives the file it replaces:
// "<name>.old.tmp<pid>".
Path replaced_name(const Path& path) {
  Path p = path;
  p += ".old.tmp" + std::to_string(platform::process_id());
  return p;
}

}  // namespace

Status keep_unreadable_file(const Path& path) {
  if (!platform::file_meta(path)) return {};
  Path bad = path;
  bad += ".bad";
  if (std::optional<std::string> bytes = platform::read_file(path)) return keep_copy(path, *bytes);
  // Not even readable as bytes: move it aside whole, so that the coming save
  // does not destroy it.
  if (Status room = make_room_for_copy(bad); !room) return room;
  if (std::error_code ec = platform::replace_file(path, bad)) {
    return Error{"cannot keep unreadable file", ec};
  }
  return {};
}

std::optional<TemporaryName> temporary_name(std::string_view file_name) {
  const std::size_t at = file_name.rfind(".tmp");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = file_name.substr(at + 4);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (pid > UINT32_MAX) return std::nullopt;
  return TemporaryName{file_name.substr(0, at), static_cast<std::uint32_t>(pid)};
}

std::size_t remove_stale_temporary_files(const Path& folder, std::span<const std::string_view> names) {
  // The temporary file of "a.tsv" is "a.tmp<pid>"; that of its kept copy
  // "a.tsv.bad" is "a.tsv.bad.tmp<pid>" ("a.tsv.tmp<pid>" before); the second
  // name of a version being replaced is "a.tsv.old.tmp<pid>".
  auto ours = [&](std::string_view target) {
    for (std::string_view name : names) {
      const std::size_t dot = name.rfind('.');
      if (target == name || (dot != std::string_view::npos && target == name.substr(0, dot))) return true;
      if (target.size() == name.size() + 4 && target.starts_with(name) &&
          (target.ends_with(".bad") || target.ends_with(".old")))
        return true;
    }
    return false;
  };
  std::optional<std::vector<Path>> entries = platform::list_dir(folder);
  if (!entries) return 0;
  std::size_t removed = 0;
  for (const Path& entry : *entries) {
    const std::string name = platform::path_to_utf8(entry.filename());
    const std::optional<TemporaryName> tmp = temporary_name(name);
    if (!tmp || !ours(tmp->target) || platform::process_running(tmp->pid)) continue;
    const Path path = folder / entry.filename();
    const std::optional<platform::FileMeta> meta = platform::file_meta(path);
    if (!meta || meta->is_dir) continue;
    if (!platform::remove_file(path)) ++removed;
  }
  return removed;
}

std::optional<LearnedFile::Stamp> LearnedFile::stamp_now() const {
  if (!path_) return std::nullopt;
  const std::optional<platform::FileMeta> meta = platform::file_meta(*path_);
  if (!meta || meta->is_dir) return std::nullopt;
  return Stamp{meta->length, meta->mtime_ms};
}

std::optional<std::string> LearnedFile::read() {
  std::optional<std::string> bytes = read_bytes();
  if (bytes && utf8_valid(*bytes)) return bytes;
  if (bytes) unreadable_ = path_;
  return std::nullopt;
}

std::optional<std::string> LearnedFile::read_bytes() {
  replaced_read_.reset();
  if (!path_) return std::nullopt;
  // Taken before the bytes: a change made while they are read is found as a
  // change at the next save, never missed.
  see_now();
  std::optional<std::string> bytes = platform::read_file(*path_);
  if (!bytes && seen_) unreadable_ = path_;
  return bytes;
}

void LearnedFile::take_reading(LearnedFile& other) {
  if (other.unreadable_) unreadable_ = std::move(other.unreadable_);
  other.unreadable_.reset();
  if (other.seen_known_) {
    seen_ = other.seen_;
    seen_known_ = true;
  }
}

bool LearnedFile::changed_outside() const { return path_ && seen_known_ && stamp_now() != seen_; }

bool LearnedFile::changed_since_seen() const {
  if (!path_ || !seen_known_) return false;
  const std::optional<Stamp> now = stamp_now();
  return now && now != seen_;
}

void LearnedFile::note_unreadable() {
  if (replaced_read_) {
    replaced_unreadable_ = std::move(replaced_read_);
    replaced_read_.reset();
    return;
  }
  unreadable_ = path_;
}

std::optional<std::string> LearnedFile::read_outside_change() {
  if (replaced_) {
    replaced_read_ = std::move(replaced_);
    replaced_.reset();
    return replaced_read_;
  }
  if (!changed_outside()) return std::nullopt;
  return read_bytes();
}

void LearnedFile::set_path(std::optional<platform::Path> path) {
  if (path != path_) {
    seen_known_ = false;
    replaced_.reset();
    replaced_read_.reset();
    replaced_unreadable_.reset();
    replaced_link_.drop();
  }
  path_ = std::move(path);
}

Status LearnedFile::before_write(const Path& path) {
  // A file another program wrote that the store did not take in is kept as
  // it is (a folder made there is no file of ours to move). Once kept, that
  // version counts as seen: a second look before the same write, or the
  // next save after a write that failed, keeps nothing more, and the copies
  // kept earlier stay. The version is taken before the copy, so that a
  // change made while it is copied is kept at the next look.
  std::optional<Stamp> changed;
  if (path_ && *path_ == path && changed_since_seen()) {
    changed = stamp_now();
    unreadable_ = path_;
  }
  if (Status kept = keep_aside(path); !kept) return kept;
  if (changed) seen_ = changed;
  return {};
}

Status LearnedFile::keep_aside(const Path& path) {
  if (replaced_unreadable_ && path_ && *path_ == path) {
    if (Status kept = keep_copy(path, *replaced_unreadable_); !kept) return kept;
    replaced_unreadable_.reset();
  }
  if (!unreadable_ || *unreadable_ != path) return {};
  if (Status kept = keep_unreadable_file(path); !kept) return kept;
  unreadable_.reset();
  return {};
}

void LearnedFile::after_write(const Path& path, std::size_t written) {
  if (!path_ || *path_ != path) return;
  see_now();
  // Another program wrote to it between the replacement and this look: the
  // file is remembered with the length written, which it no longer has, so
  // that the next save finds the change instead of writing over it.
  const auto length = static_cast<std::int64_t>(written);
  if (seen_ && seen_->length != length) seen_->length = length;
}

Result<bool> LearnedFile::write_unless_changed(const Path& path, std::string_view bytes, bool give_way) {
  const bool merging = give_way && path_ && *path_ == path;
  bool gave_way = false;
  // The replaced file under a second name, and the version taken in.
  std::optional<Path> replaced;
  const std::optional<Stamp> taken_in = seen_known_ ? seen_ : std::nullopt;
  // The file is looked at once the new bytes are ready to replace it: a
  // change made while they were made and written is not missed.
  Status written = write_file_atomically(path, bytes, [&]() -> Status {
    if (merging) {
      if (changed_since_seen()) {
        gave_way = true;
        return Error{"changed while saving"};
      }
      // What another program writes between this look and the replacement
      // goes into the file replaced; its second name keeps it within reach.
      const Path name = replaced_name(path);
      (void)platform::remove_file(name);  // left by a save that could not remove it
      if (!platform::create_hard_link(path, name)) replaced = name;
      // A change is taken in, not kept aside: only what was unreadable is.
      return keep_aside(path);
    }
    return before_write(path);
  });
  if (gave_way) return false;
  if (!written) {
    if (replaced) (void)platform::remove_file(*replaced);
    return written.error();
  }
  after_write(path, bytes.size());
  if (!replaced) return true;
  replaced_link_.hold(*replaced, taken_in);
  // Written into already: taken in, and the store writes again at once.
  // Otherwise the name stays until the next save, for a program that opened
  // the file before the replacement and writes a moment later.
  follow_replaced(false);
  return !replaced_.has_value();
}

void LearnedFile::follow_replaced(bool let_go) {
  const auto held = replaced_link_.take();
  if (!held) return;
  const auto& [name, version] = *held;
  const std::optional<platform::FileMeta> meta = platform::file_meta(name);
  const bool written_into = meta && !meta->is_dir && (!version || Stamp{meta->length, meta->mtime_ms} != *version);
  if (written_into) {
    if (std::optional<std::string> bytes = platform::read_file(name)) replaced_ = std::move(bytes);
  } else if (!let_go) {
    replaced_link_.hold(name, version);
    return;
  }
  (void)platform::remove_file(name);
}

LearnedFile::ReplacedLink& LearnedFile::ReplacedLink::operator=(const ReplacedLink& other) {
  if (this != &other) drop();
  return *this;
}

LearnedFile::ReplacedLink::ReplacedLink(ReplacedLink&& other) noexcept
    : name_(std::exchange(other.name_, std::nullopt)), version_(other.version_) {}

LearnedFile::ReplacedLink& LearnedFile::ReplacedLink::operator=(ReplacedLink&& other) noexcept {
  if (this != &other) {
    drop();
    name_ = std::exchange(other.name_, std::nullopt);
    version_ = other.version_;
  }
  return *this;
}

void LearnedFile::ReplacedLink::hold(Path name, std::optional<Stamp> version) {
  drop();
  name_ = std::move(name);
  version_ = version;
}

std::optional<std::pair<Path, std::optional<LearnedFile::Stamp>>> LearnedFile::ReplacedLink::take() {
  if (!name_) return std::nullopt;
  return std::pair{*std::exchange(name_, std::nullopt), version_};
}

void LearnedFile::ReplacedLink::drop() {
  if (name_) (void)platform::remove_file(*std::exchange(name_, std::nullopt));
}

Status LearnedFile::write(const Path& path, std::string_view bytes) {
  const Result<bool> replaced = write_unless_changed(path, bytes, false);
  if (!replaced) return replaced.error();
  return {};
}

void LearnedFile::remove() {
  unreadable_.reset();
  replaced_.reset();
  replaced_read_.reset();
  replaced_unreadable_.reset();
  replaced_link_.drop();
  if (!path_) return;
  (void)platform::remove_file(*path_);
  see_now();
}

}  // namespace kovra
