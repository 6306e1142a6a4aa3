// Usage records: the daily typing statistics (stats.json), the telemetry state
// of the daily report (telemetry.json) and the pieces that report is built
// from. Nothing here sends anything; the engine server does.
// stats.json: see kovra-core/records/formats/stats_json.md.
// telemetry.json: see kovra-core/records/formats/telemetry_json.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/json.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra {

// One day of counts. JSON keys are the camelCase names of CounterField::key.
struct Counters {
  std::int64_t keys = 0;
  std::int64_t hanzi = 0;
  std::int64_t commits = 0;
  std::int64_t first_choice = 0;
  std::int64_t phrase_commits = 0;
  std::int64_t pinyin_commits = 0;
  std::int64_t backspaces = 0;
  double active_seconds = 0;
  std::int64_t glosses_shown = 0;
  std::int64_t code_backspaces = 0;
  std::int64_t retractions = 0;
  std::int64_t phrase_hints = 0;
  std::int64_t retract_auto = 0;
  std::int64_t retract_repicks = 0;
  std::int64_t retract_retypes = 0;
  std::int64_t commit_backspaces = 0;
  std::int64_t code_abandons = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};

// The counters in field order: their stats.json key, their day-record key and
// the member (the one float, activeSeconds, has `integer` null).
struct CounterField {
  std::string_view key;
  std::string_view report_key;
  std::int64_t Counters::*integer;
};
std::span<const CounterField> counter_fields();

// The local date "YYYY-MM-DD" of a Unix time: the time truncated to whole
// seconds (NaN 0, saturated), plus the offset, floored to days, as a
// proleptic Gregorian date. Day keys sort in date order as byte strings.
std::string day_key(double now, std::int64_t offset_seconds);

// Characters of `text` in the unified ideograph ranges the statistics count.
std::int64_t count_ideographs(std::string_view text);

class StatsStore {
 public:
  using Days = std::map<std::string, Counters>;

  // Never fails. Without a path nothing is ever written. A file that exists
  // but cannot be read gives no days, and is kept as "<name>.bad" before the
  // first save replaces it.
  static StatsStore load(const std::optional<platform::Path>& path);

  // Writes the days when something changed; a write error is answered and the
  // store stays dirty.
  Status save();
  void reset();

  std::string day_key(double now) const { return kovra::day_key(now, offset); }
  // Sums over today and the n − 1 dates before it (and any later days); over
  // every day without n.
  Counters totals(std::optional<std::uint32_t> n, double now) const;

  void record_key(double now);
  void record_commit(std::string_view text, std::size_t candidate_index, bool by_pinyin, double now);
  void record_backspace(bool inside_code, double now);
  void record_commit_backspace(double now);
  void record_retraction(bool automatic, double now);
  void record_code_abandon(double now);
  void record_retract_repick(double now);
  void record_retract_retype(double now);
  void record_phrase_hint(double now);
  void record_gloss_shown(std::string_view word, double now);

  const Days& days() const { return days_; }
  bool dirty() const { return file_.dirty(); }
  const std::optional<platform::Path>& path() const { return file_.path(); }
  // The owner unsets the path to keep the statistics from ever being written.
  void set_path(std::optional<platform::Path> path) { file_.set_path(std::move(path)); }

  // The text of the file (compact JSON of the days).
  static std::string to_text(const Days& days);
  // Strict reading of the file text; none when it does not read.
  static std::optional<Days> parse(std::string_view text);

  // Set by the owner: false stops all recording (the statsEnabled setting);
  // the offset of local standard time from UTC, in seconds.
  bool enabled = true;
  std::int64_t offset = 0;

 private:
  Counters& begin_event(double now);

  Days days_;
  LearnedFile file_;
  std::optional<double> last_event_;
  // The key of the day of the last event: every key records one, and the
  // date text need not be formatted again until the day (or offset) changes.
  std::string event_day_;
  std::int64_t event_day_index_ = 0;
  std::int64_t event_day_offset_ = 0;
  std::string gloss_day_;
  std::set<std::string, std::less<>> gloss_words_;
};

// What the daily report remembers between reports (telemetry.json).
struct State {
  std::string install_id;
  std::optional<std::string> last_report_day;
  double last_report_at = 0;
  std::vector<std::string> sent_days;     // at most kMaxSentDays, oldest first
  std::vector<std::string> seen_crashes;  // at most kMaxSeenCrashes, oldest first
  friend bool operator==(const State&, const State&) = default;

  static constexpr std::size_t kMaxSentDays = 60;
  static constexpr std::size_t kMaxSeenCrashes = 200;

  // A new identifier, nothing reported yet.
  static State fresh();
  // telemetry.json in `folder`; a fresh state when it is missing or does not
  // read, a new identifier when the stored one is not 36 bytes. Writes nothing.
  static State load(const platform::Path& folder);
  // Writes telemetry.json in `folder` through a temporary file and a rename.
  static Status save(const platform::Path& folder, const State& state);

  static std::string to_text(const State& state);
  // Strict reading; none when the text is not a valid state. The identifier
  // is taken as it stands (load replaces one of the wrong length).
  static std::optional<State> parse(std::string_view text);

  // After a sent report: today and now become the last report, the sent days
  // and crash record names are appended and the lists trimmed to their limits.
  void record_report(std::string today, double now, std::span<const std::string> days,
                     std::span<const std::string> crash_names);
};

// A random version-4 UUID in its 36-character lower-case text form.
std::string new_install_id();

// One unsent day of the report.
struct DayRecord {
  std::string day;
  Counters counts;
  // The 18-key object of the report: "day" and the counters under their
  // snake_case names, active seconds rounded to a whole number; keys in byte order.
  json::Value to_json() const;
  friend bool operator==(const DayRecord&, const DayRecord&) = default;
};

// Nearest integer, halves away from zero; NaN 0; saturated at the 64-bit ends.
std::int64_t round_to_i64(double v);

// Whether a day still belongs in a report: before today and not yet sent.
bool day_record_filter(std::string_view day, std::string_view today, const std::set<std::string, std::less<>>& sent);
// The (at most 7) oldest unsent days before today, oldest first.
std::vector<DayRecord> collect_day_records(const StatsStore::Days& days, std::string_view today,
                                           std::span<const std::string> sent_days);

// Key latency read from the text service's perf summary lines.
struct PerfSummary {
  double key_ms_p50 = 0;
  double key_ms_p95 = 0;
  double key_ms_p99 = 0;
  std::int64_t keys_measured = 0;
  bool empty() const { return keys_measured <= 0; }
  // {} when empty, else the four keys in byte order.
  json::Value to_json() const;
  friend bool operator==(const PerfSummary&, const PerfSummary&) = default;
};
// Reads the summary lines newer than `cutoff` (Unix seconds) from the log text.
PerfSummary perf_summary(std::string_view log_text, double cutoff);
// The number after "<name> " in `line` (the first such place), or none.
std::optional<double> perf_value_after(std::string_view line, std::string_view name);
// The element at index ⌊0.95 × (n − 1)⌋ of the sorted values, to 3 decimals.
std::optional<double> percentile_95(std::vector<double> values);

struct CrashReport {
  std::string file_name;
  json::Value content;
  friend bool operator==(const CrashReport&, const CrashReport&) = default;
};
constexpr double kCrashReportMaxAge = 2592000.0;  // 30 days
// One folder entry: kept when it is an unseen "crash-<ms>-<pid>.json" of the
// last 30 days that reads as one JSON value.
std::optional<CrashReport> crash_file_read(const platform::Path& folder, const platform::Path& name,
                                           const std::set<std::string, std::less<>>& seen, double now);
// The (at most 5) greatest-named unseen recent crash records of the folder.
std::vector<CrashReport> collect_crash_reports(const platform::Path& folder, std::span<const std::string> seen_crashes,
                                               double now);

// The report's copy of 29 settings, taken as they stand in the settings text
// (missing keys left out; nothing when the text is not a JSON object).
json::Value settings_snapshot(std::string_view settings_text);

}  // namespace kovra
