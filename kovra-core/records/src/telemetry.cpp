/*
 * Keeps daily usage counters and the state of usage reporting, and builds report pieces from them.
 * StatsStore holds a map from day key to Counters that is loaded from and saved to a JSON file.
 * Its record_ methods route each event through begin_event, which picks the day, adds short gaps
 * as active time and marks the file dirty. kCounterFields ties each counter's file key and report
 * key to its member, and drives parsing, writing, totals and DayRecord output. State remembers the
 * install identifier, the last report and which days and crash files were already sent, so the
 * collectors can skip them.
 */
#include "kovra/records/telemetry.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "kovra/base/dates.h"
#include "kovra/base/files.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/tsv.h"

namespace kovra {
namespace {

constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Columns: key in the stats file, key in reports, member. Active seconds is a double and has no
// integer member, so every user of the table handles the null pointer separately.
const CounterField kCounterFields[] = {
    {"keys", "keys", &Counters::keys},
    {"hanzi", "hanzi", &Counters::hanzi},
    {"commits", "commits", &Counters::commits},
    {"firstChoice", "first_choice", &Counters::first_choice},
    {"phraseCommits", "phrase_commits", &Counters::phrase_commits},
    {"pinyinCommits", "pinyin_commits", &Counters::pinyin_commits},
    {"backspaces", "backspaces", &Counters::backspaces},
    {"activeSeconds", "active_seconds", nullptr},
    {"glossesShown", "glosses_shown", &Counters::glosses_shown},
    {"codeBackspaces", "code_backspaces", &Counters::code_backspaces},
    {"retractions", "retractions", &Counters::retractions},
    {"phraseHints", "phrase_hints", &Counters::phrase_hints},
    {"retractAuto", "retract_auto", &Counters::retract_auto},
    {"retractRepicks", "retract_repicks", &Counters::retract_repicks},
    {"retractRetypes", "retract_retypes", &Counters::retract_retypes},
    {"commitBackspaces", "commit_backspaces", &Counters::commit_backspaces},
    {"codeAbandons", "code_abandons", &Counters::code_abandons},
};

// On overflow a and b share a sign, so b's sign picks the limit: kI64Max + 1 gives kI64Max, and
// kI64Min + (-1) gives kI64Min.
std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}

// Strict records reject a key given twice wherever it stands. The reader is
// asked to refuse them, and objects are checked again here so that a value
// handed over from a more lenient parse is held to the same rule.
bool has_duplicate_keys(const json::Object& o) { return json::first_repeated_key(o).has_value(); }

std::optional<std::string> read_utf8_file(const platform::Path& path) {
  auto text = platform::read_file(path);
  if (!text || !utf8_valid(*text)) return std::nullopt;
  return text;
}

// The first token of s separated by Unicode white space (empty when there is none).
std::string_view first_token(std::string_view s) {
  // Example: "  12.5 next" gives "12.5", and text made only of white space gives an empty view.
  // Decoding whole code points keeps multibyte separators from being split.
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = utf8_next(s, i);
    bool sep = is_white_space(c);
    if (start == std::string_view::npos) {
      if (!sep) start = at;
    } else if (sep) {
      return s.substr(start, at - start);
    }
  }
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

// The text after the first occurrence of `sep`, up to its next occurrence.
std::optional<std::string_view> between_first_two(std::string_view s, std::string_view sep) {
  // Example with sep "|": "a|b|c" gives "b", "a|b" gives "b", and "ab" gives nothing.
  std::size_t at = s.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = s.substr(at + sep.size());
  std::size_t next = rest.find(sep);
  return next == std::string_view::npos ? rest : rest.substr(0, next);
}

// Example: round_to(1.236, 100) is 1.24.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

// Sorting by the total order keeps NaN from breaking the sort.
void sort_total(std::vector<double>& v) {
  std::sort(v.begin(), v.end(), [](double a, double b) {
    // For negative numbers the 63 low bits are flipped, so the signed order of the bit patterns
    // follows the floating order. -0.0 sorts before +0.0, and NaNs go to the ends according to
    // their sign bit.
    auto key = [](double x) {
      std::int64_t i;
      std::memcpy(&i, &x, sizeof i);
      return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
    };
    return key(a) < key(b);
  });
}

// Needs a sorted, non-empty vector: [1,2,3,4] gives 2.5 and [1,2,3] gives 2.
double median_sorted(const std::vector<double>& v) {
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

std::span<const CounterField> counter_fields() { return kCounterFields; }

// The offset is added in whole seconds with saturation, so an extreme offset clamps instead of
// overflowing.
std::string day_key(double now, std::int64_t offset_seconds) {
  return date_text(utc_date(add_saturating(whole_seconds(now), offset_seconds)));
}

// Counts each code point that is_han accepts; all other code points add nothing.
std::int64_t count_ideographs(std::string_view text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < text.size();)
    if (is_han(utf8_next(text, i))) ++n;
  return n;
}

// ---- StatsStore ----

StatsStore StatsStore::load(const std::optional<platform::Path>& path) {
  // A missing or unreadable file gives an empty store. Text that fails to parse also gives an
  // empty store, and it is passed to note_unreadable unless it is empty.
  StatsStore s;
  s.file_ = LearnedFile(path);
  std::optional<std::string> text = s.file_.read();
  if (!text) return s;
  if (std::optional<Days> days = parse(*text)) {
    s.days_ = std::move(*days);
  } else if (!text->empty()) {
    s.file_.note_unreadable();
  }
  return s;
}

std::optional<StatsStore::Days> StatsStore::parse(std::string_view text) {
  json::ParseOptions options;
  // Every member in text order: a day named twice keeps its last value, but a
  // counter named twice inside a day spoils the file.
  options.duplicates = json::Duplicates::KeepAll;
  auto parsed = json::parse(text, options);
  if (!parsed) return std::nullopt;
  const json::Object* root = parsed->as_object();
  if (!root) return std::nullopt;
  Days days;
  // A day that is not an object, or any counter of the wrong form, rejects the whole file. Names
  // outside kCounterFields are skipped, and counters a day omits keep Counters' defaults.
  for (const auto& [key, value] : *root) {
    const json::Object* day = value.as_object();
    if (!day || has_duplicate_keys(*day)) return std::nullopt;
    Counters c;
    for (const auto& [name, v] : *day) {
      const CounterField* field = nullptr;
      for (const CounterField& f : kCounterFields)
        if (f.key == name) field = &f;
      if (!field) continue;
      if (field->integer) {
        // Integer counters must be written as integers that fit 64 bits; active seconds may be any
        // number.
        if (v.kind() != json::Kind::Int) return std::nullopt;
        auto i = v.as_i64();
        if (!i) return std::nullopt;
        c.*(field->integer) = *i;
      } else {
        auto f = v.as_f64();
        if (!v.is_number() || !f) return std::nullopt;
        c.active_seconds = *f;
      }
    }
    days[key] = c;  // a later member of the same day replaces an earlier one
  }
  return days;
}

// Each day is written with every counter in table order, and days follow the map's key order.
std::string StatsStore::to_text(const Days& days) {
  json::Value root = json::Value::object();
  json::Object* members = root.as_object();
  members->reserve(days.size());
  for (const auto& [key, c] : days) {
    json::Object day;
    day.reserve(std::size(kCounterFields));
    for (const CounterField& f : kCounterFields) {
      if (f.integer)
        day.emplace_back(std::string(f.key), json::Value(static_cast<long long>(c.*(f.integer))));
      else
        day.emplace_back(std::string(f.key), json::Value(c.active_seconds));
    }
    members->emplace_back(key, json::Value(std::move(day)));
  }
  return json::dump(root, json::Style::Compact);
}

Status StatsStore::save() {
  return file_.save([&] { return to_text(days_); });
}

void StatsStore::reset() {
  days_.clear();
  file_.mark_dirty();
}

// With n, only days from n−1 days before now onward count: n = 1 keeps the day of now, and n = 7
// that day and the six before it. Keys are compared as strings, and without n every day counts.
// Integer sums go through unsigned arithmetic, so they wrap instead of overflowing as signed
// values.
Counters StatsStore::totals(std::optional<std::uint32_t> n, double now) const {
  std::optional<std::string> cutoff;
  if (n) cutoff = day_key(now - (static_cast<double>(*n) - 1.0) * 86400.0);
  Counters sum;
  auto first = cutoff ? days_.lower_bound(*cutoff) : days_.begin();
  for (auto it = first; it != days_.end(); ++it) {
    const Counters& c = it->second;
    for (const CounterField& f : kCounterFields) {
      if (f.integer)
        sum.*(f.integer) = static_cast<std::int64_t>(static_cast<std::uint64_t>(sum.*(f.integer)) +
                                                     static_cast<std::uint64_t>(c.*(f.integer)));
    }
    sum.active_seconds += c.active_seconds;
  }
  return sum;
}

// The day key is recomputed only when the day index or offset changes, not on every event. A gap
// of at most 5 seconds since the previous event counts as active time on this event's day. A
// longer pause, or a clock going backwards, adds nothing, and last_event_ moves on in every case.
// Example: events at 100.0 and 103.5 add 3.5 seconds; events at 100.0 and 110.0 add none.
Counters& StatsStore::begin_event(double now) {
  const std::int64_t index = unix_day(add_saturating(whole_seconds(now), offset));
  if (event_day_.empty() || index != event_day_index_ || offset != event_day_offset_) {
    event_day_ = day_key(now);
    event_day_index_ = index;
    event_day_offset_ = offset;
  }
  Counters& day = days_[event_day_];
  if (last_event_) {
    double gap = now - *last_event_;
    if (gap > 0.0 && gap <= 5.0) day.active_seconds += gap;
  }
  last_event_ = now;
  file_.mark_dirty();
  return day;
}

void StatsStore::record_key(double now) {
  // Every recorder returns at once when stats are disabled, so nothing is counted and the file is
  // not marked dirty.
  if (!enabled) return;
  begin_event(now).keys += 1;
}

void StatsStore::record_commit(std::string_view text, std::size_t candidate_index, bool by_pinyin, double now) {
  if (!enabled) return;
  Counters& c = begin_event(now);
  // Example: three ideographs picked at index 0 by pinyin add 3 to hanzi and one each to commits,
  // first_choice, phrase_commits and pinyin_commits.
  std::int64_t n = count_ideographs(text);
  c.hanzi += n;
  c.commits += 1;
  if (candidate_index == 0) c.first_choice += 1;
  if (n >= 2) c.phrase_commits += 1;
  if (by_pinyin) c.pinyin_commits += 1;
}

void StatsStore::record_backspace(bool inside_code, double now) {
  if (!enabled) return;
  Counters& c = begin_event(now);
  c.backspaces += 1;
  // A backspace inside the code being typed also counts as a key.
  if (inside_code) {
    c.keys += 1;
    c.code_backspaces += 1;
  }
}

void StatsStore::record_commit_backspace(double now) {
  if (!enabled) return;
  begin_event(now).commit_backspaces += 1;
}

void StatsStore::record_retraction(bool automatic, double now) {
  if (!enabled) return;
  Counters& c = begin_event(now);
  c.retractions += 1;
  if (automatic) c.retract_auto += 1;
}

void StatsStore::record_code_abandon(double now) {
  if (!enabled) return;
  begin_event(now).code_abandons += 1;
}

void StatsStore::record_retract_repick(double now) {
  if (!enabled) return;
  begin_event(now).retract_repicks += 1;
}

void StatsStore::record_retract_retype(double now) {
  if (!enabled) return;
  begin_event(now).retract_retypes += 1;
}

void StatsStore::record_phrase_hint(double now) {
  if (!enabled) return;
  begin_event(now).phrase_hints += 1;
}

void StatsStore::record_gloss_shown(std::string_view word, double now) {
  if (!enabled) return;
  // Each word counts once per day: the set of words seen is cleared when the day key changes.
  // Unlike the other recorders it skips begin_event, so it adds no active time and leaves
  // last_event_ unchanged.
  std::string key = day_key(now);
  if (key != gloss_day_) {
    gloss_day_ = key;
    gloss_words_.clear();
  }
  if (!gloss_words_.emplace(word).second) return;
  days_[key].glosses_shown += 1;
  file_.mark_dirty();
}

// ---- State ----

State State::fresh() {
  // A new identifier; every other field keeps its default.
  State s;
  s.install_id = new_install_id();
  return s;
}

std::optional<State> State::parse(std::string_view text) {
  auto parsed = json::parse(text);  // refuses a key given twice
  if (!parsed) return std::nullopt;
  const json::Object* o = parsed->as_object();
  if (!o || has_duplicate_keys(*o)) return std::nullopt;
  // Unknown keys are ignored and install_id is required. last_report_day may be null, but
  // last_report_at must be a number and each list must hold only strings; any other shape rejects
  // the whole record.
  auto string_list = [](const json::Value& v, std::vector<std::string>& out) {
    const json::Array* a = v.as_array();
    if (!a) return false;
    for (const json::Value& e : *a) {
      const std::string* s = e.as_string();
      if (!s) return false;
      out.push_back(*s);
    }
    return true;
  };
  State s;
  bool have_id = false;
  for (const auto& [key, v] : *o) {
    if (key == "install_id") {
      const std::string* id = v.as_string();
      if (!id) return std::nullopt;
      s.install_id = *id;
      have_id = true;
    } else if (key == "last_report_day") {
      if (v.is_null()) continue;
      const std::string* day = v.as_string();
      if (!day) return std::nullopt;
      s.last_report_day = *day;
    } else if (key == "last_report_at") {
      auto at = v.as_f64();
      if (!v.is_number() || !at) return std::nullopt;
      s.last_report_at = *at;
    } else if (key == "sent_days") {
      if (!string_list(v, s.sent_days)) return std::nullopt;
    } else if (key == "seen_crashes") {
      if (!string_list(v, s.seen_crashes)) return std::nullopt;
    }
  }
  if (!have_id) return std::nullopt;
  return s;
}

// A missing, non-UTF-8 or unparsable file starts fresh with a new identifier. An identifier that
// is not 36 characters long, the length new_install_id produces, is replaced while the rest of the
// state is kept.
State State::load(const platform::Path& folder) {
  auto text = read_utf8_file(folder / "telemetry.json");
  if (!text) return fresh();
  auto s = parse(*text);
  if (!s) return fresh();
  if (s->install_id.size() != 36) s->install_id = new_install_id();
  return std::move(*s);
}

std::string State::to_text(const State& state) {
  auto list = [](const std::vector<std::string>& items) {
    json::Array a;
    a.reserve(items.size());
    for (const std::string& i : items) a.emplace_back(i);
    return json::Value(std::move(a));
  };
  json::Object o;
  o.emplace_back("install_id", json::Value(state.install_id));
  o.emplace_back("last_report_day", state.last_report_day ? json::Value(*state.last_report_day) : json::Value(nullptr));
  // A non-finite last_report_at is written as null.
  o.emplace_back("last_report_at",
                 std::isfinite(state.last_report_at) ? json::Value(state.last_report_at) : json::Value(nullptr));
  o.emplace_back("sent_days", list(state.sent_days));
  o.emplace_back("seen_crashes", list(state.seen_crashes));
  return json::dump(json::Value(std::move(o)), json::Style::Pretty);
}

Status State::save(const platform::Path& folder, const State& state) {
  // Through a rename: a torn file would cost the identifier and resend what
  // was already sent.
  return write_file_atomically(folder / "telemetry.json", to_text(state));
}

void State::record_report(std::string today, double now, std::span<const std::string> days,
                          std::span<const std::string> crash_names) {
  last_report_day = std::move(today);
  last_report_at = now;
  // New names are appended, then the oldest are dropped from the front to keep at most cap
  // entries. Example with cap 3: [a, b] plus [c, d] becomes [b, c, d].
  auto append_capped = [](std::vector<std::string>& list, std::span<const std::string> add, std::size_t cap) {
    list.insert(list.end(), add.begin(), add.end());
    if (list.size() > cap) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
  };
  append_capped(sent_days, days, kMaxSentDays);
  append_capped(seen_crashes, crash_names, kMaxSeenCrashes);
}

// ---- install id ----

namespace {

// b must lie in 1..63, because a shift by 64 is undefined; every call here passes a constant in
// that range.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 of a short message.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const std::uint8_t* m, std::size_t len) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  std::size_t i = 0;
  // Each full 8-byte word is absorbed with one round. The last block holds the length's low byte
  // in its top byte plus any leftover bytes, and three finishing rounds follow. The 24-byte
  // messages here give three words and a final block holding only the length.
  for (; i + 8 <= len; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, m + i, 8);
    v3 ^= w;
    round();
    v0 ^= w;
  }
  std::uint64_t b = static_cast<std::uint64_t>(len) << 56;
  for (std::size_t j = 0; i + j < len; ++j) b |= static_cast<std::uint64_t>(m[i + j]) << (8 * j);
  v3 ^= b;
  round();
  v0 ^= b;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

struct HashKeys {
  std::uint64_t k0 = 0, k1 = 0;
};

// Drawn once per thread from the system's random source; each use advances
// the first key so that consecutive hashes differ even within one tick.
HashKeys next_thread_keys() {
  thread_local std::optional<HashKeys> keys;
  if (!keys) {
    HashKeys k;
    std::uint64_t raw[2] = {0, 0};
    if (platform::os_random(raw, sizeof raw)) {
      k.k0 = raw[0];
      k.k1 = raw[1];
    } else {
      // Without a random source, still differ between processes and threads.
      auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      // Mixes the clock, the process id, a hash of the thread id and a stack address.
      k.k0 = t ^ (static_cast<std::uint64_t>(platform::process_id()) << 32);
      k.k1 = std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ reinterpret_cast<std::uintptr_t>(&k);
    }
    keys = k;
  }
  // Returns the keys from before the increment, so the two calls within one new_install_id use
  // different k0 values.
  HashKeys current = *keys;
  keys->k0 += 1;
  return current;
}

}  // namespace

std::string new_install_id() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock before the epoch counts as 0.
  std::uint64_t nanos = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
  std::array<std::uint8_t, 16> bytes{};
  // Each half is a hash of the half index and the nanosecond count, filling bytes 0–7 and then
  // 8–15.
  for (std::uint64_t i = 0; i < 2; ++i) {
    std::uint8_t msg[24] = {};
    std::memcpy(msg, &i, 8);
    std::memcpy(msg + 8, &nanos, 8);  // low half of a 128-bit count; the high half stays 0
    HashKeys k = next_thread_keys();
    std::uint64_t h = siphash13(k.k0, k.k1, msg, sizeof msg);
    std::memcpy(bytes.data() + 8 * i, &h, 8);
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, the layout of a random
  // UUID.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits, 36 characters in all.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

// ---- report pieces ----

std::int64_t round_to_i64(double v) {
  // NaN gives 0. Rounded values at or beyond ±2^63 clamp to the limits, because casting them would
  // be undefined. Example: 2.5 rounds to 3 and -2.5 to -3.
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= 9223372036854775808.0) return kI64Max;
  if (r < -9223372036854775808.0) return kI64Min;
  return static_cast<std::int64_t>(r);
}

json::Value DayRecord::to_json() const {
  json::Value o = json::Value::object();
  o.set("day", json::Value(day));
  for (const CounterField& f : kCounterFields) {
    // Uses the report keys rather than the file keys, with active seconds rounded to whole
    // seconds.
    std::int64_t v = f.integer ? counts.*(f.integer) : round_to_i64(counts.active_seconds);
    o.set(std::string(f.report_key), json::Value(static_cast<long long>(v)));
  }
  json::sort_keys(o);
  return o;
}

bool day_record_filter(std::string_view day, std::string_view today, const std::set<std::string, std::less<>>& sent) {
  // Only days before today, compared as strings, that are not already in the sent set.
  return day < today && sent.find(day) == sent.end();
}

std::vector<DayRecord> collect_day_records(const StatsStore::Days& days, std::string_view today,
                                           std::span<const std::string> sent_days) {
  constexpr std::size_t kMaxDays = 7;
  std::set<std::string, std::less<>> sent(sent_days.begin(), sent_days.end());
  std::vector<DayRecord> out;
  for (const auto& [day, counts] : days) {
    // Days are taken in the map's key order, and at most seven pass; the rest wait for a later
    // report.
    if (out.size() == kMaxDays) break;
    if (day_record_filter(day, today, sent)) out.push_back(DayRecord{day, counts});
  }
  return out;
}

json::Value PerfSummary::to_json() const {
  json::Value o = json::Value::object();
  // An empty summary gives an empty object.
  if (empty()) return o;
  o.set("key_ms_p50", json::Value(key_ms_p50));
  o.set("key_ms_p95", json::Value(key_ms_p95));
  o.set("key_ms_p99", json::Value(key_ms_p99));
  o.set("keys_measured", json::Value(static_cast<long long>(keys_measured)));
  return o;
}

std::optional<double> perf_value_after(std::string_view line, std::string_view name) {
  std::string pattern(name);
  pattern.push_back(' ');
  // Example: in "p50 0.8 p95 2.1", the name "p95" gives 2.1. A name followed by nothing gives no
  // value.
  auto rest = between_first_two(line, pattern);
  if (!rest) return std::nullopt;
  std::string_view token = first_token(*rest);
  if (token.empty()) return std::nullopt;
  return parse_f64(token);
}

PerfSummary perf_summary(std::string_view log_text, double cutoff) {
  std::vector<double> p50, p95, p99;
  std::int64_t total = 0;
  TextLines lines(log_text);
  std::string_view raw;
  while (lines.next(raw)) {
    const std::string_view line = without_cr(raw);

    // A line counts only when its first token parses as a time after cutoff (NaN never passes) and
    // it has a " perf: " part. That part must also have a key stage with p50, p95 and p99 values.
    // The key count is the first token of the perf part, or 0 when that is not an integer.
    auto time = parse_f64(first_token(line));
    if (!time || !(*time > cutoff)) continue;
    auto perf = between_first_two(line, " perf: ");
    if (!perf) continue;
    std::int64_t keys = parse_i64(first_token(*perf)).value_or(0);
    auto key_stage = between_first_two(*perf, " \xC2\xB7 key ");
    if (!key_stage) continue;
    auto a = perf_value_after(*key_stage, "p50");
    auto b = perf_value_after(*key_stage, "p95");
    auto c = perf_value_after(*key_stage, "p99");
    if (!a || !b || !c) continue;
    // A value that reads as inf or NaN would make the medians meaningless;
    // such a line is not a measurement.
    if (!std::isfinite(*a) || !std::isfinite(*b) || !std::isfinite(*c)) continue;
    p50.push_back(*a);
    p95.push_back(*b);
    p99.push_back(*c);
    total = add_saturating(total, keys);
  }
  PerfSummary s;
  // With no keys counted the summary stays empty, even when lines matched.
  if (total <= 0) return s;
  for (auto* v : {&p50, &p95, &p99}) sort_total(*v);
  // Each percentile is reported as its median over all counted lines, rounded to hundredths.
  s.key_ms_p50 = round_to(median_sorted(p50), 100.0);
  s.key_ms_p95 = round_to(median_sorted(p95), 100.0);
  s.key_ms_p99 = round_to(median_sorted(p99), 100.0);
  s.keys_measured = total;
  return s;
}

std::optional<double> percentile_95(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  sort_total(values);
  // Example: with 10 values the index is floor(0.95 × 9) = 8, the ninth smallest; a single value
  // gives itself. The result is rounded to thousandths.
  auto index = static_cast<std::size_t>(std::floor(0.95 * static_cast<double>(values.size() - 1)));
  return round_to(values[std::min(index, values.size() - 1)], 1000.0);
}

std::optional<CrashReport> crash_file_read(const platform::Path& folder, const platform::Path& name,
                                           const std::set<std::string, std::less<>>& seen, double now) {
  std::string file_name = platform::path_to_utf8(name);
  constexpr std::string_view kPrefix = "crash-", kSuffix = ".json";
  if (!std::string_view(file_name).starts_with(kPrefix) || !std::string_view(file_name).ends_with(kSuffix))
    return std::nullopt;
  if (seen.find(file_name) != seen.end()) return std::nullopt;
  std::string_view after = std::string_view(file_name).substr(kPrefix.size());
  // The text after the prefix, up to the next '-', is read as milliseconds. The file is kept only
  // when now minus that time, in seconds, is at most kCrashReportMaxAge. Example:
  // "crash-5000-a.json" gives 5 seconds.
  std::string_view millis = after.substr(0, after.find('-'));
  auto ms = parse_f64(millis);
  if (!ms || !(now - *ms / 1000.0 <= kCrashReportMaxAge)) return std::nullopt;
  // Unreadable, non-UTF-8 or unparsable files are skipped without error.
  auto text = read_utf8_file(folder / name);
  if (!text) return std::nullopt;
  json::ParseOptions options;
  options.duplicates = json::Duplicates::KeepLast;  // passed on as written, not judged
  auto value = json::parse(*text, options);
  if (!value) return std::nullopt;
  return CrashReport{std::move(file_name), std::move(*value)};
}

std::vector<CrashReport> collect_crash_reports(const platform::Path& folder, std::span<const std::string> seen_crashes,
                                               double now) {
  constexpr std::size_t kMaxReports = 5;
  std::set<std::string, std::less<>> seen(seen_crashes.begin(), seen_crashes.end());
  std::vector<CrashReport> out;
  // A folder that cannot be listed yields no reports.
  auto names = platform::list_dir(folder);
  if (!names) return out;
  for (const platform::Path& name : *names)
    if (auto report = crash_file_read(folder, name, seen, now)) out.push_back(std::move(*report));
  // File names are sorted as strings in descending order, and only the first five are kept.
  std::sort(out.begin(), out.end(),
            [](const CrashReport& a, const CrashReport& b) { return a.file_name > b.file_name; });
  if (out.size() > kMaxReports) out.resize(kMaxReports);
  return out;
}

json::Value settings_snapshot(std::string_view settings_text) {
  static constexpr std::string_view kKeys[] = {"startMode",
                                               "toggleKey",
                                               "pendingCodeOnSwitch",
                                               "slashAsDunhao",
                                               "autoSpaceLatin",
                                               "autoSpaceDigits",
                                               "halfWidthAfterDigits",
                                               "phraseHints",
                                               "fullWidth",
                                               "autoCommitUniqueCode",
                                               "commitTopOnFifthLetter",
                                               "clearEmptyFourLetterCode",
                                               "pinyinMixEnabled",
                                               "reverseLookupEnabled",
                                               "showCodeHints",
                                               "completionsByUsage",
                                               "learnFrequency",
                                               "enterAction",
                                               "statsEnabled",
                                               "showGloss",
                                               "glossMinLevel",
                                               "contextRanking",
                                               "associations",
                                               "autoLearnPhrases",
                                               "learnPinyinWords",
                                               "candidatesPerPage",
                                               "candidateLayout",
                                               "candidateFontSize",
                                               "autoCheckUpdates"};
  // Only the listed keys that are present are copied, with values exactly as written and not
  // checked against settings rules. Unparsable text or a non-object root gives an empty object.
  json::Value out = json::Value::object();
  json::ParseOptions options;
  options.duplicates = json::Duplicates::KeepLast;
  auto parsed = json::parse(settings_text, options);
  if (!parsed || !parsed->is_object()) return out;
  for (std::string_view key : kKeys)
    if (const json::Value* v = parsed->find(key)) out.set(std::string(key), *v);
  json::sort_keys(out);
  return out;
}

}  // namespace kovra
