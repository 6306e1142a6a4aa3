// The TXPL2 image and the tables derived from it on opening. Private to the
// Pinyin sources. Opening checks the header and the size; without the sets
// image of a cached earlier opening it also checks every record (string
// inside the area, text id below g, pinyin order) in the pass that derives
// the tables. Every accessor holds its own reads inside the image, so that
// no accessor given an index in range (a record below n, a text id below g,
// an abbreviation entry below n) reads outside it, whatever the file holds
// or came to hold after its records were checked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kovra/base/bytes.h"
#include "kovra/lexicon/packed.h"

namespace kovra {

// The syllables of at most six letters a-z, and the prefixes of at most six
// letters a-z of every syllable, for segmenting typed letters. A piece is
// numbered in base 27 (letters 1 to 26), so that it is extended letter by
// letter, and found in a flat open-addressed table.
class PieceTable {
 public:
  static constexpr std::uint8_t kSyllable = 1, kPrefix = 2;
  static constexpr std::size_t kMaxLetters = 6;
  static constexpr std::uint32_t kNone = 0;  // not a piece of letters a-z

  // The piece one letter longer; kNone once a byte is not a-z.
  static std::uint32_t extend(std::uint32_t code, char c) {
    return c >= 'a' && c <= 'z' ? code * 27 + std::uint32_t(c - 'a' + 1) : kNone;
  }
  void add(std::string_view syllable);
  void build();  // after the last add
  std::uint8_t kind(std::uint32_t code) const {
    if (slots_.empty() || code == kNone) return 0;
    for (std::size_t i = slot_of(code);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == code) return kinds_[i];
      if (slots_[i] == kNone) return 0;
    }
  }

 private:
  std::size_t slot_of(std::uint32_t code) const { return (code * 0x9E3779B1u) >> shift_; }
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pending_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint8_t> kinds_;
  unsigned shift_ = 28;
};

// Little-endian u16 values read in place (a map need not be aligned).
struct U16Array {
  const std::uint8_t* p = nullptr;
  std::uint16_t operator[](std::size_t i) const { return read_u16(p + 2 * i); }
};

class PinyinModel {
 public:
  // None unless the header and size are sound; `keep` owns the bytes. The
  // derived tables come from `sets` (a sets image of this model, see
  // sets_image) when it fits the model; otherwise from one pass over the
  // records, which then must all pass their checks.
  static std::shared_ptr<const PinyinModel> open(std::shared_ptr<const void> keep, const std::uint8_t* data,
                                                 std::size_t size, std::optional<PackedImage> sets = std::nullopt);
  // The derived tables as bytes: "TXPS", u32 version 1, u32 count (g + 1),
  // u32 syllable bytes s; u16 smallest cost per text id [count]; the
  // syllables, each followed by a line feed (s bytes).
  std::string sets_image() const;

  std::uint32_t n = 0, g = 0, pairs = 0, h = 0, backoff_raw = 0, l = 0, m = 0;

  // Empty when it would pass the string area.
  std::string_view pinyin(std::uint32_t r) const {
    const std::uint8_t* p = d_ + off_rec_ + 10ull * r;
    const std::uint64_t o = read_u32(p), len = p[7];
    if (o + len > h) [[unlikely]]
      return {};
    return {reinterpret_cast<const char*>(str_ + o), std::size_t(len)};
  }
  // Below g (an id past the texts reads as 0).
  std::uint32_t text_id(std::uint32_t r) const {
    const std::uint32_t id = read_u32(d_ + off_rec_ + 10ull * r + 4) & 0xFFFFFF;
    return id < g ? id : 0;
  }
  std::uint16_t cost(std::uint32_t r) const { return read_u16(d_ + off_rec_ + 10ull * r + 8); }
  // A record number (an entry past the records reads as the last record).
  std::uint32_t abbrev(std::uint32_t i) const {
    const std::uint32_t r = read_u32(d_ + off_abbr_ + 4ull * i);
    return r < n ? r : n - 1;
  }
  const std::uint8_t* attr(std::uint32_t r) const { return d_ + off_attr_ + 8ull * r; }
  std::uint32_t range(std::uint32_t id) const { return read_u32(d_ + off_range_ + 4ull * id); }
  std::uint32_t pair(std::uint32_t i) const { return read_u32(d_ + off_pairs_ + 4ull * i); }
  // The pair entries of an earlier id below g, cut to the entries there are.
  void pair_range(std::uint32_t id, std::uint32_t& lo, std::uint32_t& hi) const {
    hi = std::min(range(id + 1), pairs);
    lo = std::min(range(id), hi);
  }
  // Cost in eighths / 8 of the entry for `later` among entries [lo, hi), or none.
  std::optional<float> pair_in(std::uint32_t lo, std::uint32_t hi, std::uint32_t later) const {
    const std::uint32_t end = hi;
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo) / 2;
      if ((pair(mid) >> 8) < later)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < end && (pair(lo) >> 8) == later) return static_cast<float>(pair(lo) & 0xFF) / 8.0f;
    return std::nullopt;
  }
  // Raw bytes of a text id below g; empty when they would pass the area.
  std::string_view text_bytes(std::uint32_t id) const {
    const std::uint64_t o = read_u32(d_ + off_toff_ + 4ull * id);
    if (o >= h || o + 1 + str_[o] > h) return {};
    return {reinterpret_cast<const char*>(str_ + o + 1), std::size_t(str_[o])};
  }
  std::string_view extra_text() const { return {reinterpret_cast<const char*>(d_ + off_extra_), l}; }
  std::uint16_t extra_key(std::uint32_t i) const { return read_u16(d_ + off_keys_ + 2ull * i); }

  // The first record whose pinyin is not below `pinyin` (n when none).
  std::uint32_t first_record(std::string_view pinyin) const;

  // Smallest record cost (sixteenths) per text id 0..g; 0xFFFF when none.
  U16Array best;
  std::unordered_set<std::string_view> syllables;
  std::unordered_set<std::string_view> prefixes;
  PieceTable pieces;  // the same, for pieces of letters

 private:
  // The derived tables read from the records: false when one fails its check.
  bool derive_from_records();
  // The derived tables read from a sets image: false when it does not fit.
  bool derive_from_sets(PackedImage sets);
  void add_syllable(std::string_view py);

  std::shared_ptr<const void> keep_;
  PackedImage sets_;        // a sets image `best` and the syllables are read from, or
  std::string best_bytes_;  // `best` as derived from the records
  const std::uint8_t* d_ = nullptr;
  const std::uint8_t* str_ = nullptr;
  std::size_t off_rec_ = 0, off_toff_ = 0, off_abbr_ = 0, off_attr_ = 0, off_range_ = 0, off_pairs_ = 0, off_extra_ = 0,
              off_keys_ = 0;
};

// Costs compare by their total order (no NaN arises, but the order stays strict).
inline std::int32_t order_key(float f) {
  std::int32_t i;
  std::memcpy(&i, &f, 4);
  return i ^ ((i >> 31) & 0x7fffffff);
}
inline bool cost_less(float a, float b) { return order_key(a) < order_key(b); }

struct WordHit;
// The hit of record r (below n), as every lookup answers it.
WordHit hit_for(const PinyinModel& m, std::uint32_t r);

// First byte, then every byte that directly follows an apostrophe (so
// consecutive apostrophes count once); compared against `q` bytewise.
int compare_initials(std::string_view pinyin, std::string_view q);

}  // namespace kovra
