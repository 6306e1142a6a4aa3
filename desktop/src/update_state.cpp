/*
 * Saves the result of the last update check as pretty JSON in update.json within a folder and
 * reads it back. It also compares version strings to decide whether the stored release is newer
 * than the running one. Saving writes a uniquely named temporary file and then replaces the real
 * one, so a failed write leaves the existing file untouched. Parsing is strict: a field of the
 * wrong type, or a release missing version, url or sha256, makes the whole state unreadable.
 * Release notes are split into lines, dropping blanks, headings, hash lines and two fixed bold
 * headings.
 */
#include "desktop/update_state.h"

#include <cmath>
#include <random>

#include "kovra/base/json.h"
#include "kovra/base/text.h"
#include "kovra/base/tsv.h"

namespace kovra::desktop {

namespace {
constexpr const char* kFileName = "update.json";
}  // namespace

// Unknown keys are skipped. Each error carries the end offset of the offending value within text.
// For example, a numeric url reports a type mismatch that expects a string.
Result<Release> release_from_json(const json::Value& v, std::string_view text) {
  const json::Object* o = v.as_object();
  if (!o)
    return json::error_at(text, v.end_offset(),
                          "invalid type: " + json::describe_unexpected(v) + ", expected struct Release");
  Release r;
  bool has_version = false, has_url = false, has_sha = false;
  for (const auto& [key, val] : *o) {
    auto wrong = [&, &val = val](std::string_view expected) {
      return json::error_at(text, val.end_offset(),
                            "invalid type: " + json::describe_unexpected(val) + ", expected " + std::string(expected));
    };
    if (key == "version" || key == "url" || key == "sha256" || key == "notes") {
      const std::string* s = val.as_string();
      if (!s) return wrong("a string");
      if (key == "version")
        r.version = *s, has_version = true;
      else if (key == "url")
        r.url = *s, has_url = true;
      else if (key == "sha256")
        r.sha256 = *s, has_sha = true;
      else
        r.notes = *s;
    } else if (key == "build") {
      // A null build clears any value set by an earlier duplicate key, because later keys win.
      if (val.is_null()) {
        r.build.reset();
        continue;
      }
      // Anything that is not an integer, or that as_u64 cannot give, is reported as a u64 type
      // error.
      auto u = val.is_integer() ? val.as_u64() : std::nullopt;
      if (!u) return wrong("u64");
      r.build = *u;
    } else if (key == "size") {
      auto u = val.is_integer() ? val.as_u64() : std::nullopt;
      if (!u) return wrong("u64");
      r.size = *u;
    }
  }
  // Required fields are checked only after the whole object is read. The first missing one, in
  // version, url, sha256 order, is reported at the end of the object.
  for (auto [present, name] : {std::pair{has_version, "version"}, {has_url, "url"}, {has_sha, "sha256"}})
    if (!present) return json::error_at(text, v.end_offset(), std::string("missing field `") + name + "`");
  return r;
}

std::string update_state_text(const UpdateState& s) {
  json::Value top = json::Value::object();
  if (s.latest) {
    const Release& r = *s.latest;
    json::Value rel = json::Value::object();
    rel.set("version", r.version);
    // A missing build is written as null, which release_from_json accepts and maps back to an
    // empty build.
    rel.set("build", r.build ? json::Value(static_cast<unsigned long long>(*r.build)) : json::Value(nullptr));
    rel.set("url", r.url);
    rel.set("sha256", r.sha256);
    rel.set("size", static_cast<unsigned long long>(r.size));
    rel.set("notes", r.notes);
    top.set("latest", std::move(rel));
  } else {
    top.set("latest", nullptr);
  }
  // JSON has no NaN or infinity, so a non-finite check time is written as null.
  top.set("checkedAt", std::isfinite(s.checked_at) ? json::Value(s.checked_at) : json::Value(nullptr));
  return json::dump(top, json::Style::Pretty);
}

// Any parse failure, non-object top level or bad field gives nullopt rather than a partial state.
// Absent keys keep UpdateState's defaults.
std::optional<UpdateState> update_state_parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  const json::Object* o = v->as_object();
  if (!o) return std::nullopt;
  UpdateState s;
  for (const auto& [key, val] : *o) {
    if (key == "latest") {
      if (val.is_null()) continue;
      auto r = release_from_json(val, text);
      if (!r) return std::nullopt;
      s.latest = std::move(*r);
    } else if (key == "checkedAt") {
      auto f = val.as_f64();
      if (!f) return std::nullopt;
      s.checked_at = *f;
    }
  }
  return s;
}

std::optional<UpdateState> update_state_load(const platform::Path& folder) {
  auto text = platform::read_file(folder / kFileName);
  if (!text) return std::nullopt;
  return update_state_parse(*text);
}

Status update_state_save(const UpdateState& s, const platform::Path& folder) {
  std::uint64_t salt = 0;
  // The salt and the process id keep temporary names of concurrent savers apart. If the OS random
  // source fails, random_device supplies the salt.
  if (!platform::os_random(&salt, sizeof salt)) salt = std::random_device{}();
  platform::Path tmp =
      folder / platform::path_from_utf8(std::string(kFileName) + "." + std::to_string(platform::process_id()) + "-" +
                                        std::to_string(salt) + ".tmp");
  // On either failure the temporary file is removed, so failed saves leave no stray files. The
  // error names the step that failed.
  if (auto ec = platform::write_file(tmp, update_state_text(s)); ec) {
    (void)platform::remove_file(tmp);
    return Error{"write update state", ec};
  }
  if (auto ec = platform::replace_file(tmp, folder / kFileName); ec) {
    (void)platform::remove_file(tmp);
    return Error{"replace update state", ec};
  }
  return {};
}

namespace {
// Reads every run of decimal digits as one number and skips all other characters. For example,
// "v1.10-rc2" gives 1, 10, 2. A run too large for 64 bits is dropped from the list.
std::vector<std::uint64_t> version_numbers(std::string_view v) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < v.size()) {
    if (v[i] < '0' || v[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t n = 0;
    bool overflow = false;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
      std::uint64_t d = static_cast<std::uint64_t>(v[i] - '0');
      // n*10+d fits exactly when n <= (UINT64_MAX-d)/10 in integer division. After an overflow the
      // loop still consumes the rest of the run, so those digits do not start a new number.
      if (n > (UINT64_MAX - d) / 10)
        overflow = true;
      else
        n = n * 10 + d;
    }
    if (!overflow) out.push_back(n);
  }
  return out;
}
}  // namespace

// Compares part by part as numbers, so 1.10 is newer than 1.9. When one list is a prefix of the
// other, the longer one wins, so 1.2.1 is newer than 1.2. Equal lists give false.
bool version_newer(std::string_view a, std::string_view b) {
  auto x = version_numbers(a), y = version_numbers(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (x[i] != y[i]) return x[i] > y[i];
  return x.size() > y.size();
}

std::optional<Release> UpdateState::newer_release(std::string_view current) const {
  if (latest && version_newer(latest->version, current)) return latest;
  return std::nullopt;
}

// A trimmed line is dropped if it is empty, a level-two heading, starts with sha-256 in any case,
// or starts with either of the two fixed bold headings.
bool release_note_line_kept(std::string_view line) {
  if (line.empty()) return false;
  if (line.starts_with("## ")) return false;
  if (to_lower(line).starts_with("sha-256")) return false;
  if (line.starts_with("**沿用之前版本**")) return false;
  if (line.starts_with("**安装**")) return false;
  return true;
}

std::vector<std::string> release_notes_lines(std::string_view notes) {
  std::vector<std::string> out;
  TextLines lines(notes);
  std::string_view line;
  while (lines.next(line)) {
    // Carriage returns and surrounding white space are stripped before the test. So a CRLF line or
    // an indented "## " heading is judged by its text alone.
    line = trim_white_space(without_cr(line));
    if (release_note_line_kept(line)) out.emplace_back(line);
  }
  return out;
}

}  // namespace kovra::desktop
