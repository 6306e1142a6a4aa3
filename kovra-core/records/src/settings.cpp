/*
 * Reads, writes and merges the settings record kept as a JSON object. kFields is built from the
 * KOVRA_SETTINGS_FIELDS list by four macros and gives each setting its key, kind, bounds, getter
 * and setter. Loading walks that table and copies each key whose value has the accepted form, then
 * clamp limits integers to their bounds. Writing sets every known key into an existing object so
 * that unknown keys survive, then sorts keys for pretty output. Reading is lenient: a repeated key
 * keeps its last value, and a wrong-typed or missing key keeps its default.
 */
#include "kovra/records/settings.h"

#include <algorithm>
#include <array>

#include "kovra/base/files.h"
#include "kovra/base/text.h"

namespace kovra {
namespace {

// settings.json is shared with other versions of the system and hand edits:
// a repeated key keeps its last value rather than spoiling the whole file.
json::ParseOptions settings_parse_options() {
  json::ParseOptions o;
  o.max_depth = 128;  // 128 nested levels, the outermost counting, is too deep
  o.duplicates = json::Duplicates::KeepLast;
  return o;
}

// Accepts a plain string naming a value, or a one-member object whose value is null. An unknown
// name, a non-null member value or more than one member leaves field unchanged and returns false.
template <typename E>
bool take_enum(E& field, const json::Value& v) {
  if (const std::string* s = v.as_string()) {
    if (auto e = enum_from_text<E>(*s)) {
      field = *e;
      return true;
    }
    return false;
  }
  // The tagged form {"pinyin": null} that some writers use for unit variants.
  if (const json::Object* o = v.as_object()) {
    if (o->size() != 1 || !o->front().second.is_null()) return false;
    if (auto e = enum_from_text<E>(o->front().first)) {
      field = *e;
      return true;
    }
  }
  return false;
}

// Only integers written without fraction or exponent that fit 64 signed bits.
std::optional<std::int64_t> accepted_integer(const json::Value& v) {
  if (v.kind() != json::Kind::Int) return std::nullopt;
  return v.as_i64();
}

// Exposes the valid names of an enum through each enumeration field's entry.
template <typename E>
constexpr std::span<const std::string_view> texts_of() {
  return {EnumTexts<E>::texts.data(), EnumTexts<E>::texts.size()};
}

// Each macro expands to one SettingField initializer. Setters report whether the value had the
// accepted form and leave the member untouched when it did not.
#define KOVRA_FLAG_FIELD(member, key, def)                              \
  SettingField{key,                                                     \
               SettingKind::Flag,                                       \
               kNoLowerBound,                                           \
               kNoUpperBound,                                           \
               {},                                                      \
               [](const Settings& s) { return json::Value(s.member); }, \
               [](Settings& s, const json::Value& v) {                  \
                 const bool* b = v.as_bool();                           \
                 if (b) s.member = *b;                                  \
                 return b != nullptr;                                   \
               }},
#define KOVRA_ENUM_FIELD(type, member, key)                                        \
  SettingField{key,                                                                \
               SettingKind::Enumeration,                                           \
               kNoLowerBound,                                                      \
               kNoUpperBound,                                                      \
               texts_of<type>(),                                                   \
               [](const Settings& s) { return json::Value(enum_text(s.member)); }, \
               [](Settings& s, const json::Value& v) { return take_enum(s.member, v); }},
// Only integer fields record a pointer to member; clamp reads it to apply lo and hi after the
// value has been stored as read.
#define KOVRA_INT_FIELD(member, key, def, lo, hi)                                               \
  SettingField{key,                                                                             \
               SettingKind::Integer,                                                            \
               lo,                                                                              \
               hi,                                                                              \
               {},                                                                              \
               [](const Settings& s) { return json::Value(static_cast<long long>(s.member)); }, \
               [](Settings& s, const json::Value& v) {                                          \
                 auto i = accepted_integer(v);                                                  \
                 if (i) s.member = *i;                                                          \
                 return i.has_value();                                                          \
               },                                                                               \
               &Settings::member},
#define KOVRA_TEXT_FIELD(member, key, def)                              \
  SettingField{key,                                                     \
               SettingKind::Text,                                       \
               kNoLowerBound,                                           \
               kNoUpperBound,                                           \
               {},                                                      \
               [](const Settings& s) { return json::Value(s.member); }, \
               [](Settings& s, const json::Value& v) {                  \
                 const std::string* t = v.as_string();                  \
                 if (t) s.member = *t;                                  \
                 return t != nullptr;                                   \
               }},

const SettingField kFields[] = {
    KOVRA_SETTINGS_FIELDS(KOVRA_FLAG_FIELD, KOVRA_ENUM_FIELD, KOVRA_INT_FIELD, KOVRA_TEXT_FIELD)};

#undef KOVRA_FLAG_FIELD
#undef KOVRA_ENUM_FIELD
#undef KOVRA_INT_FIELD
#undef KOVRA_TEXT_FIELD

}  // namespace

std::span<const SettingField> setting_fields() { return kFields; }

// Only integer fields are touched. Example: with bounds 1..10, a value read as 50 becomes 10 and
// -3 becomes 1.
void Settings::clamp() {
  for (const SettingField& f : kFields) {
    if (f.kind != SettingKind::Integer) continue;
    std::int64_t& v = this->*f.integer;
    v = std::clamp(v, f.min, f.max);
  }
}

namespace {

// The record of a JSON object, each key taken where it has its accepted form.
Settings from_object(const json::Value& object) {
  // Starts from defaults, and absent, mistyped or unknown keys are ignored, so one bad value never
  // loses the rest. Clamping after all keys are set keeps every integer within its bounds.
  Settings s;
  for (const SettingField& f : kFields) {
    if (const json::Value* v = object.find(f.key)) (void)f.set(s, *v);
  }
  s.clamp();
  return s;
}

}  // namespace

// Any parse failure, or a root that is not an object, yields the defaults with no error.
Settings Settings::parse_lenient(std::string_view text) {
  auto parsed = json::parse(text, settings_parse_options());
  if (!parsed || !parsed->is_object()) return Settings{};
  return from_object(*parsed);
}

void Settings::write_into(json::Value& object) const {
  // A non-object is replaced by an empty object. Otherwise existing members stay and only known
  // keys are overwritten or added.
  if (!object.is_object()) object = json::Value::object();
  for (const SettingField& f : kFields) object.set(std::string(f.key), f.get(*this));
}

json::Value Settings::to_json_value() const {
  json::Value v = json::Value::object();
  write_into(v);
  return v;
}

// Sorting gives the same key order whatever the order in the file or in kFields.
std::string settings_pretty_text(json::Value object) {
  json::sort_keys(object);
  return json::dump(object, json::Style::Pretty);
}

std::string Settings::to_pretty_json() const { return settings_pretty_text(to_json_value()); }

// Invalid text or a non-object root gives an empty object, so a merge then writes only the known
// keys.
json::Value settings_json_object(std::string_view text) {
  if (auto parsed = json::parse(text, settings_parse_options()); parsed && parsed->is_object())
    return std::move(*parsed);
  return json::Value::object();
}

std::string Settings::merge_into_json(std::string_view existing) const {
  json::Value object = settings_json_object(existing);
  write_into(object);
  return settings_pretty_text(std::move(object));
}

// Every failure that read reports ends in the defaults.
Settings Settings::load(const platform::Path& path) {
  auto file = read(path);
  return file ? std::move(*file) : Settings{};
}

// Checks run in order: existence, folder, readability, UTF-8, JSON, object root. Each message
// reads as a predicate about the file, such as "is a folder".
Result<Settings> Settings::read(const platform::Path& path) {
  auto meta = platform::file_meta(path);
  if (!meta) return Error{"is missing"};
  if (meta->is_dir) return Error{"is a folder"};
  auto text = platform::read_file(path);
  if (!text) return Error{"cannot be read"};
  if (!utf8_valid(*text)) return Error{"is not UTF-8"};
  auto parsed = json::parse(*text, settings_parse_options());
  if (!parsed) return Error{"is not JSON (" + parsed.error().message + ")"};
  if (!parsed->is_object()) return Error{"is not a JSON object"};
  return from_object(*parsed);
}

Status write_settings_file(const platform::Path& path, std::string_view text) {
  return write_file_atomically(path, text);
}

// A missing, folder or empty file leaves existing empty, so only known keys are written. If
// keeping an unreadable copy fails, that status is returned and nothing is written.
Status Settings::save_merged(const platform::Path& path) const {
  std::string existing;
  if (auto meta = platform::file_meta(path); meta && !meta->is_dir && meta->length > 0) {
    auto text = platform::read_file(path);
    bool readable = text && utf8_valid(*text);
    if (readable) {
      auto parsed = json::parse(*text, settings_parse_options());
      readable = parsed && parsed->is_object();
    }
    // A file we cannot make sense of may still hold the user's choices: keep
    // it beside the new one rather than replacing it.
    if (!readable) {
      if (Status kept = keep_unreadable_file(path); !kept) return kept;
    } else {
      existing = std::move(*text);
    }
  }
  // For a readable file, merge_into_json parses the same text again and keeps its unknown keys.
  return write_settings_file(path, merge_into_json(existing));
}

}  // namespace kovra
