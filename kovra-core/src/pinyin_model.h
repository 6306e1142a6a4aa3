// The validated TXPL2 image and the tables derived from it on opening. Private
// to the Pinyin sources: every accessor relies on the checks of `validate`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kovra/bytes.h"

namespace kovra {

class PinyinModel {
 public:
  // None unless the image passes every check; `keep` owns the bytes.
  static std::shared_ptr<const PinyinModel> validate(std::shared_ptr<const void> keep,
                                                      const std::uint8_t* data, std::size_t size);

  std::uint32_t n = 0, g = 0, pairs = 0, h = 0, backoff_raw = 0, l = 0, m = 0;

  std::string_view pinyin(std::uint32_t r) const {
    const std::uint8_t* p = d_ + off_rec_ + 10ull * r;
    return {reinterpret_cast<const char*>(str_ + read_u32(p)), std::size_t(p[7])};
  }
  std::uint32_t text_id(std::uint32_t r) const { return read_u32(d_ + off_rec_ + 10ull * r + 4) & 0xFFFFFF; }
  std::uint16_t cost(std::uint32_t r) const { return read_u16(d_ + off_rec_ + 10ull * r + 8); }
  std::uint32_t abbrev(std::uint32_t i) const { return read_u32(d_ + off_abbr_ + 4ull * i); }
  const std::uint8_t* attr(std::uint32_t r) const { return d_ + off_attr_ + 8ull * r; }
  std::uint32_t range(std::uint32_t id) const { return read_u32(d_ + off_range_ + 4ull * id); }
  std::uint32_t pair(std::uint32_t i) const { return read_u32(d_ + off_pairs_ + 4ull * i); }
  // Raw bytes of a text id below g.
  std::string_view text_bytes(std::uint32_t id) const {
    std::uint32_t o = read_u32(d_ + off_toff_ + 4ull * id);
    return {reinterpret_cast<const char*>(str_ + o + 1), std::size_t(str_[o])};
  }
  std::string_view extra_text() const { return {reinterpret_cast<const char*>(d_ + off_extra_), l}; }
  std::uint16_t extra_key(std::uint32_t i) const { return read_u16(d_ + off_keys_ + 2ull * i); }

  // Smallest record cost (sixteenths) per text id 0..g; 0xFFFF when none.
  std::vector<std::uint16_t> best;
  std::unordered_set<std::string_view> syllables;
  std::unordered_set<std::string_view> prefixes;

 private:
  std::shared_ptr<const void> keep_;
  const std::uint8_t* d_ = nullptr;
  const std::uint8_t* str_ = nullptr;
  std::size_t off_rec_ = 0, off_toff_ = 0, off_abbr_ = 0, off_attr_ = 0, off_range_ = 0, off_pairs_ = 0,
              off_extra_ = 0, off_keys_ = 0;
};

// First byte, then every byte that directly follows an apostrophe (so
// consecutive apostrophes count once); compared against `q` bytewise.
int compare_initials(std::string_view pinyin, std::string_view q);

}  // namespace kovra
