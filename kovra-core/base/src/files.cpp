#include "kovra/base/files.h"

#include <string>

#include "kovra/base/text.h"

namespace kovra {

using platform::Path;

Status write_file_atomically(const Path& path, std::string_view bytes) {
  Path parent = path.parent_path();
  if (!parent.empty()) {
    if (std::error_code ec = platform::create_directories(parent)) {
      return Error{"cannot create folder", ec};
    }
  }
  Path tmp = path;
  tmp.replace_extension("tmp" + std::to_string(platform::process_id()));
  if (std::error_code ec = platform::write_file(tmp, bytes)) {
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
    return write_file_atomically(bad, *bytes);
  }
  // Not even readable as bytes: move it aside whole, so that the coming save
  // does not destroy it.
  if (std::error_code ec = platform::replace_file(path, bad)) {
    return Error{"cannot keep unreadable file", ec};
  }
  return {};
}

std::optional<std::string> LearnedFile::read() {
  if (!path_) return std::nullopt;
  std::optional<std::string> bytes = platform::read_file(*path_);
  if (bytes && utf8_valid(*bytes)) return bytes;
  if (bytes) {
    unreadable_ = path_;
  } else if (auto meta = platform::file_meta(*path_); meta && !meta->is_dir) {
    unreadable_ = path_;
  }
  return std::nullopt;
}

Status LearnedFile::keep_unreadable(const Path& path) {
  if (!unreadable_ || *unreadable_ != path) return {};
  if (Status kept = keep_unreadable_file(path); !kept) return kept;
  unreadable_.reset();
  return {};
}

Status LearnedFile::write(const Path& path, std::string_view bytes) {
  if (Status kept = keep_unreadable(path); !kept) return kept;
  return write_file_atomically(path, bytes);
}

void LearnedFile::remove() {
  unreadable_.reset();
  if (path_) (void)platform::remove_file(*path_);
}

}  // namespace kovra
