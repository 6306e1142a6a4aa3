#include "kovra/lexicon/context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "kovra/base/files.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"

namespace kovra {
namespace {

constexpr std::string_view kHeader = "# Tarnix五笔 上下文: prev\ttext\tcount\tlast_used\n";

double decayed(const ContextModel::Entry& e, double now) {
  return decayed_count(e.count, static_cast<double>(e.last_used), now);
}

// Counts with exactly three decimals, as the file has always shown them; the
// text is written into `buf`.
std::string_view count_text(std::span<char, 400> buf, double v) {
  if (std::isnan(v)) return "NaN";
  // The longest fixed form of a double is well below the buffer.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 3);
  return ec == std::errc{} ? std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())) : "";
}

// The forms the file is written in, read without the general parsers: plain
// digits, and digits with exactly three decimals. The answers are those of
// parse_i64 and parse_f64 (a quotient of two exact integers is rounded once,
// as the decimal is); anything else goes to them.
std::optional<std::int64_t> read_time(std::string_view s) {
  if (s.empty() || s.size() > 18) return parse_i64(s);
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return parse_i64(s);
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<double> read_count(std::string_view s) {
  if (s.size() < 5 || s.size() > 19 || s[s.size() - 4] != '.') return parse_f64(s);
  std::int64_t v = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == s.size() - 4) continue;
    if (s[i] < '0' || s[i] > '9') return parse_f64(s);
    v = v * 10 + (s[i] - '0');
  }
  if (v > (std::int64_t{1} << 53)) return parse_f64(s);
  return static_cast<double>(v) / 1000.0;
}

struct Ref {
  const std::string* prev;
  const std::string* text;
  const ContextModel::Entry* entry;
};

bool by_pair(const Ref& a, const Ref& b) {
  if (*a.prev != *b.prev) return *a.prev < *b.prev;
  return *a.text < *b.text;
}

}  // namespace

ContextModel ContextModel::load(const platform::Path& path) {
  ContextModel model;
  model.file_ = LearnedFile(path);
  std::optional<std::string> bytes = model.file_.read_bytes();
  if (!bytes) return model;
  // Nodes of an unordered map stay put while it grows.
  const std::string* following_prev = nullptr;
  Following* following = nullptr;
  const EntryLines lines = read_entry_lines(*bytes, kHeader.substr(0, kHeader.size() - 1), [&](std::string_view line) {
    const TsvFields<4> f(line);
    if (f.size() < 4 || has_control_char(f[0]) || has_control_char(f[1])) return false;
    auto count = read_count(f[2]);
    auto last_used = read_time(f[3]);
    if (!count || !last_used) return false;
    // Lines come grouped by their previous word: most find it just used.
    if (!following || f[0] != *following_prev) {
      auto p = model.entries_.find(f[0]);
      if (p == model.entries_.end()) p = model.entries_.emplace(std::string(f[0]), Following{}).first;
      following_prev = &p->first;
      following = &p->second;
    }
    following->insert_or_assign(std::string(f[1]), Entry{*count, *last_used});
    return true;
  });
  if (!lines.whole()) model.file_.note_unreadable();
  return model;
}

// What the worker hands over: the entries read and what the file's reading
// found unreadable.
struct ContextModel::Read {
  EntryMap entries;
  LearnedFile file;
};

ContextModel ContextModel::load_in_background(const platform::Path& path) {
  ContextModel model;
  model.file_ = LearnedFile(path);
  model.pending_ = Background<Read>::start([path] {
    ContextModel read = load(path);
    return Read{std::move(read.entries_), std::move(read.file_)};
  });
  return model;
}

void ContextModel::settle() const {
  if (pending_.empty()) return;
  Read read = pending_.take();
  entries_ = std::move(read.entries);
  file_.take_reading(read.file);
}

ContextModel::ContextModel(const ContextModel& other) {
  other.settle();
  file_ = other.file_;
  entries_ = other.entries_;
}

ContextModel& ContextModel::operator=(const ContextModel& other) {
  if (this != &other) *this = ContextModel(other);
  return *this;
}

void ContextModel::learn(std::string_view prev, std::string_view text, double now) {
  if (has_control_char(prev) || has_control_char(text)) return;
  settle();
  auto p = entries_.find(prev);
  if (p == entries_.end()) p = entries_.emplace(std::string(prev), Following{}).first;
  auto t = p->second.find(text);
  if (t == p->second.end()) {
    p->second.emplace(std::string(text), Entry{1.0, whole_seconds(now)});
  } else {
    t->second = Entry{decayed(t->second, now) + 1.0, whole_seconds(now)};
  }
  file_.mark_dirty();
}

double ContextModel::score(std::string_view prev, std::string_view text, double now) const {
  settle();
  auto p = entries_.find(prev);
  if (p == entries_.end()) return 0.0;
  auto t = p->second.find(text);
  return t == p->second.end() ? 0.0 : decayed(t->second, now);
}

std::vector<std::string> ContextModel::predict(std::string_view prev, std::size_t limit, double minimum,
                                               double now) const {
  settle();
  std::vector<std::string> out;
  auto p = entries_.find(prev);
  if (p == entries_.end() || limit == 0) return out;
  std::vector<std::pair<double, const std::string*>> seen;
  for (const auto& [text, entry] : p->second) {
    double s = decayed(entry, now);
    if (s >= minimum) seen.emplace_back(s, &text);  // false for NaN
  }
  auto better = [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return *a.second < *b.second;
  };
  std::size_t n = std::min(limit, seen.size());
  std::partial_sort(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(n), seen.end(), better);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(*seen[i].second);
  return out;
}

std::string ContextModel::to_text(double now) const {
  settle();
  std::vector<Ref> refs;
  refs.reserve(entry_count());
  for (const auto& [prev, following] : entries_) {
    for (const auto& [text, entry] : following) refs.push_back({&prev, &text, &entry});
  }
  if (refs.size() > kCapacity) {
    // Keep the strongest; a count that is not a number is the weakest, and
    // equal counts keep the pairs that come first, so the cut is repeatable.
    std::vector<std::pair<double, Ref>> scored;
    scored.reserve(refs.size());
    for (const Ref& r : refs) scored.emplace_back(decayed(*r.entry, now), r);
    auto stronger = [](const std::pair<double, Ref>& a, const std::pair<double, Ref>& b) {
      bool a_nan = std::isnan(a.first), b_nan = std::isnan(b.first);
      if (a_nan != b_nan) return b_nan;
      if (!a_nan && a.first != b.first) return a.first > b.first;
      return by_pair(a.second, b.second);
    };
    std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kCapacity), scored.end(), stronger);
    refs.clear();
    for (std::size_t i = 0; i < kCapacity; ++i) refs.push_back(scored[i].second);
  }
  std::sort(refs.begin(), refs.end(), by_pair);

  std::string out(kHeader);
  out.reserve(out.size() + refs.size() * 32);
  char count[400];
  for (const Ref& r : refs)
    append_tsv_line(out, {*r.prev, *r.text, count_text(count, r.entry->count), std::to_string(r.entry->last_used)});
  return out;
}

Status ContextModel::save(double now) {
  if (!file_.dirty()) return {};
  settle();
  return file_.save([&] { return to_text(now); });
}

void ContextModel::clear() {
  settle();
  entries_.clear();
  file_.mark_dirty();
}

std::size_t ContextModel::entry_count() const {
  settle();
  std::size_t n = 0;
  for (const auto& [prev, following] : entries_) n += following.size();
  return n;
}

}  // namespace kovra
