// English word list (TXEW) and learned English words.
// TXEW: see kovra-core/lexicon/formats/txew.md.
#include "kovra/lexicon/english.h"

#include <algorithm>
#include <compare>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "kovra/base/bytes.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"

namespace kovra {

namespace {

// Written by build_image and required by check_image, so an image with another version is
// rejected.
constexpr std::uint32_t kTxewVersion = 1;
// Upper bound on the up-front reservation in build_image.
constexpr std::size_t kReserveWords = 340000;

const std::uint8_t* u8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// A kept list word: at least three characters, every one alphabetic.
bool list_word_ok(std::string_view w) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < w.size()) {
    // Counts code points, not bytes, so a three-letter word with accented letters still passes.
    char32_t c = utf8_next(w, pos);
    if (!is_alphabetic(c)) return false;
    ++count;
  }
  return count >= 3;
}

}  // namespace

// ---- TXEW -------------------------------------------------------------------

std::string EnglishList::build_image(std::string_view text) {
  // Keeps the lower-cased first column of each non-comment line that passes list_word_ok; its
  // position in kept is its rank. The image holds "TXEW", version, count n, total size, n+1 end
  // offsets starting at 0, n ranks, then the word bytes in byte order. For "the" then "and":
  // offsets 0,3,6, ranks 1,0, bytes "andthe", total 20+16+6 = 42.
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  // Room for a full-sized list up front; a short text never needs more than
  // its line count.
  const std::size_t room = std::min<std::size_t>(kReserveWords, std::count(text.begin(), text.end(), '\n') + 1);
  kept.reserve(room);
  seen.reserve(room);

  TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    line = trim_white_space(without_cr(line));
    if (line.empty() || line.front() == '#') continue;
    std::string word = to_lower(TsvFields<1>(line)[0]);
    if (!list_word_ok(word)) continue;
    // A repeated word keeps its first position, so its rank is its earliest line.
    if (!seen.insert(word).second) continue;
    kept.push_back(std::move(word));
  }

  std::vector<std::uint32_t> order(kept.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Plain byte comparison, the same order the binary search in complete relies on.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return kept[a] < kept[b]; });

  const std::uint32_t n = static_cast<std::uint32_t>(kept.size());
  std::size_t word_bytes = 0;
  for (const auto& w : kept) word_bytes += w.size();
  const std::size_t total = 20 + 8 * static_cast<std::size_t>(n) + word_bytes;

  std::string out;
  out.reserve(total);
  out.append("TXEW", 4);
  packed_write_u32(out, kTxewVersion);
  packed_write_u32(out, n);
  packed_write_u32(out, static_cast<std::uint32_t>(total));
  std::uint32_t off = 0;
  packed_write_u32(out, 0);
  for (std::uint32_t i : order) {
    off += static_cast<std::uint32_t>(kept[i].size());
    packed_write_u32(out, off);
  }
  for (std::uint32_t i : order) packed_write_u32(out, i);
  for (std::uint32_t i : order) out += kept[i];
  return out;
}

bool EnglishList::check_image(std::string_view bytes) {
  const std::size_t len = bytes.size();
  // Size must fit the 32-bit total field.
  if (len < 16 || len > 0xffffffffu) return false;
  const std::uint8_t* p = u8(bytes);
  if (std::memcmp(p, "TXEW", 4) != 0 || read_u32(p + 4) != kTxewVersion) return false;
  const std::uint64_t n = read_u32(p + 8);
  if (read_u32(p + 12) != len) return false;
  // 64-bit arithmetic, so 8 * n cannot overflow for any stored count.
  const std::uint64_t words_at = 20 + 8 * n;
  if (len < words_at) return false;
  // Offsets start at 0, never decrease and stay inside the word bytes.
  const std::uint64_t word_bytes = len - words_at;
  if (read_u32(p + 16) != 0) return false;
  std::uint32_t prev = 0;
  // Reads the n offsets after the leading zero; rank values are not examined here, and complete
  // uses them only for ordering.
  for (std::uint64_t i = 1; i <= n; ++i) {
    std::uint32_t o = read_u32(p + 16 + 4 * i);
    if (o < prev || o > word_bytes) return false;
    prev = o;
  }
  return true;
}

std::optional<EnglishList> EnglishList::from_image(PackedImage image) {
  std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  if (!check_image(bytes)) return std::nullopt;
  std::uint32_t n = read_u32(image.data() + 8);
  return EnglishList(std::move(image), n);
}

std::optional<PackedImage> english_list_load_or_build(const platform::Path& path) {
  return packed_load_or_build(
      "english1", std::span(&path, 1), [](std::string_view b) { return EnglishList::check_image(b); },
      [](std::string_view src) -> std::optional<std::string> {
        if (!utf8_valid(src)) return std::nullopt;
        return EnglishList::build_image(src);
      });
}

std::optional<EnglishList> EnglishList::open(const platform::Path& path) {
  auto image = english_list_load_or_build(path);
  if (!image) return std::nullopt;
  return from_image(std::move(*image));
}

// Valid for i from 0 to n_, the last being the end of the final word.
std::uint32_t EnglishList::offset(std::size_t i) const { return read_u32(image_.data() + 16 + 4 * i); }

// Out of range gives 0.
std::uint32_t EnglishList::rank(std::size_t i) const {
  if (i >= n_) return 0;
  return read_u32(image_.data() + 20 + 4 * static_cast<std::size_t>(n_) + 4 * i);
}

// Out of range gives an empty view.
std::string_view EnglishList::word(std::size_t i) const {
  if (i >= n_) return {};
  const std::size_t base = 20 + 8 * static_cast<std::size_t>(n_);
  const std::uint32_t a = offset(i);
  const std::uint32_t b = offset(i + 1);
  return {reinterpret_cast<const char*>(image_.data()) + base + a, b - a};
}

// Returns up to limit list words that start with the prefix and are longer than it, lowest rank
// first.
std::vector<std::string> EnglishList::complete(std::string_view prefix_in, std::size_t limit) const {
  std::vector<std::string> out;
  const std::string prefix = to_lower(prefix_in);
  if (prefix.empty() || limit == 0 || n_ == 0) return out;

  // First word not less than the prefix.
  std::size_t lo = 0, hi = n_;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (word(mid) < std::string_view(prefix))
      lo = mid + 1;
    else
      hi = mid;
  }

  // Kept entries in ascending rank; one allocation for the whole walk.
  struct Kept {
    std::uint32_t rank;
    std::uint32_t index;
  };
  std::vector<Kept> kept;
  kept.reserve(std::min<std::size_t>(limit, n_));
  const std::size_t cap = std::min<std::size_t>(limit, n_);
  for (std::size_t i = lo; i < n_; ++i) {
    std::string_view w = word(i);
    // Matches are contiguous in sorted order, so the first miss ends the scan.
    if (!starts_with(w, prefix)) break;
    if (w.size() == prefix.size()) continue;
    const std::uint32_t r = rank(i);
    // When full, a candidate no better than the worst kept is skipped; otherwise the worst is
    // evicted. With limit 2, kept ranks 5 and 9, and rank 7 arriving, 9 goes and 7 is inserted,
    // giving 5, 7.
    if (kept.size() == cap) {
      if (r >= kept.back().rank) continue;
      kept.pop_back();
    }
    // upper_bound puts a new entry after equal ranks, keeping kept sorted ascending.
    auto at = std::upper_bound(kept.begin(), kept.end(), r, [](std::uint32_t v, const Kept& k) { return v < k.rank; });
    kept.insert(at, Kept{r, static_cast<std::uint32_t>(i)});
  }
  out.reserve(kept.size());
  for (const Kept& k : kept) out.push_back(utf8_lossy(word(k.index)));
  return out;
}

// ---- loader slot --------------------------------------------------------------

std::optional<std::optional<EnglishList>> EnglishListSlot::outcome() const {
  // Outer nullopt means no load has finished; an inner nullopt means the load finished but the
  // list could not be opened.
  std::lock_guard<std::mutex> lock(mu_);
  if (const std::optional<EnglishList>* done = load_.get()) return *done;
  return std::nullopt;
}

std::optional<EnglishList> english_list_get_or_start_load(const std::shared_ptr<EnglishListSlot>& slot,
                                                          const std::optional<platform::Path>& path) {
  if (!slot) return std::nullopt;
  std::lock_guard<std::mutex> lock(slot->mu_);
  if (const std::optional<EnglishList>* done = slot->load_.get()) return *done;
  // Without a path, or while a load is already running, nothing is started.
  if (!path || !slot->load_.empty()) return std::nullopt;
  // The worker holds only its path and the shared result, so it may outlive
  // the processor that asked. A thread that could not be started is asked
  // for again on a later call; where file work stays on the caller's thread
  // the list is read here.
  slot->load_ = Background<std::optional<EnglishList>>::start([p = *path] { return EnglishList::open(p); },
                                                              WhenNoThread::LeaveEmpty);
  if (const std::optional<EnglishList>* done = slot->load_.get()) return *done;
  return std::nullopt;
}

// ---- learned words ----------------------------------------------------------

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 2 to 40 characters, ASCII letters with inner hyphens and apostrophes.
bool learned_word_ok(std::string_view w) {
  if (w.size() < 2 || w.size() > 40) return false;  // ASCII only, so bytes are characters
  if (!ascii_letter(w.front()) || !ascii_letter(w.back())) return false;
  for (char c : w)
    if (!ascii_letter(c) && c != '-' && c != '\'') return false;
  return true;
}

}  // namespace

void EnglishUserFreq::ensure_loaded() {
  // loaded_ is set before reading, so a missing or unreadable file is not read again on later
  // calls.
  if (loaded_) return;
  loaded_ = true;
  std::optional<std::string> bytes = file_.read_bytes();
  if (!bytes) return;
  // Each line is word, score, last-used time, tab separated; a later line for the same word
  // overwrites an earlier one.
  const EntryLines lines = read_entry_lines(*bytes, "", [&](std::string_view line) {
    const TsvFields<3> f(line);
    if (f.size() < 3) return false;
    auto score = parse_f64(f[1]);
    auto used = parse_f64(f[2]);
    if (!score || !used) return false;
    words_[std::string(f[0])] = Stat{*score, *used};
    return true;
  });
  // A file only partly parsed is reported as unreadable; the lines that parsed stay loaded.
  if (!lines.whole()) file_.note_unreadable();
}

void EnglishUserFreq::record(std::string_view word_in, double weight, double now) {
  std::string word = to_lower(word_in);
  // Rejected words return before ensure_loaded, so they never cause a file read.
  if (!learned_word_ok(word)) return;
  ensure_loaded();
  Stat& s = words_[word];
  s.score += weight;
  s.last_used = now;
  // Past kMaxWords, the kEvict entries with the oldest last_used go; strong_order keeps the order
  // total even for NaN times.
  if (words_.size() > kMaxWords) {
    std::vector<std::pair<double, const std::string*>> by_age;
    by_age.reserve(words_.size());
    for (const auto& [w, st] : words_) by_age.emplace_back(st.last_used, &w);
    std::nth_element(by_age.begin(), by_age.begin() + kEvict, by_age.end(),
                     [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
    std::vector<std::string> victims;
    victims.reserve(kEvict);
    // Names are copied first because the pointers refer to map keys that erase would destroy.
    for (std::size_t i = 0; i < kEvict; ++i) victims.push_back(*by_age[i].second);
    for (const auto& v : victims) words_.erase(v);
  }
  file_.mark_dirty();
}

std::vector<std::string> EnglishUserFreq::merge_completions(std::string_view prefix_in,
                                                            const std::vector<std::string>& list, std::size_t limit) {
  // Returns learned words ahead of list words, without duplicates and capped at limit; with
  // learned x and list y, x, z and limit 3 the result is x, y, z.
  ensure_loaded();
  std::vector<std::string> out;
  if (limit == 0) return out;
  const std::string prefix = to_lower(prefix_in);

  std::vector<std::pair<const std::string*, const Stat*>> learned;
  for (const auto& [w, st] : words_) {
    // Only words strictly longer than the prefix count; an empty prefix matches every learned
    // word.
    if (w.size() <= prefix.size() || !starts_with(w, prefix)) continue;
    // A learned word qualifies once its score reaches 2.0, or at once if the list already offers
    // it.
    if (st.score >= 2.0 || std::find(list.begin(), list.end(), w) != list.end()) learned.emplace_back(&w, &st);
  }
  std::sort(learned.begin(), learned.end(), [](const auto& a, const auto& b) {
    auto c = std::strong_order(b.second->score, a.second->score);
    if (c != 0) return c < 0;
    auto d = std::strong_order(b.second->last_used, a.second->last_used);
    if (d != 0) return d < 0;
    return *a.first < *b.first;  // hash order must not leak into what the user sees
  });

  out.reserve(std::min(limit, learned.size() + list.size()));
  auto add = [&](const std::string& w) {
    if (out.size() >= limit) return;
    if (std::find(out.begin(), out.end(), w) != out.end()) return;
    out.push_back(w);
  };
  for (const auto& [w, st] : learned) add(*w);
  for (const auto& w : list) add(w);
  return out;
}

void EnglishUserFreq::clear() {
  words_.clear();
  // Marked loaded so ensure_loaded does not read the removed file again.
  loaded_ = true;
  file_.remove();  // the user asked for the words to go
}

std::string EnglishUserFreq::to_text() const {
  std::string out;
  for (const auto& [w, st] : words_)
    append_tsv_line(out, {w, format_f64_plain(st.score), std::to_string(whole_seconds(st.last_used))});
  return out;
}

const EnglishUserFreq::Stat* EnglishUserFreq::find(std::string_view word) const {
  // Does not call ensure_loaded or lower-case the word, so it finds nothing before a load and
  // needs a lower-case word.
  auto it = words_.find(std::string(word));
  return it == words_.end() ? nullptr : &it->second;
}

Status EnglishUserFreq::save() {
  // The text is produced only through the callback passed to file_.save.
  return file_.save([&] { return to_text(); });
}

}  // namespace kovra
