/*
 * Keeps a user's learned Pinyin words, each a pinyin, a word and a use count, and counts of which
 * word came before which, in two maps loaded from a tab-separated text file. Saving flattens both
 * maps into a Snapshot and hands it to a Writer shared with a background thread; only the newest
 * waiting Snapshot is kept, and one drain at a time writes it out. A failed write sets a flag that
 * makes the store report itself dirty, so the next save retries. flush, clear and the WriterRef
 * destructor wait until no drain is running.
 */
#include "kovra/pinyin_user.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "kovra/numbers.h"
#include "kovra/packed.h"
#include "kovra/platform.h"
#include "kovra/text.h"
#include "kovra/threads.h"

namespace kovra {

namespace {

namespace fs = std::filesystem;

// TAB, CR and LF would break the line format; no other C0 control belongs in a word.
bool storable(std::string_view s) {
  // Characters, not bytes, are counted against the limit; the cast to unsigned char keeps UTF-8
  // bytes (0x80 and up) from reading as negative and being rejected.
  if (s.empty() || char_count(s) > PinyinUserWords::kMaxWordChars) return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Pinyin has no length limit: it only has to be non-empty and free of control bytes.
bool storable_pinyin(std::string_view s) {
  return !s.empty() &&
         std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The map key is pinyin, TAB, word, for example "ni\t你"; neither part can hold a TAB after the
// checks above or after load splits a line on tabs, so different pairs never share a key.
std::string key_of(std::string_view pinyin, std::string_view word) {
  std::string k;
  k.reserve(pinyin.size() + 1 + word.size());
  k.append(pinyin).push_back('\t');
  k.append(word);
  return k;
}

}  // namespace

// The words in a flat form: one buffer for all text, so that taking it costs
// one pass over the maps and no allocation per word.
struct PinyinUserWords::Snapshot {
  struct Row {
    std::size_t first, first_len, second, second_len;  // into text
    std::int64_t count;
  };
  std::string text;
  std::vector<Row> words;  // first: pinyin, second: word
  std::vector<Row> pairs;  // first: earlier, second: later
  std::optional<fs::path> path;

  std::string_view first(const Row& r) const { return std::string_view(text).substr(r.first, r.first_len); }
  std::string_view second(const Row& r) const { return std::string_view(text).substr(r.second, r.second_len); }
  // Appends both strings next to each other: with text already 5 bytes long, adding "ni" and "你"
  // (3 bytes) gives Row{5, 2, 7, 3}.
  Row add(std::string_view a, std::string_view b, std::int64_t count) {
    Row r{text.size(), a.size(), text.size() + a.size(), b.size(), count};
    text.append(a).append(b);
    return r;
  }

  // The file text in written order.
  std::string format() {
    // Highest count first; on equal counts the word sorts descending, then the pinyin ascending.
    std::sort(words.begin(), words.end(), [this](const Row& a, const Row& b) {
      if (a.count != b.count) return a.count > b.count;
      if (second(a) != second(b)) return second(a) > second(b);
      return first(a) < first(b);  // equal word and count: any fixed order keeps files stable
    });
    std::sort(pairs.begin(), pairs.end(), [this](const Row& a, const Row& b) {
      if (second(a) != second(b)) return second(a) < second(b);
      return first(a) < first(b);
    });
    std::string out;
    // The extra 8 bytes per row are a guess for the tabs, newline, '>' and count digits.
    out.reserve(text.size() + (words.size() + pairs.size()) * 8);
    for (const Row& r : words) {
      out.append(first(r)).push_back('\t');
      out.append(second(r)).push_back('\t');
      out.append(std::to_string(r.count)).push_back('\n');
    }
    // A pair line is '>', earlier, TAB, later, TAB, count; load strips the '>' to tell it from a
    // word line.
    for (const Row& r : pairs) {
      out.push_back('>');
      out.append(first(r)).push_back('\t');
      out.append(second(r)).push_back('\t');
      out.append(std::to_string(r.count)).push_back('\n');
    }
    return out;
  }
};

// Shared by the store and the thread writing for it: the thread never touches
// the store itself.
struct PinyinUserWords::Writer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Snapshot> pending;  // the newest copy not yet taken
  bool busy = false;                // a drain runs (or is starting)
  bool failed = false;              // the last write did not reach the file
  bool keep_old_file = false;       // the old file could not be read
  WriteFn write;                    // empty: the real write

  // Writes what is pending until nothing is; runs on one thread at a time.
  void drain() {
    std::unique_lock<std::mutex> lock(mu);
    while (pending) {
      // The lock is released for the file work, so save can queue a newer copy meanwhile.
      Snapshot s = std::move(*pending);
      pending.reset();
      const bool keep = keep_old_file;
      const WriteFn fn = write;
      lock.unlock();
      bool kept = false;
      bool ok = false;
      try {
        // When the old file could not be read it is first set aside; if that fails nothing is
        // written, so the unreadable file is not replaced.
        kept = keep && keep_unreadable_file(*s.path).ok();
        if (!keep || kept) {
          std::string bytes = s.format();
          ok = fn ? fn(*s.path, bytes).ok() : write_file_atomically(*s.path, bytes).ok();
        }
      } catch (...) {
        ok = false;  // out of memory: the next save retries
      }
      lock.lock();
      if (kept) keep_old_file = false;
      // A newer copy waiting holds everything this one did: its write decides.
      if (!pending) failed = !ok;
    }
    // busy is cleared under the lock only once nothing is pending, so a save that found busy set
    // can rely on this loop taking its copy; the notify wakes flush and ~WriterRef.
    busy = false;
    cv.notify_all();
  }
};

std::uint64_t PinyinUserWords::Stamp::next() {
  // One counter serves every store; pre-increment makes the first stamp 1.
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;  // 0 is never a stamp
}

PinyinUserWords PinyinUserWords::load(std::optional<fs::path> path) {
  PinyinUserWords s;
  s.path_ = std::move(path);
  // Without a path the store lives only in memory, and save reports success without writing.
  if (!s.path_) return s;
  auto bytes = platform::read_file(*s.path_);
  if (!bytes) {
    auto meta = platform::file_meta(*s.path_);
    // An unreadable path that exists and is not a directory is kept aside on the first save; a
    // missing file just gives an empty store.
    s.writer().keep_old_file = meta && !meta->is_dir;
    return s;
  }
  if (!utf8_valid(*bytes)) {
    // A file that is not valid UTF-8 is ignored whole and kept aside before being overwritten.
    s.writer().keep_old_file = true;
    return s;
  }
  std::string_view text = *bytes;
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // A CR is dropped only from lines that ended in LF, so "ni\t你\t3\r\n" loses its CR.
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    fields.clear();
    for (std::size_t start = 0;;) {
      std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // Lines with fewer than three fields or an unparsable count are skipped; fields past the third
    // are ignored.
    if (fields.size() < 3) continue;
    auto count = parse_i64(fields[2]);
    if (!count) continue;
    if (!fields[0].empty() && fields[0][0] == '>') {
      // Stored as pairs_[later][earlier]; a repeated pair or word line overwrites the earlier one.
      s.pairs_[std::string(fields[1])][std::string(fields[0].substr(1))] = *count;
    } else {
      s.words_[key_of(fields[0], fields[1])] =
          PinyinUserEntry{std::string(fields[0]), std::string(fields[1]), *count};
    }
  }
  return s;
}

bool PinyinUserWords::record_word(std::string_view pinyin, std::string_view word) {
  if (!storable_pinyin(pinyin) || !storable(word)) return false;
  // A new entry starts at 0 and is counted up below, so its first count is 1; counts stop at
  // INT64_MAX instead of overflowing.
  auto [it, fresh] = words_.try_emplace(key_of(pinyin, word));
  if (fresh) {
    it->second = PinyinUserEntry{std::string(pinyin), std::string(word), 0};
    stamp_.added.push_back(&it->second);
  }
  if (it->second.count < INT64_MAX) ++it->second.count;
  dirty_ = true;
  return true;
}

bool PinyinUserWords::record_pair(std::string_view earlier, std::string_view later) {
  if (!storable(earlier) || !storable(later)) return false;
  auto& count = pairs_[std::string(later)][std::string(earlier)];
  if (count < INT64_MAX) ++count;
  dirty_ = true;
  // Every record counts all pairs; past kMaxPairs each pair seen at most once is dropped, along
  // with any later word left with no pairs.
  std::size_t distinct = 0;
  for (const auto& [_, inner] : pairs_) distinct += inner.size();
  if (distinct > kMaxPairs) {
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
  // Cost falls as the pair repeats: n=1 gives 2.0, n=4 about 1.03, n=8 about 0.54, and from n=9 on
  // the 0.5 floor.
  return std::max(2.0f - 0.7f * std::log(n), 0.5f);
}

// A copy gets a Writer of its own with only keep_old_file and the write function; nothing pending,
// busy or failed carries over.
PinyinUserWords::WriterRef::WriterRef(const WriterRef& other) {
  if (!other.writer) return;
  writer = std::make_shared<Writer>();
  std::lock_guard<std::mutex> lock(other.writer->mu);
  writer->keep_old_file = other.writer->keep_old_file;
  writer->write = other.writer->write;
}

PinyinUserWords::WriterRef& PinyinUserWords::WriterRef::operator=(const WriterRef& other) {
  // Goes through the move assignment, so the old Writer is waited for as well.
  if (this != &other) *this = WriterRef(other);
  return *this;
}

PinyinUserWords::WriterRef& PinyinUserWords::WriterRef::operator=(WriterRef&& other) noexcept {
  if (this != &other) {
    // The local takes the current Writer and waits for its drain as it is destroyed, before this
    // returns.
    WriterRef old(std::move(*this));  // waits as it goes
    writer = std::move(other.writer);
  }
  return *this;
}

// Blocks until no drain runs; the thread holds its own shared_ptr, so the Writer itself outlives
// this object either way.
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

PinyinUserWords::Snapshot PinyinUserWords::snapshot() const {
  Snapshot s;
  std::size_t bytes = 0;
  // Summing key sizes covers each pinyin and word plus one byte; pair text is not counted, so the
  // buffer may still grow.
  for (const auto& [key, _] : words_) bytes += key.size();
  s.text.reserve(bytes);
  s.words.reserve(words_.size());
  for (const auto& [_, e] : words_) s.words.push_back(s.add(e.pinyin, e.word, e.count));
  for (const auto& [later, inner] : pairs_)
    for (const auto& [earlier, n] : inner) s.pairs.push_back(s.add(earlier, later, n));
  s.path = path_;
  return s;
}

std::string PinyinUserWords::serialize() const { return snapshot().format(); }

bool PinyinUserWords::dirty() const {
  // Dirty means unsaved changes or a last background write that failed.
  if (dirty_ || !writer_.writer) return dirty_;
  std::lock_guard<std::mutex> lock(writer_.writer->mu);
  return writer_.writer->failed;
}

bool PinyinUserWords::save() {
  if (!path_) return true;
  Writer& w = writer();
  {
    std::lock_guard<std::mutex> lock(w.mu);
    // A failed earlier write makes this save write again even with no new changes.
    if (w.failed) dirty_ = true;
  }
  if (!dirty_) return true;
  Snapshot s = snapshot();
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    w.pending = std::move(s);  // replaces an older copy still waiting
    w.failed = false;
    start = !w.busy;
    w.busy = true;
  }
  dirty_ = false;
  if (!start) return true;
  // true here means queued, not written; the thread holds its own reference to the Writer. If no
  // thread starts, the drain runs here and its outcome is returned.
  if (spawn_detached([keep = writer_.writer] { keep->drain(); })) return true;
  w.drain();
  std::lock_guard<std::mutex> lock(w.mu);
  return !w.failed;
}

bool PinyinUserWords::flush() {
  if (writer_.writer) {
    Writer& w = *writer_.writer;
    std::unique_lock<std::mutex> lock(w.mu);
    w.cv.wait(lock, [&] { return !w.busy; });
    // A failed write shows up here as dirty again, so the result is false when a path exists.
    if (w.failed) dirty_ = true;
  }
  return !path_ || !dirty_;
}

void PinyinUserWords::clear() {
  words_.clear();
  // Both maps are emptied and saved at once, and flush waits so the empty file is written before
  // clear returns.
  stamp_.renew();
  pairs_.clear();
  dirty_ = true;
  (void)save();
  (void)flush();
}

}  // namespace kovra
