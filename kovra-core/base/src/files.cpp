#include "kovra/base/files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kovra/base/text.h"

namespace kovra {

using platform::Path;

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
  if (std::error_code ec = platform::replace_file(tmp, path)) {
    (void)platform::remove_file(tmp);
    return Error{"cannot replace file", ec};
  }
  return {};
}

Status keep_unreadable_file(const Path& path) {
  if (!platform::file_meta(path)) return {};
  Path bad = path;
  bad += ".bad";
  if (std::optional<std::string> bytes = platform::read_file(path)) {
    // The copy is written first: an older one is dropped only once it exists.
    const Path tmp = temporary_path(bad);
    Status kept;
    if (std::error_code ec = platform::write_file(tmp, *bytes)) {
      kept = Error{"cannot keep unreadable file", ec};
    } else if (Status room = make_room_for_copy(bad); !room) {
      kept = std::move(room);
    } else if (std::error_code ec = platform::replace_file(tmp, bad)) {
      kept = Error{"cannot keep unreadable file", ec};
    }
    if (!kept) (void)platform::remove_file(tmp);
    return kept;
  }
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
  // "a.tsv.bad" is "a.tsv.tmp<pid>".
  auto ours = [&](std::string_view target) {
    for (std::string_view name : names) {
      const std::size_t dot = name.rfind('.');
      if (target == name || (dot != std::string_view::npos && target == name.substr(0, dot))) return true;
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

std::optional<std::string> LearnedFile::read_outside_change() {
  if (!changed_outside()) return std::nullopt;
  return read_bytes();
}

void LearnedFile::set_path(std::optional<platform::Path> path) {
  if (path != path_) seen_known_ = false;
  path_ = std::move(path);
}

Status LearnedFile::before_write(const Path& path) {
  // A file another program wrote that the store did not take in is kept as
  // it is (a folder made there is no file of ours to move).
  if (path_ && *path_ == path && seen_known_) {
    if (const std::optional<Stamp> now = stamp_now(); now && now != seen_) unreadable_ = path_;
  }
  if (!unreadable_ || *unreadable_ != path) return {};
  if (Status kept = keep_unreadable_file(path); !kept) return kept;
  unreadable_.reset();
  return {};
}

void LearnedFile::after_write(const Path& path) {
  if (path_ && *path_ == path) see_now();
}

Status LearnedFile::write(const Path& path, std::string_view bytes) {
  if (Status kept = before_write(path); !kept) return kept;
  if (Status written = write_file_atomically(path, bytes); !written) return written;
  after_write(path);
  return {};
}

void LearnedFile::remove() {
  unreadable_.reset();
  if (!path_) return;
  (void)platform::remove_file(*path_);
  see_now();
}

}  // namespace kovra
