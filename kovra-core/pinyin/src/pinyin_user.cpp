#include "kovra/pinyin/pinyin_user.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/numbers.h"
#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"

namespace kovra {

namespace {

namespace fs = std::filesystem;

// TAB, CR and LF would break the line format; no other C0 control belongs in a word.
bool storable_pinyin(std::string_view s) { return !s.empty() && !has_control_char(s); }

bool storable(std::string_view s) { return storable_pinyin(s) && char_count(s) <= PinyinUserWords::kMaxWordChars; }

std::string key_of(std::string_view pinyin, std::string_view word) {
  std::string k;
  k.reserve(pinyin.size() + 1 + word.size());
  k.append(pinyin).push_back('\t');
  k.append(word);
  return k;
}

}  // namespace

// Rows of (first, second, count) over one buffer for all their text: no
// allocation per row, and cheap to keep, sort and move.
struct PinyinUserWords::Flat {
  struct Row {
    std::size_t first, first_len, second, second_len;  // into text
    std::int64_t count;
  };
  std::string text;
  std::vector<Row> rows;

  std::string_view first(const Row& r) const { return std::string_view(text).substr(r.first, r.first_len); }
  std::string_view second(const Row& r) const { return std::string_view(text).substr(r.second, r.second_len); }
  void add(std::string_view a, std::string_view b, std::int64_t count) {
    rows.push_back(Row{text.size(), a.size(), text.size() + a.size(), b.size(), count});
    text.append(a).append(b);
  }
  // Words are keyed (pinyin, word), pairs (later, earlier): the written order.
  bool key_less(const Row& a, const Row& b, bool pairs) const {
    if (pairs) return second(a) != second(b) ? second(a) < second(b) : first(a) < first(b);
    return first(a) != first(b) ? first(a) < first(b) : second(a) < second(b);
  }
  bool key_equal(const Row& a, const Row& b) const { return first(a) == first(b) && second(a) == second(b); }
  // Sorts by key; of rows with one key the last added stays, as when reading.
  void sort_keep_last(bool pairs) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key_less(a, b, pairs); });
    std::vector<Row> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (i + 1 == rows.size() || !key_equal(rows[i], rows[i + 1])) kept.push_back(rows[i]);
    rows = std::move(kept);
  }
  // Brings a copy sorted by key up to date with `change`: every row of a full
  // change, else the changed rows only.
  void apply(Flat&& change, bool full, bool pairs) {
    if (full) {
      *this = std::move(change);
      sort_keep_last(pairs);
      return;
    }
    change.sort_keep_last(pairs);
    const std::size_t old = rows.size();
    auto less = [&](const Row& a, const Row& b) { return key_less(a, b, pairs); };
    for (const Row& c : change.rows) {
      auto it = std::lower_bound(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(old), c,
                                 [&](const Row& mine, const Row& theirs) {
                                   std::string_view mf = first(mine), ms = second(mine);
                                   std::string_view tf = change.first(theirs), ts = change.second(theirs);
                                   if (pairs) return ms != ts ? ms < ts : mf < tf;
                                   return mf != tf ? mf < tf : ms < ts;
                                 });
      if (it != rows.begin() + static_cast<std::ptrdiff_t>(old) && first(*it) == change.first(c) &&
          second(*it) == change.second(c)) {
        it->count = c.count;
      } else {
        add(change.first(c), change.second(c), c.count);
      }
    }
    std::sort(rows.begin() + static_cast<std::ptrdiff_t>(old), rows.end(), less);
    std::inplace_merge(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(old), rows.end(), less);
  }
};

// The file text in written order, from words and pairs each sorted by key.
std::string PinyinUserWords::format_file(const Flat& words, const Flat& pairs) {
  using Row = Flat::Row;
  std::vector<const Row*> order;
  order.reserve(words.rows.size());
  for (const Row& r : words.rows) order.push_back(&r);
  std::sort(order.begin(), order.end(), [&](const Row* a, const Row* b) {
    if (a->count != b->count) return a->count > b->count;
    if (words.second(*a) != words.second(*b)) return words.second(*a) > words.second(*b);
    return words.first(*a) < words.first(*b);  // equal word and count: any fixed order keeps files stable
  });
  std::string out;
  out.reserve(words.text.size() + pairs.text.size() + (words.rows.size() + pairs.rows.size()) * 8);
  for (const Row* r : order) append_tsv_line(out, {words.first(*r), words.second(*r), std::to_string(r->count)});
  for (const Row& r : pairs.rows) {
    out.push_back('>');
    append_tsv_line(out, {pairs.first(r), pairs.second(r), std::to_string(r.count)});
  }
  return out;
}

// What one save hands over: the changed rows, or all of them when the writer's
// copy cannot be brought up to date row by row.
struct PinyinUserWords::Batch {
  bool all_words = false;
  bool all_pairs = false;
  Flat words;
  Flat pairs;
  std::optional<fs::path> path;
};

// Shared by the store and the thread writing for it: the thread never touches
// the store itself. It keeps its own copy of the words, so that a save hands
// over only what changed.
struct PinyinUserWords::Writer {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Batch> pending;  // handed over, not yet taken; oldest first
  bool busy = false;           // a drain runs (or is starting)
  bool failed = false;         // the last write did not reach the file
  bool lost_copy = false;      // the copy below broke: the next batch must be whole
  LearnedFile file;            // the unreadable file it keeps aside before the first write
  WriteFn write;               // empty: the real write
  // Sorted by key; touched only by the one thread draining (or by load,
  // before any thread exists).
  Flat words;
  Flat pairs;

  // Writes what is pending until nothing is; runs on one thread at a time.
  void drain() {
    std::unique_lock<std::mutex> lock(mu);
    while (!pending.empty()) {
      std::vector<Batch> batches = std::move(pending);
      pending.clear();
      LearnedFile keeping = file;
      const WriteFn fn = write;
      lock.unlock();
      bool ok = false;
      bool broke = false;
      try {
        for (Batch& b : batches) {
          words.apply(std::move(b.words), b.all_words, false);
          pairs.apply(std::move(b.pairs), b.all_pairs, true);
        }
        const fs::path& path = *batches.back().path;
        std::string bytes = format_file(words, pairs);
        if (fn) {
          ok = keeping.before_write(path).ok() && fn(path, bytes).ok();
          if (ok) keeping.after_write(path, bytes.size());
        } else {
          // Keeps aside what it must just before it replaces the file.
          ok = keeping.write(path, bytes).ok();
        }
      } catch (...) {
        broke = true;  // out of memory: the next save retries with everything
      }
      lock.lock();
      // What could not be kept aside it still holds for the next write.
      file = std::move(keeping);
      if (broke) lost_copy = true;
      // A newer batch waiting will write everything this one held: it decides.
      if (pending.empty()) failed = !ok;
    }
    busy = false;
    cv.notify_all();
  }
};

std::uint64_t PinyinUserWords::Stamp::next() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;  // 0 is never a stamp
}

PinyinUserWords PinyinUserWords::load(std::optional<fs::path> path) {
  PinyinUserWords s;
  s.path_ = std::move(path);
  if (!s.path_) return s;
  // The writer starts with its copy of the words as read, so that the first
  // save hands over only what changed since.
  Writer& w = s.writer();
  w.file = LearnedFile(s.path_);
  std::optional<std::string> bytes = w.file.read_bytes();
  if (!bytes) return s;
  const EntryLines lines = read_entry_lines(*bytes, "", [&](std::string_view line) {
    const TsvFields<3> fields(line);
    if (fields.size() < 3) return false;
    auto count = parse_i64(fields[2]);
    if (!count) return false;
    if (!fields[0].empty() && fields[0][0] == '>') {
      s.pairs_[std::string(fields[1])][std::string(fields[0].substr(1))] = *count;
      w.pairs.add(fields[0].substr(1), fields[1], *count);
    } else {
      w.words.add(fields[0], fields[1], *count);
      s.words_[key_of(fields[0], fields[1])] = PinyinUserEntry{std::string(fields[0]), std::string(fields[1]), *count};
    }
    return true;
  });
  if (!lines.whole()) w.file.note_unreadable();
  w.words.sort_keep_last(false);
  w.pairs.sort_keep_last(true);
  s.writer_.all_words = s.writer_.all_pairs = false;
  return s;
}

bool PinyinUserWords::record_word(std::string_view pinyin, std::string_view word) {
  if (!storable_pinyin(pinyin) || !storable(word)) return false;
  auto [it, fresh] = words_.try_emplace(key_of(pinyin, word));
  if (fresh) {
    it->second = PinyinUserEntry{std::string(pinyin), std::string(word), 0};
    stamp_.added.push_back(&it->second);
  }
  if (it->second.count < INT64_MAX) ++it->second.count;
  changed_word(it->second);
  dirty_ = true;
  return true;
}

bool PinyinUserWords::record_pair(std::string_view earlier, std::string_view later) {
  if (!storable(earlier) || !storable(later)) return false;
  auto outer = pairs_.try_emplace(std::string(later)).first;
  auto at = outer->second.try_emplace(std::string(earlier), 0).first;
  if (at->second < INT64_MAX) ++at->second;
  changed_pair(at->first, outer->first, at->second);
  dirty_ = true;
  std::size_t distinct = 0;
  for (const auto& [_, inner] : pairs_) distinct += inner.size();
  if (distinct > kMaxPairs) {
    writer_.all_pairs = true;  // the pairs noted as changed may be gone
    writer_.pairs.clear();
    for (auto it = pairs_.begin(); it != pairs_.end();) {
      std::erase_if(it->second, [](const auto& kv) { return kv.second <= 1; });
      it = it->second.empty() ? pairs_.erase(it) : std::next(it);
    }
  }
  return true;
}

std::optional<float> PinyinUserWords::pair_cost(std::string_view earlier, std::string_view later) const {
  if (pairs_.empty()) return std::nullopt;
  auto it = pairs_.find(std::string(later));
  if (it == pairs_.end()) return std::nullopt;
  auto jt = it->second.find(std::string(earlier));
  if (jt == it->second.end()) return std::nullopt;
  // A hand-edited count below 1 weighs as a single occurrence.
  float n = jt->second < 1 ? 1.0f : static_cast<float>(jt->second);
  return std::max(2.0f - 0.7f * std::log(n), 0.5f);
}

PinyinUserWords::WriterRef::WriterRef(const WriterRef& other) {
  if (!other.writer) return;
  writer = std::make_shared<Writer>();
  std::lock_guard<std::mutex> lock(other.writer->mu);
  writer->file = other.writer->file;
  writer->write = other.writer->write;
}

// What is left behind sends everything should it ever save again.
PinyinUserWords::WriterRef::WriterRef(WriterRef&& other) noexcept
    : writer(std::move(other.writer)),
      all_words(std::exchange(other.all_words, true)),
      all_pairs(std::exchange(other.all_pairs, true)),
      words(std::move(other.words)),
      pairs(std::move(other.pairs)) {
  other.words.clear();
  other.pairs.clear();
}

PinyinUserWords::WriterRef& PinyinUserWords::WriterRef::operator=(const WriterRef& other) {
  if (this != &other) *this = WriterRef(other);
  return *this;
}

PinyinUserWords::WriterRef& PinyinUserWords::WriterRef::operator=(WriterRef&& other) noexcept {
  if (this != &other) {
    WriterRef old(std::move(*this));  // waits as it goes
    writer = std::move(other.writer);
    all_words = std::exchange(other.all_words, true);
    all_pairs = std::exchange(other.all_pairs, true);
    words = std::move(other.words);
    pairs = std::move(other.pairs);
    other.words.clear();
    other.pairs.clear();
  }
  return *this;
}

PinyinUserWords::WriterRef::~WriterRef() {
  if (!writer) return;
  std::unique_lock<std::mutex> lock(writer->mu);
  writer->cv.wait(lock, [&] { return !writer->busy; });
}

PinyinUserWords::Writer& PinyinUserWords::writer() {
  if (!writer_.writer) writer_.writer = std::make_shared<Writer>();
  return *writer_.writer;
}

void PinyinUserWords::set_write_for_testing(WriteFn write) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  w.write = std::move(write);
}

void PinyinUserWords::changed_word(const PinyinUserEntry& e) {
  if (writer_.all_words) return;
  // Words counted again and again between saves: past this, sending all is cheaper.
  if (writer_.words.size() > words_.size() + 64) {
    writer_.all_words = true;
    writer_.words.clear();
    return;
  }
  writer_.words.push_back(&e);
}

void PinyinUserWords::changed_pair(const std::string& earlier, const std::string& later, const std::int64_t& count) {
  if (writer_.all_pairs) return;
  if (writer_.pairs.size() > 2 * kMaxPairs) {
    writer_.all_pairs = true;
    writer_.pairs.clear();
    return;
  }
  writer_.pairs.push_back(WriterRef::PairRef{&earlier, &later, &count});
}

PinyinUserWords::Batch PinyinUserWords::take_batch() {
  Batch b;
  b.path = path_;
  b.all_words = writer_.all_words;
  b.all_pairs = writer_.all_pairs;
  if (b.all_words) {
    for (const auto& [_, e] : words_) b.words.add(e.pinyin, e.word, e.count);
  } else {
    for (const PinyinUserEntry* e : writer_.words) b.words.add(e->pinyin, e->word, e->count);
  }
  if (b.all_pairs) {
    for (const auto& [later, inner] : pairs_)
      for (const auto& [earlier, n] : inner) b.pairs.add(earlier, later, n);
  } else {
    for (const auto& p : writer_.pairs) b.pairs.add(*p.earlier, *p.later, *p.count);
  }
  writer_.all_words = writer_.all_pairs = false;
  writer_.words.clear();
  writer_.pairs.clear();
  return b;
}

std::string PinyinUserWords::serialize() const {
  Flat words;
  Flat pairs;
  words.rows.reserve(words_.size());
  for (const auto& [_, e] : words_) words.add(e.pinyin, e.word, e.count);
  for (const auto& [later, inner] : pairs_)
    for (const auto& [earlier, n] : inner) pairs.add(earlier, later, n);
  words.sort_keep_last(false);
  pairs.sort_keep_last(true);
  return format_file(words, pairs);
}

bool PinyinUserWords::dirty() const {
  if (dirty_ || !writer_.writer) return dirty_;
  std::lock_guard<std::mutex> lock(writer_.writer->mu);
  return writer_.writer->failed;
}

bool PinyinUserWords::save() {
  if (!path_) return true;
  Writer& w = writer();
  {
    std::lock_guard<std::mutex> lock(w.mu);
    if (w.failed) dirty_ = true;
    if (w.lost_copy) {
      w.lost_copy = false;
      writer_.all_words = writer_.all_pairs = true;
      writer_.words.clear();
      writer_.pairs.clear();
    }
  }
  if (!dirty_) return true;
  Batch batch = take_batch();
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    w.pending.push_back(std::move(batch));
    w.failed = false;
    start = !w.busy;
    w.busy = true;
  }
  dirty_ = false;
  if (!start) return true;
  if (run_on_worker_or_here([keep = writer_.writer] { keep->drain(); })) return true;
  std::lock_guard<std::mutex> lock(w.mu);
  return !w.failed;
}

bool PinyinUserWords::flush() {
  if (writer_.writer) {
    Writer& w = *writer_.writer;
    std::unique_lock<std::mutex> lock(w.mu);
    w.cv.wait(lock, [&] { return !w.busy; });
    if (w.failed) dirty_ = true;
  }
  return !path_ || !dirty_;
}

void PinyinUserWords::clear() {
  words_.clear();
  stamp_.renew();
  pairs_.clear();
  writer_.all_words = writer_.all_pairs = true;
  writer_.words.clear();
  writer_.pairs.clear();
  dirty_ = true;
  (void)save();
  (void)flush();
}

}  // namespace kovra
