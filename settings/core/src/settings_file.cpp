#include "settings/settings_file.h"

#include "kovra/base/files.h"
#include "kovra/base/text.h"

namespace kovra::settings {

SettingsFile::SettingsFile(platform::Path path) : path_(std::move(path)) { read(); }

SettingsFile::Disk SettingsFile::disk() const {
  auto meta = platform::file_meta(path_);
  if (!meta) return {};
  return {true, meta->length, meta->mtime_ms};
}

void SettingsFile::read() {
  seen_ = disk();
  auto text = platform::read_file(path_);
  if (!text) text.emplace();
  json::ParseOptions lenient;  // as the records layer reads the file
  lenient.duplicates = json::Duplicates::KeepLast;
  auto parsed = utf8_valid(*text) ? json::parse(*text, lenient) : Result<json::Value>(Error{"not utf-8"});
  const bool readable = parsed && parsed->is_object();
  object_ = readable ? std::move(*parsed) : json::Value::object();
  base_ = readable ? Settings::parse_lenient(*text) : Settings{};
  // Present but not an object we can read: it may still hold the user's
  // choices, so it is kept aside before the first write replaces it.
  unreadable_ = !readable && !text->empty();
}

Status SettingsFile::save(Settings& current) {
  if (disk() != seen_) {
    Settings mine = current;
    Settings before = base_;
    read();  // the keys the record does not know, fresh
    if (!whole_) {
      current = base_;
      for (const SettingField& f : setting_fields()) {
        json::Value v = f.get(mine);
        if (!(v == f.get(before))) (void)f.set(current, v);
      }
    }
  }
  if (unreadable_) {
    if (Status kept = keep_unreadable_file(path_); !kept) return kept;
    unreadable_ = false;
  }
  current.write_into(object_);
  const std::string text = settings_pretty_text(object_);
  platform::Path tmp = path_;
  tmp += ".tmp";
  if (std::error_code ec = platform::write_file(tmp, text)) {
    (void)platform::remove_file(tmp);
    return Error{"cannot write " + platform::path_to_utf8(tmp), ec};
  }
  if (std::error_code ec = platform::replace_file(tmp, path_)) {
    (void)platform::remove_file(tmp);
    return Error{"cannot replace " + platform::path_to_utf8(path_), ec};
  }
  base_ = current;
  seen_ = disk();
  whole_ = false;
  return {};
}

}  // namespace kovra::settings
