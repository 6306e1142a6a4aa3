#include "kovra/lexicon/context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "kovra/base/files.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"

namespace kovra {
namespace {

constexpr std::string_view kHeader = "# Tarnix五笔 上下文: prev\ttext\tcount\tlast_used\n";

double decayed(const ContextModel::Entry& e, double now) {
  return decayed_count(e.count, static_cast<double>(e.last_used), now);
}

// Counts with exactly three decimals, as the file has always shown them.
void append_count(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  char buf[400];  // the longest fixed form of a double is well below this
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  if (ec == std::errc{}) out.append(buf, end);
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
  model.path_ = path;
  std::optional<std::string> bytes = platform::read_file(path);
  if (!bytes || !utf8_valid(*bytes)) {
    auto meta = platform::file_meta(path);
    if (meta && !meta->is_dir) model.unreadable_ = path;
    return model;
  }
  std::string_view rest = *bytes;
  // Nodes of an unordered map stay put while it grows.
  const std::string* following_prev = nullptr;
  Following* following = nullptr;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.starts_with('#')) continue;
    std::string_view f[4];
    std::size_t n = 0, start = 0;
    while (n < 4) {
      std::size_t tab = line.find('\t', start);
      f[n++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (n < 4 || has_control_char(f[0]) || has_control_char(f[1])) continue;
    auto count = read_count(f[2]);
    auto last_used = read_time(f[3]);
    if (!count || !last_used) continue;
    // Lines come grouped by their previous word: most find it just used.
    if (!following || f[0] != *following_prev) {
      auto p = model.entries_.find(f[0]);
      if (p == model.entries_.end()) p = model.entries_.emplace(std::string(f[0]), Following{}).first;
      following_prev = &p->first;
      following = &p->second;
    }
    following->insert_or_assign(std::string(f[1]), Entry{*count, *last_used});
  }
  return model;
}

// What the worker hands over. `done` is set even when the read failed.
struct ContextModel::Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  EntryMap entries;
  std::optional<platform::Path> unreadable;
};

ContextModel ContextModel::load_in_background(const platform::Path& path) {
  ContextModel model;
  model.path_ = path;
  if (!platform::file_work_on_workers()) return load(path);
  auto pending = std::make_shared<Pending>();
  const bool started = spawn_detached([pending, path] {
    // Marks the read done however the body ends, so no caller waits forever.
    struct Finish {
      Pending& p;
      ~Finish() {
        std::lock_guard<std::mutex> lock(p.mu);
        p.done = true;
        p.cv.notify_all();
      }
    };
    ContextModel read;
    {
      Finish finish{*pending};
      read = load(path);
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->entries = std::move(read.entries_);
      pending->unreadable = std::move(read.unreadable_);
    }
  });
  if (!started) return load(path);
  model.pending_ = std::move(pending);
  return model;
}

void ContextModel::settle() const {
  if (!pending_) return;
  std::shared_ptr<Pending> p = std::move(pending_);
  pending_.reset();
  std::unique_lock<std::mutex> lock(p->mu);
  p->cv.wait(lock, [&] { return p->done; });
  entries_ = std::move(p->entries);
  unreadable_ = std::move(p->unreadable);
}

ContextModel::ContextModel(const ContextModel& other) {
  other.settle();
  path_ = other.path_;
  unreadable_ = other.unreadable_;
  entries_ = other.entries_;
  dirty_ = other.dirty_;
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
  dirty_ = true;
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
  for (const Ref& r : refs) {
    out += *r.prev;
    out += '\t';
    out += *r.text;
    out += '\t';
    append_count(out, r.entry->count);
    out += '\t';
    out += std::to_string(r.entry->last_used);
    out += '\n';
  }
  return out;
}

Status ContextModel::save(double now) {
  if (!dirty_) return {};
  settle();
  if (path_) {
    if (unreadable_ && *unreadable_ == *path_) {
      // Never overwrite what could not be read before a copy of it exists.
      Status kept = keep_unreadable_file(*path_);
      if (!kept) return kept;
      unreadable_.reset();
    }
    Status written = write_file_atomically(*path_, to_text(now));
    if (!written) return written;
  }
  dirty_ = false;
  return {};
}

void ContextModel::clear() {
  settle();
  entries_.clear();
  dirty_ = true;
}

std::size_t ContextModel::entry_count() const {
  settle();
  std::size_t n = 0;
  for (const auto& [prev, following] : entries_) n += following.size();
  return n;
}

}  // namespace kovra
